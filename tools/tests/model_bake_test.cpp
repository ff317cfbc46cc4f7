// Baking models: glTF models written by the test (a box with a marked face
// per side, cards with textures and alpha) read through Assimp and drawn by
// the host's rasteriser. The ring puts every face at its own direction, one
// orthographic scale holds in every view, edges are anti-aliased and the
// colour keeps its level up to them, alpha follows the material's mode, and
// bad input is refused with one line, leaving nothing behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "jpeg_datastream.h"
#include "model_bake.h"
#include "model_import.h"
#include "ovl_format.h"
#include "ovltest/gltf_models.h"
#include "ovltest/ovl_content.h"
#include "png_codec.h"

#include "tool_run.h"

namespace {

using namespace ovltest;
using testing::HasSubstr;


// Image |index| of a set of |ovl|, decoded.
DecodedImage ImageOf(const std::string& ovl, ImageSet set, int index) {
  DecodedImage image;
  std::FILE* f = std::fopen(ovl.c_str(), "rb");
  EXPECT_NE(f, nullptr) << ovl;
  if (!f) return image;
  std::string error;
  EXPECT_TRUE(LocateImage(f, set, index)) << index;
  EXPECT_TRUE(DecodeJpegAt(f, &image, &error)) << error;
  std::fclose(f);
  return image;
}

const std::uint8_t* PixelOf(const DecodedImage& image, int x, int y) {
  return &image.pixels[(std::size_t(y) * image.width + x) * std::size_t(image.components)];
}

Model Read(const std::string& path, ModelReadOptions options = {}) {
  Model model;
  std::string error;
  EXPECT_TRUE(ReadModel(path, options, &model, &error)) << error;
  return model;
}

// One view drawn through the library, without the JPEG coding.
struct View {
  Picture colour, mask;
  ModelFraming framing;
};
View Draw(const Model& model, double degrees, int width, int height, int supersample = 4) {
  View v;
  std::string error;
  EXPECT_TRUE(FrameModel(model, width, height, &v.framing, &error)) << error;
  auto renderer = ModelViewRenderer::Create(model, v.framing, width, height, supersample, &error);
  EXPECT_TRUE(renderer) << error;
  if (renderer) renderer->Render(degrees, &v.colour, &v.mask);
  return v;
}

// The subject's width on row |y| of a mask, in pixels: its coverage summed.
double CoveredWidth(const Picture& mask, int y) {
  double sum = 0;
  for (int x = 0; x < mask.width; ++x) sum += mask.pixels[std::size_t(y) * mask.width + x];
  return sum / 255.0;
}

class ModelBakeTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ModelBakeTest, TheRingShowsEveryFaceFromItsOwnDirectionAndTheFileDescribesTheModel) {
  const std::string model = dir_ / "box.gltf", ovl = dir_ / "box.ovl";
  ASSERT_TRUE(WriteGltf(model, MarkedBox(), false));
  const RunResult r = RunTool("ovlpack", "bake " + Q(model) + " -o " + Q(ovl) + " --views 8 --size 32x64");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr(ovl + ": People \"box\", 9 images: 8 views of 32 x 64 baked from " + model +
                                  " (12 triangles, 1 texture)"));

  // Eight steps: nine images, the last repeating the first; image i seen
  // from 450 - i * 45 degrees, so 0 the back, 2 the left (+X), 4 the front
  // (-Y), 6 the right.
  OvlHeader h;
  OvlTextLines texts;
  ASSERT_TRUE(ReadOvlCatalogEntry(ovl.c_str(), &h, &texts));
  EXPECT_EQ(h.angleCount, 9);
  EXPECT_DOUBLE_EQ(h.height, 1.8f) << "the model's own height by default";
  EXPECT_NEAR(h.width, 0.9, 1e-6) << "the height times the images' aspect";
  EXPECT_STREQ(texts.name, "box");
  const struct {
    int image;
    const char* face;
  } ring[] = {{0, "back"}, {2, "left"}, {4, "front"}, {6, "right"}, {8, "back"}};
  for (const auto& view : ring) {
    SCOPED_TRACE("image " + std::to_string(view.image));
    const DecodedImage colour = ImageOf(ovl, ImageSet::kColor, view.image);
    const DecodedImage mask = ImageOf(ovl, ImageSet::kAlpha, view.image);
    ASSERT_EQ(colour.width, 32);
    ASSERT_EQ(colour.height, 64);
    EXPECT_EQ(MarkedBoxFaceOf(PixelOf(colour, 16, 32)), view.face);
    EXPECT_GT(PixelOf(mask, 16, 32)[0], 240);
    EXPECT_GT(PixelOf(mask, 16, 63)[0], 240) << "the feet on the bottom row";
    EXPECT_GT(PixelOf(mask, 16, 0)[0], 240) << "the top on the top row";
  }
  // The last image is the first one's datastream.
  std::FILE* f = std::fopen(ovl.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::uint64_t first = 0, last = 1;
  EXPECT_TRUE(ReadImageTableEntry(f, ImageSet::kColor, 0, &first));
  EXPECT_TRUE(ReadImageTableEntry(f, ImageSet::kColor, 8, &last));
  EXPECT_EQ(first, last);
  std::fclose(f);
  // Image 3 looks from between the left and the front: both show, the left
  // on the camera's right.
  const DecodedImage between = ImageOf(ovl, ImageSet::kColor, 3);
  EXPECT_EQ(MarkedBoxFaceOf(PixelOf(between, 9, 32)), "front");
  EXPECT_EQ(MarkedBoxFaceOf(PixelOf(between, 26, 32)), "left");

  // The preview shows the front; the icon follows the outline, one unit
  // high, as wide as the box from the front.
  std::vector<std::uint8_t> preview(kPreviewBlockSize);
  ASSERT_EQ(ReadPreviewBlock(ovl.c_str(), preview.data()), PreviewRead::kComplete);
  const std::uint8_t* middle = &preview[std::size_t(kPreviewHeight / 2) * kPreviewRowBytes + kPreviewWidth / 2 * 3];
  const std::uint8_t rgb[3] = {middle[2], middle[1], middle[0]};
  EXPECT_EQ(MarkedBoxFaceOf(rgb), "front");
  IconMesh icon;
  ASSERT_TRUE(ReadIconMeshBlock(ovl.c_str(), &icon));
  ASSERT_FALSE(icon.points.empty());
  float low = 1e9f, high = -1e9f, left = 1e9f, right = -1e9f;
  for (const IconPoint& p : icon.points) {
    low = std::min(low, p.z);
    high = std::max(high, p.z);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  }
  EXPECT_NEAR(low, 0, 0.02);
  EXPECT_NEAR(high, 1, 0.02);
  EXPECT_NEAR(right - left, 0.8 / 1.8, 0.04) << "the front's width in units of the height";
  EXPECT_EQ(icon.centerOffset, 0);
}

TEST_F(ModelBakeTest, EveryViewHasOneScaleAndSoftEdgesWithTheColourKeptUpToThem) {
  const std::string path = dir_ / "box.gltf";
  ASSERT_TRUE(WriteGltf(path, MarkedBox(0.8f, 1.8f, 0.4f), true));
  const Model model = Read(path);
  ASSERT_EQ(model.triangles(), 12u);
  ASSERT_EQ(model.textures.size(), 1u) << "the texture the model carries";

  // 128 pixels for 1.8 units high; the widest view (the diagonal, 0.894)
  // fits in 72 pixels. The box's width across each view, measured by the
  // coverage summed along a row, is what an orthographic camera of that
  // scale sees, to a fraction of a pixel.
  const double k = 128 / 1.8f;
  for (double degrees : {270.0, 0.0, 90.0, 315.0, 200.0, 123.0}) {
    SCOPED_TRACE("seen from " + std::to_string(degrees) + " degrees");
    const double a = degrees * M_PI / 180;
    const double width = 0.8 * std::fabs(std::sin(a)) + 0.4 * std::fabs(std::cos(a));  // in model units
    const View view = Draw(model, degrees, 72, 128);
    EXPECT_NEAR(view.framing.pixelsPerUnit, k, 1e-4);
    EXPECT_NEAR(CoveredWidth(view.mask, 64), width * k, 0.3);
    EXPECT_NEAR(CoveredWidth(view.mask, 127), width * k, 0.3) << "the bottom row is the box's";
  }

  // Seen from 16 degrees past the side, both outer edges fall in the middle
  // of a pixel (36 -+ 21.5): the mask is half covered there, and the colour
  // keeps the face's level rather than fading towards the black behind it.
  const View turned = Draw(model, 16, 72, 128);
  int soft = 0;
  for (int x = 0; x < turned.mask.width; ++x) {
    const int m = turned.mask.pixels[std::size_t(64) * turned.mask.width + x];
    if (m <= 8 || m >= 247) continue;
    ++soft;
    const std::uint8_t* edge = &turned.colour.pixels[(std::size_t(64) * turned.colour.width + x) * 3];
    const int x0 = x < turned.mask.width / 2 ? x + 2 : x - 2;  // two pixels inside the face
    const std::uint8_t* inside = &turned.colour.pixels[(std::size_t(64) * turned.colour.width + x0) * 3];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(edge[c], inside[c], 12) << "pixel " << x << " channel " << c;
  }
  EXPECT_EQ(soft, 2) << "both edges anti-aliased";

  // Without supersampling the same edges are hard.
  const View hard = Draw(model, 16, 72, 128, 1);
  for (int x = 0; x < hard.mask.width; ++x) {
    const int m = hard.mask.pixels[std::size_t(64) * hard.mask.width + x];
    EXPECT_TRUE(m == 0 || m == 255) << x << ": " << m;
  }
}

TEST_F(ModelBakeTest, AlphaFollowsTheMaterialsModeAndAColourFactorTintsTheTexture) {
  // A card facing the front, 1 x 2 units, its texture grey-white: the left
  // half opaque, the right half at alpha 96.
  GltfModel card;
  GltfTexture texture{4, 2, {}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) texture.rgba.insert(texture.rgba.end(), {250, 250, 250, std::uint8_t(x < 2 ? 255 : 96)});
  card.textures.push_back(texture);
  card.Quad(0, {-0.5f, 0, 0}, {0.5f, 0, 0}, {0.5f, 2, 0}, {-0.5f, 2, 0});
  const struct {
    const char* mode;
    int rightMask;  // the mask of the card's right half
  } cases[] = {{"BLEND", 96}, {"MASK", 0}, {"OPAQUE", 255}, {"", 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("alpha mode \"") + c.mode + "\"");
    // Base colour factor: red at half (linear) intensity, green and blue off.
    card.materials = {{{0.5f, 0, 0, 1}, 0, c.mode, 0.5f}};
    const std::string path = dir_ / (std::string("card_") + c.mode + ".gltf");
    ASSERT_TRUE(WriteGltf(path, card, c.mode[0] == 'M'));
    const View view = Draw(Read(path), 270, 32, 64);
    const Picture& mask = view.mask;
    EXPECT_NEAR(mask.pixels[32 * 32 + 8], 255, 3) << "the left half";
    EXPECT_NEAR(mask.pixels[32 * 32 + 24], c.rightMask, 4) << "the right half";
    // The key light and the ambient term give the facing card some 0.9 of
    // the texture times the factor (in the picture's levels, 0.735 for the
    // linear 0.5).
    const std::uint8_t* p = &view.colour.pixels[(32 * 32 + 8) * 3];
    EXPECT_NEAR(p[0], 250 * 0.735 * (0.3 + 0.75 * std::sqrt(2.0 / 3.0)), 6);
    EXPECT_LT(p[1], 8);
    EXPECT_LT(p[2], 8);
  }
}

TEST_F(ModelBakeTest, AModelTooWideForTheImagesStandsOnTheBottomEdgeAndTheHeaderKeepsItsHeight) {
  // 2 wide and 1 high in 32 x 64 pixel images: the width fills them, the
  // model fills a quarter of their height.
  GltfModel wide = MarkedBox(2.0f, 1.0f, 0.0001f);
  const std::string model = dir_ / "wide.gltf", ovl = dir_ / "wide.ovl";
  ASSERT_TRUE(WriteGltf(model, wide, false));
  const RunResult r =
      RunTool("ovlpack", "bake " + Q(model) + " -o " + Q(ovl) + " --views 4 --size 32x64 --height 3");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("warning: " + model + ": the model is too wide for 32 x 64 images"));
  OvlHeader h;
  OvlTextLines texts;
  ASSERT_TRUE(ReadOvlCatalogEntry(ovl.c_str(), &h, &texts));
  EXPECT_NEAR(h.height, 12, 0.01) << "four times the model's 3, which fills a quarter of the images";
  EXPECT_NEAR(h.width, 6, 0.01);
  const DecodedImage front = ImageOf(ovl, ImageSet::kAlpha, 2);
  EXPECT_GT(PixelOf(front, 16, 63)[0], 240);
  EXPECT_GT(PixelOf(front, 16, 50)[0], 240);
  EXPECT_LT(PixelOf(front, 16, 44)[0], 15) << "above the model";
  EXPECT_GT(PixelOf(front, 0, 56)[0], 200) << "the width fills the image";
}

TEST_F(ModelBakeTest, AMissingTextureIsAWarningAndTheAxesAndTurnPlaceTheFront) {
  // The texture file is not there: the box is drawn in its base colour.
  GltfModel box = MarkedBox();
  box.materials[0].baseColour = {0, 0, 1, 1};
  const std::string model = dir_ / "box.gltf", ovl = dir_ / "box.ovl";
  ASSERT_TRUE(WriteGltf(model, box, false));
  fs::remove(dir_ / "box_texture0.png");
  const RunResult r = RunTool("ovlpack", "bake " + Q(model) + " -o " + Q(ovl) + " --views 4 --size 16x32");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("warning: " + model + ": material "));
  EXPECT_THAT(r.output, HasSubstr(": texture box_texture0.png not found; drawn in its colour"));
  const DecodedImage front = ImageOf(ovl, ImageSet::kColor, 2);
  EXPECT_EQ(MarkedBoxFaceOf(PixelOf(front, 8, 16)), "back") << "blue all over";

  // The marked box turned by 90 degrees (its front towards +X), and one made
  // with +Z up (its front towards -Y as it is stored): the front view
  // shows the box's left, then its front again.
  ASSERT_TRUE(WriteGltf(model, MarkedBox(), false));
  const Model turned = Read(model, {ModelAxes::kYUp, 90});
  EXPECT_EQ(MarkedBoxFaceOf(&Draw(turned, 270, 32, 64).colour.pixels[(32 * 32 + 16) * 3]), "right");
  EXPECT_EQ(MarkedBoxFaceOf(&Draw(turned, 0, 32, 64).colour.pixels[(32 * 32 + 16) * 3]), "front");
  GltfModel zUp = MarkedBox();
  for (auto& p : zUp.meshes[0].positions) p = {p[0], -p[2], p[1]};  // +Y up, front +Z -> +Z up, front -Y
  ASSERT_TRUE(WriteGltf(dir_ / "zup.gltf", zUp, false));
  EXPECT_EQ(MarkedBoxFaceOf(&Draw(Read(dir_ / "zup.gltf", {ModelAxes::kZUp, 0}), 270, 32, 64).colour.pixels[(32 * 32 + 16) * 3]),
            "front");
}

TEST_F(ModelBakeTest, AnObjModelTakesItsTextureFromItsMaterialFile) {
  // A card facing the front (+Z), its texture red on the left, green on the
  // right, named by the MTL file's map_Kd; OBJ's texture coordinates start
  // at the texture's bottom.
  const std::uint8_t texels[] = {220, 30, 30, 255, 30, 200, 40, 255};
  std::string error;
  ASSERT_TRUE(WritePngFile((dir_ / "card.png").c_str(), texels, 2, 1, 4, &error)) << error;
  const std::string mtl = "newmtl card\nKd 1 1 1\nmap_Kd card.png\n";
  const std::string obj = "mtllib card.mtl\nv -0.5 0 0\nv 0.5 0 0\nv 0.5 2 0\nv -0.5 2 0\n"
                          "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl card\nf 1/1 2/2 3/3 4/4\n";
  WriteBytes(dir_ / "card.mtl", Bytes(mtl.begin(), mtl.end()));
  WriteBytes(dir_ / "card.obj", Bytes(obj.begin(), obj.end()));
  const Model model = Read(dir_ / "card.obj");
  EXPECT_EQ(model.triangles(), 2u);
  ASSERT_EQ(model.textures.size(), 1u);
  EXPECT_TRUE(model.warnings.empty()) << model.warnings[0];
  const View front = Draw(model, 270, 32, 64);
  EXPECT_EQ(MarkedBoxFaceOf(&front.colour.pixels[(32 * 32 + 4) * 3]), "front") << "red on the left";
  EXPECT_EQ(MarkedBoxFaceOf(&front.colour.pixels[(32 * 32 + 27) * 3]), "left") << "green on the right";
  EXPECT_EQ(front.mask.pixels[32 * 32 + 16], 255);
}

// Bad input: one line naming the model, exit status 2, the old output as it
// was, and neither a half-written file beside it nor a texture file left in
// the process's temporary folder.
TEST_F(ModelBakeTest, BadInputIsNamedInOneLineAndLeavesNothing) {
  const std::string box = dir_ / "box.gltf";
  ASSERT_TRUE(WriteGltf(box, MarkedBox(), false));
  auto write = [&](const std::string& name, const std::string& text) {
    WriteBytes(dir_ / name, Bytes(text.begin(), text.end()));
    return dir_ / name;
  };
  GltfModel flat;
  flat.Quad(0, {0, 0, 0}, {1, 0, 0}, {1, 0, -1}, {0, 0, -1});  // a floor: no height
  ASSERT_TRUE(WriteGltf(dir_ / "flat.gltf", flat, false));
  // A glTF whose buffer is a pipe that no one writes: refused, not waited on.
  ASSERT_TRUE(ovltest::MakeFifo(dir_ / "pipe.bin"));
  const std::string piped = write("piped.gltf", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":"pipe.bin"}],
    "bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],
    "meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})");
  struct Case {
    const char* label;
    std::string model, options, said;
  };
  const std::vector<Case> cases = {
      {"a missing model", dir_ / "none.glb", "", dir_ / "none.glb" + std::string(": no such file")},
      {"a folder", dir_.path().string(), "", dir_.path().string() + ": not a regular file"},
      {"not a model", write("junk.gltf", "{ not json"), "", dir_ / "junk.gltf: not a model that can be read: "},
      {"only lines", write("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n"), "",
       dir_ / "lines.obj: holds no triangles"},
      {"no mesh at all", write("empty.gltf", R"({"asset":{"version":"2.0"},"nodes":[{}],"scenes":[{"nodes":[0]}],"scene":0})"),
       "", dir_ / "empty.gltf: holds no triangles"},
      {"no height", dir_ / "flat.gltf", "", dir_ / "flat.gltf: the model has no height"},
      {"a buffer that is a pipe", piped, "", piped + ": not a model that can be read: "},
      {"no views", box, "--views 0", "bake " + box + ": --views takes 1 to 3600, not 0"},
      {"too many views", box, "--views 3601", "bake " + box + ": --views takes 1 to 3600, not 3601"},
      {"views not a number", box, "--views many", "bake " + box + ": --views takes an integer, not \"many\""},
      {"a height of 0", box, "--height 0", "bake " + box + ": --height takes a number above 0, not 0"},
      {"a negative height", box, "--height -2", "bake " + box + ": --height takes a number above 0, not -2"},
      {"a height not a number", box, "--height tall", "bake " + box + ": --height takes a number, not \"tall\""},
      {"a height that is no number", box, "--height nan", "bake " + box + ": --height takes a number above 0, not nan"},
      {"an image too small", box, "--size 4x4", "bake " + box + ": --size takes WxH, each 8 to 4096, not 4x4"},
      {"a photograph's option", box, "--key-colour 0,0,0", "bake " + box + ": --key-colour is for photographs"},
  };
  const std::string out = dir_ / "out/box.ovl";
  fs::create_directories(dir_ / "out");
  fs::create_directories(dir_ / "tmp");
  const Bytes before = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(out, before);
    const RunResult r = RunTool("ovlpack", "bake " + Q(c.model) + " " + c.options + " --force -o " + Q(out),
                                "TMPDIR=" + Q(dir_ / "tmp"));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.said));
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(ReadBytes(out), before) << "the old file is untouched";
  }
  // Without --force an existing output is refused before anything is
  // drawn; a good bake replaces it only with --force.
  RunResult r = RunTool("ovlpack", "bake " + Q(box) + " --views 2 --size 8x16 -o " + Q(out), "TMPDIR=" + Q(dir_ / "tmp"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr(out + " already exists (not overwritten)"));
  EXPECT_EQ(ReadBytes(out), before);
  r = RunTool("ovlpack", "bake " + Q(box) + " --views 2 --size 8x16 --force -o " + Q(out), "TMPDIR=" + Q(dir_ / "tmp"));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(IsOvlContentFile(out.c_str()));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_ / "out", ec))
    EXPECT_EQ(e.path(), out) << "nothing but the output beside it";
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp", ec))
    EXPECT_FALSE(e.is_regular_file()) << "a file left in the temporary folder: " << e.path();
}

}  // namespace
