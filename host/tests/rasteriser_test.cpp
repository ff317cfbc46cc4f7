// The rasteriser on small meshes seen by a camera at the origin looking down
// -Z: depth order whatever the drawing order, textures the right way up,
// cut-outs over what stands behind them, back faces, multi-materials, light
// lists, self-illumination, mix maps, clipping at the near plane, and
// surfaces of every size the scene script allows drawn where they stand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "inode.h"
#include "interface.h"
#include "light.h"
#include "mesh.h"
#include "ovltest/files.h"
#include "ovltest/meshes.h"
#include "png_codec.h"
#include "raster_surface.h"
#include "rasteriser.h"
#include "stdmat.h"

namespace {

constexpr int kSize = 32;
// The half-size of a square at depth 10 that just fits the picture (field
// of view 1 radian).
const float kFill = 10.0f * std::tan(0.5f) - 0.05f;

View CameraView() {
  View v;
  v.screenW = kSize;
  v.screenH = kSize;
  v.fov = 1.0f;
  return v;  // world-to-view identity: the camera sits at the origin
}

using ovltest::Square;

StdMat* Flat(Color c, float selfIllum = 1.0f) {
  StdMat* m = NewDefaultStdMat();
  m->SetDiffuse(c, 0);
  m->SetSelfIllum(selfIllum, 0);
  return m;
}

class RasteriserTest : public ::testing::Test {
 protected:
  void TearDown() override { GetCOREInterface()->ResetScene(); }

  INode* Node(Mtl* mtl, const char* name = "n") {
    INode* n = GetCOREInterface()->CreateObjectNode(nullptr, name);
    n->SetMtl(mtl);
    return n;
  }
  // A PNG of |w| x |h| RGBA pixels given row by row, top first.
  std::string Png(const char* name, int w, int h, const std::vector<std::uint8_t>& rgba) {
    const std::string path = tmp_ / name;
    std::string error;
    EXPECT_TRUE(WritePngFile(path.c_str(), rgba.data(), w, h, 4, &error)) << error;
    return path;
  }
  BitmapTex* Map(const std::string& path) {
    BitmapTex* m = NewDefaultBitmapTex();
    m->SetMapName(path.c_str());
    return m;
  }
  static FrameImage Draw(const std::vector<std::pair<INode*, Mesh>>& items, std::vector<RenderLight> lights = {},
                         Color ambient = Color(1, 1, 1)) {
    Rasteriser r(CameraView(), Color(0, 0, 0), std::move(lights), ambient);
    for (const auto& [node, mesh] : items) r.DrawMesh(node, mesh, Matrix3(), 0);
    return r.Finish();
  }

  ovltest::TempDir tmp_{"rasteriser_"};
};

::testing::AssertionResult Pixel(const FrameImage& img, int x, int y, int r, int g, int b, int tol = 2) {
  const std::uint8_t* p = img.At(x, y);
  if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1])
                                       << " " << int(p[2]) << ", expected " << r << " " << g << " " << b;
}

TEST_F(RasteriserTest, TheNearerSurfaceWinsWhateverTheOrder) {
  INode* red = Node(Flat(Color(1, 0, 0)), "red");
  INode* blue = Node(Flat(Color(0, 0, 1)), "blue");
  const Mesh far = Square(5, -10), nearSmall = Square(1, -5);
  for (bool blueFirst : {false, true}) {
    SCOPED_TRACE(blueFirst ? "near one first" : "far one first");
    const FrameImage img = blueFirst ? Draw({{blue, nearSmall}, {red, far}}) : Draw({{red, far}, {blue, nearSmall}});
    EXPECT_TRUE(Pixel(img, 16, 16, 0, 0, 255));
    EXPECT_TRUE(Pixel(img, 6, 16, 255, 0, 0));
    EXPECT_TRUE(Pixel(img, 0, 0, 0, 0, 0)) << "background outside both";
  }
}

TEST_F(RasteriserTest, TexturesAreSampledTheRightWayUpAndAcrossBothFaces) {
  // Top row white, bottom row black; left column red channel full.
  const std::string path = Png("t.png", 2, 2, {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  StdMat* m = Flat(Color(0, 0, 0));
  m->SetSubTexmap(ID_DI, Map(path));
  const FrameImage img = Draw({{Node(m), Square(kFill, -10)}});
  EXPECT_TRUE(Pixel(img, 16, 3, 255, 255, 255, 3)) << "v = 1 is the top of the picture";
  EXPECT_TRUE(Pixel(img, 16, 28, 0, 0, 0, 3));
  // Bilinear: the middle row is half way between.
  EXPECT_NEAR(img.At(16, 16)[0], 128, 20);
  EXPECT_NEAR(img.At(3, 16)[1], img.At(28, 16)[1], 2) << "both faces sample the same map";
}

TEST_F(RasteriserTest, ACutOutShowsWhatStandsBehindWhereItsMaskIsBlack) {
  // Mask: left column black (transparent), right column white.
  const std::string mask = Png("m.png", 2, 1, {0, 0, 0, 255, 255, 255, 255, 255});
  StdMat* figure = Flat(Color(0, 1, 0));
  figure->SetSubTexmap(ID_OP, Map(mask));
  INode* cut = Node(figure, "figure");
  INode* wall = Node(Flat(Color(0, 0, 1)), "wall");
  for (bool figureFirst : {true, false}) {
    SCOPED_TRACE(figureFirst ? "cut-out drawn first" : "wall drawn first");
    const Mesh front = Square(kFill, -10), back = Square(20, -20);
    const FrameImage img = figureFirst ? Draw({{cut, front}, {wall, back}}) : Draw({{wall, back}, {cut, front}});
    EXPECT_TRUE(Pixel(img, 2, 16, 0, 0, 255)) << "the wall through the black of the mask";
    EXPECT_TRUE(Pixel(img, 29, 16, 0, 255, 0)) << "the figure where the mask is white";
    // A smooth edge: somewhere in between both colours mix.
    bool mixed = false;
    for (int x = 0; x < kSize; ++x) mixed |= img.At(x, 16)[1] > 40 && img.At(x, 16)[2] > 40;
    EXPECT_TRUE(mixed);
  }
  // A cut-out behind an opaque surface is hidden.
  const FrameImage hidden = Draw({{cut, Square(10, -20)}, {wall, Square(20, -10)}});
  EXPECT_TRUE(Pixel(hidden, 29, 16, 0, 0, 255));
}

TEST_F(RasteriserTest, BackFacesAreCulledUnlessTwoSided) {
  StdMat* one = Flat(Color(1, 1, 1));
  StdMat* two = Flat(Color(1, 1, 1));
  two->SetTwoSided(TRUE);
  EXPECT_TRUE(Pixel(Draw({{Node(one), Square(5, -10, false)}}), 16, 16, 0, 0, 0));
  EXPECT_TRUE(Pixel(Draw({{Node(two), Square(5, -10, false)}}), 16, 16, 255, 255, 255));
}

TEST_F(RasteriserTest, AMultiMaterialPicksTheSubMaterialByTheFacesIndex) {
  MultiMtl* multi = NewDefaultMultiMtl();
  multi->SetNumSubMtls(2);
  multi->SetSubMtl(0, Flat(Color(1, 0, 0)));
  multi->SetSubMtl(1, Flat(Color(0, 1, 0)));
  // Face 0 is the lower right triangle, face 1 the upper left; id 3 wraps to 1.
  const FrameImage img = Draw({{Node(multi), Square(10, -10, true, 0, 3)}});
  EXPECT_TRUE(Pixel(img, 26, 26, 255, 0, 0));
  EXPECT_TRUE(Pixel(img, 5, 5, 0, 255, 0));
}

TEST_F(RasteriserTest, LightsFollowTheirListsAndSelfIlluminationMixesInTheUnlitColour) {
  auto* light = new GenLight(DIR_LIGHT);
  INode* lightNode = GetCOREInterface()->CreateObjectNode(light, "sun");  // looks down its -Z: straight at the squares
  (void)lightNode;
  INode* lit = Node(Flat(Color(1, 1, 1), 0.0f), "lit");
  INode* excluded = Node(Flat(Color(1, 1, 1), 0.0f), "excluded");
  INode* glowing = Node(Flat(Color(1, 1, 1), 0.5f), "glowing");
  light->GetExclusionList().AddName("excluded");
  const std::vector<RenderLight> lights = SceneLights(0);
  ASSERT_EQ(lights.size(), 1u);
  const Color ambient(0.2f, 0.2f, 0.2f);
  EXPECT_TRUE(Pixel(Draw({{lit, Square(5, -10)}}, lights, ambient), 16, 16, 255, 255, 255));
  EXPECT_TRUE(Pixel(Draw({{excluded, Square(5, -10)}}, lights, ambient), 16, 16, 51, 51, 51)) << "ambient only";
  EXPECT_TRUE(Pixel(Draw({{glowing, Square(5, -10)}}, {}, ambient), 16, 16, 153, 153, 153))
      << "half the unlit colour over the ambient";
  light->GetExclusionList().SetFlag(NT_INCLUDE);
  EXPECT_TRUE(Pixel(Draw({{lit, Square(5, -10)}}, SceneLights(0), ambient), 16, 16, 51, 51, 51))
      << "an inclusion list that does not name the node";
}

TEST_F(RasteriserTest, AMixMapBlendsItsTwoMapsByTheAmount) {
  const std::string red = Png("r.png", 1, 1, {255, 0, 0, 255});
  const std::string blue = Png("b.png", 1, 1, {0, 0, 255, 255});
  MultiTex* mix = NewDefaultMixTex();
  mix->SetSubTexmap(0, Map(red));
  mix->SetSubTexmap(1, Map(blue));
  mix->SetMixAmount(0.25f, 0);
  StdMat* m = Flat(Color(0, 0, 0));
  m->SetSubTexmap(ID_DI, mix);
  const FrameImage img = Draw({{Node(m), Square(5, -10)}});
  EXPECT_TRUE(Pixel(img, 16, 16, 191, 0, 64));
}

// A cut-out whose maps are bitmaps, or mixes of two, of one size is read at
// one footprint for both maps; whatever the maps, it samples exactly as the
// maps' own samplers do.
TEST_F(RasteriserTest, ACutOutOfBitmapsOrMixesSamplesAsItsMapsDo) {
  std::mt19937 rng(7);
  auto image = [&](const char* name, int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::uint8_t& b : px) b = static_cast<std::uint8_t>(rng());
    return Png(name, w, h, px);
  };
  const std::string a = image("a.png", 5, 3), b = image("b.png", 5, 3), c = image("c.png", 5, 3);
  const std::string other = image("o.png", 4, 3);
  auto mix = [&](const std::string& x, const std::string& y, float amount) {
    MultiTex* m = NewDefaultMixTex();
    m->SetSubTexmap(0, Map(x));
    m->SetSubTexmap(1, Map(y));
    m->SetMixAmount(amount, 0);
    return m;
  };
  struct Case {
    const char* name;
    std::function<Texmap*()> colour, mask;
    bool layered;
  };
  const Case cases[] = {
      {"two bitmaps", [&] { return Map(a); }, [&] { return Map(b); }, true},
      {"two mixes", [&] { return mix(a, b, 0.3f); }, [&] { return mix(b, c, 0.8f); }, true},
      {"a mix and a bitmap", [&] { return mix(c, a, 0.55f); }, [&] { return Map(b); }, true},
      {"a mix of another size", [&] { return mix(a, other, 0.5f); }, [&] { return Map(b); }, false},
  };
  std::uniform_real_distribution<float> at(-0.2f, 1.2f);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    StdMat* m = Flat(Color(0.2f, 0.4f, 0.6f), 0.0f);
    Node(m, k.name);  // the scene owns the material, and frees it when it is reset
    m->SetSubTexmap(ID_DI, k.colour());
    m->SetSubTexmap(ID_OP, k.mask());
    m->SetTexmapAmt(ID_DI, 0.7f, 0);
    m->SetTexmapAmt(ID_OP, 0.9f, 0);
    raster::TextureCache textures;
    raster::Surface s = raster::ResolveSurface(m, 0, 0, textures);
    ASSERT_EQ(s.layered, k.layered);
    for (int i = 0; i < 200; ++i) {
      const float u = at(rng), v = at(rng);
      s.layered = k.layered;
      const raster::Rgba fused = raster::SurfaceAt(s, u, v);
      s.layered = false;
      const raster::Rgba sampled = raster::SurfaceAt(s, u, v);
      ASSERT_EQ(fused.r, sampled.r) << u << ", " << v;
      ASSERT_EQ(fused.g, sampled.g) << u << ", " << v;
      ASSERT_EQ(fused.b, sampled.b) << u << ", " << v;
      ASSERT_EQ(fused.a, sampled.a) << u << ", " << v;
    }
  }
}

TEST_F(RasteriserTest, TrianglesThroughTheCameraPlaneAreClippedAndFramesRepeat) {
  Mesh m;
  m.setNumVerts(3);
  m.setVert(0, -50, -1, -10);
  m.setVert(1, 50, -1, -10);
  m.setVert(2, 0, -1, 50);  // behind the camera
  m.setNumFaces(1);
  m.faces[0].setVerts(0, 2, 1);
  StdMat* mat = Flat(Color(1, 1, 1));
  mat->SetTwoSided(TRUE);
  INode* floor = Node(mat);
  const FrameImage a = Draw({{floor, m}});
  const FrameImage b = Draw({{floor, m}});
  EXPECT_EQ(a.rgb, b.rgb) << "the same meshes give the same pixels";
  EXPECT_TRUE(Pixel(a, 16, 31, 255, 255, 255)) << "the floor in front of the camera is drawn";
  EXPECT_TRUE(Pixel(a, 16, 0, 0, 0, 0));
}

// Points and directions in view space, worked out in double.
struct Vec {
  double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A rectangle in view space: |centre| plus up to |halfAcross| along the
// unit axis |across| and |halfUp| along the unit axis |up| (at right angles
// to it), drawn as two faces.
struct Rect {
  Vec centre, across, up;
  double halfAcross, halfUp;
  int colour;  // index into kColours

  Mesh Build() const {
    Mesh m;
    m.setNumVerts(4);
    const double sa[4] = {-1, 1, 1, -1}, su[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
      const Vec c = centre + across * (sa[i] * halfAcross) + up * (su[i] * halfUp);
      m.setVert(i, static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z));
    }
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    return m;
  }
  // How far along the ray |d| from the camera the rectangle is met, where it
  // is in front of the near plane (0.01); 0 where it is not met.
  double Hit(Vec d) const {
    const Vec n = Cross(across, up);
    const double dn = Dot(d, n);
    if (dn == 0.0) return 0.0;
    const double t = Dot(centre, n) / dn;
    if (!(t * -d.z >= 0.01)) return 0.0;
    const Vec local = d * t - centre;
    return std::fabs(Dot(local, across)) <= halfAcross && std::fabs(Dot(local, up)) <= halfUp ? t : 0.0;
  }
};

const Color kColours[] = {Color(0, 1, 0), Color(1, 0, 0)};

// The rectangles of |rects| drawn in a |width| x |height| frame (field of
// view 0.8) against what a pinhole camera sees of them: every pixel whose
// centre is clearly inside one (the nearest) or outside all. Pixels within
// 0.75 of a pixel of an edge may go either way. Returns the pixels that
// differ.
std::string MisdrawnPixels(const std::vector<Rect>& rects, int width = 64, int height = 48) {
  View view;
  view.screenW = width;
  view.screenH = height;
  view.fov = 0.8f;
  Rasteriser r(view, Color(0, 0, 0), {}, Color(1, 1, 1));
  for (const Rect& rect : rects) {
    StdMat* m = Flat(kColours[rect.colour]);
    m->SetTwoSided(TRUE);
    INode* node = GetCOREInterface()->CreateObjectNode(nullptr, "rect");
    node->SetMtl(m);
    r.DrawMesh(node, rect.Build(), Matrix3(), 0);
  }
  const FrameImage img = r.Finish();
  const double focal = width * 0.5 / std::tan(0.4);
  // The colour seen at (sx, sy): -1 for the background.
  auto seen = [&](double sx, double sy) {
    const Vec d{(sx - width * 0.5) / focal, -(sy - height * 0.5) / focal, -1.0};
    int colour = -1;
    double nearest = 0.0;
    for (const Rect& rect : rects) {
      const double t = rect.Hit(d);
      if (t > 0.0 && (colour < 0 || t < nearest)) {
        colour = rect.colour;
        nearest = t;
      }
    }
    return colour;
  };
  std::ostringstream wrong;
  int count = 0, checked = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      const int expected = seen(cx, cy);
      if (seen(cx - 0.75, cy) != expected || seen(cx + 0.75, cy) != expected || seen(cx, cy - 0.75) != expected ||
          seen(cx, cy + 0.75) != expected)
        continue;
      ++checked;
      const std::uint8_t* p = img.At(x, y);
      const Color c = expected < 0 ? Color(0, 0, 0) : kColours[expected];
      if (std::abs(p[0] - c.r * 255) > 2 || std::abs(p[1] - c.g * 255) > 2 || std::abs(p[2] - c.b * 255) > 2) {
        if (++count <= 5) wrong << " (" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
      }
    }
  }
  if (checked < width * height / 2) return "only " + std::to_string(checked) + " pixels could be checked";
  return count == 0 ? std::string() : std::to_string(count) + " pixels misdrawn:" + wrong.str();
}

// The world's vertical in view space, for a camera looking down by |pitch|.
Vec Vertical(double pitch) { return {0, std::cos(pitch), std::sin(pitch)}; }

// A square ground of |size| under a camera at |height| above its middle,
// looking down by |pitch|, the ground turned by |yaw| about the vertical.
Rect Ground(double size, double height, double yaw, double pitch = 0.0) {
  const Vec side{1, 0, 0}, ahead{0, std::sin(pitch), -std::cos(pitch)};
  return {Vertical(pitch) * -height, side * std::cos(yaw) + ahead * std::sin(yaw),
          side * -std::sin(yaw) + ahead * std::cos(yaw), size / 2, size / 2, 0};
}

// Once, a ground of 1e6 (which the scene script allows) was not drawn at
// all: the near plane's crossings, computed in single precision, landed
// behind the camera, and the rest of the triangle projected billions of
// pixels away, where the coverage test in floating point lost every pixel.
TEST_F(RasteriserTest, AGroundOfEverySizeIsDrawnUpToItsHorizonWithoutCracks) {
  for (double size : {1e3, 1e5, 1e6, 1e7, 2e7}) {
    for (double height : {1.0, 10.0}) {
      // At 45 degrees the edge the two faces share runs down the middle.
      for (double yaw : {0.0, 0.5, 0.7853981633974483}) {
        std::ostringstream label;
        label << "ground " << size << ", camera at " << height << ", turned " << yaw;
        SCOPED_TRACE(label.str());
        EXPECT_EQ(MisdrawnPixels({Ground(size, height, yaw)}), "");
      }
    }
    // Something standing on it in front of the camera is not hidden by it.
    SCOPED_TRACE("a square standing on ground " + std::to_string(size));
    EXPECT_EQ(MisdrawnPixels({Ground(size, 1, 0.3), {{0, 0, -4}, {1, 0, 0}, {0, 1, 0}, 1, 1, 1}}), "");
  }
  // In a larger frame a ground of 400 already reaches beyond 8e6 pixels,
  // where the coverage test once fell back to floating point and left
  // cracks along the edge the faces share.
  for (double size : {400.0, 1e6}) {
    for (double yaw : {0.0, 0.6, 1.0}) {
      for (double ahead : {50.0, 100.0}) {
        std::ostringstream label;
        label << "ground " << size << " turned " << yaw << " centred " << ahead << " ahead, 640 x 480";
        SCOPED_TRACE(label.str());
        Rect ground = Ground(size, 10, yaw);
        ground.centre.z -= ahead;
        EXPECT_EQ(MisdrawnPixels({ground, {{0, 0, -90}, {1, 0, 0}, {0, 1, 0}, 10, 10, 1}}, 640, 480), "");
      }
    }
  }
}

// Once, a figure of height 1e7 near the camera had its corners projected
// beyond what an int holds, and the triangle scan converted them to
// integers anyway (undefined behaviour, seen by the sanitizer build).
TEST_F(RasteriserTest, AHugeFigureNearTheCameraIsDrawnWhereItStands) {
  const double height = 1e7;
  for (double pitch : {0.0, 0.5}) {
    for (double distance : {0.02, 1.0, 60.0}) {
      std::ostringstream label;
      label << "camera " << pitch << " down, figure " << distance << " ahead";
      SCOPED_TRACE(label.str());
      // The camera 1.6 above the ground, looking down by |pitch| (the
      // figure's top then leans back over the camera).
      const Vec up = Vertical(pitch);
      const Vec foot = Vec{0, std::sin(pitch), -std::cos(pitch)} * distance - up * 1.6;
      const Rect figure{foot + up * (height / 2), {1, 0, 0}, up, height / 4, height / 2, 1};
      EXPECT_EQ(MisdrawnPixels({figure}), "");
      EXPECT_EQ(MisdrawnPixels({figure, Ground(1e6, 1.6, 0.2, pitch)}), "") << "on a ground";
    }
  }
}

TEST_F(RasteriserTest, AMapRepointedAfterItsMeshIsHandedOverDoesNotChangeTheFrame) {
  // The drawing threads may read the image after DrawMesh returns; the map
  // lets go of it (and loads another) before the frame is finished.
  const std::string red = Png("red.png", 2, 2, std::vector<std::uint8_t>(16, 255));
  std::vector<std::uint8_t> bluePixels;
  for (int i = 0; i < 4; ++i) bluePixels.insert(bluePixels.end(), {0, 0, 255, 255});
  const std::string blue = Png("blue.png", 2, 2, bluePixels);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    SetDrawingThreadLimit(threads);
    StdMat* m = Flat(Color(0, 0, 0));
    BitmapTex* map = Map(red);
    m->SetSubTexmap(ID_DI, map);
    INode* node = Node(m);
    Rasteriser r(CameraView(), Color(0, 0, 0), {}, Color(1, 1, 1));
    r.DrawMesh(node, Square(kFill, -10), Matrix3(), 0);
    map->SetMapName(blue.c_str());
    map->LoadMapFiles(0);
    ASSERT_NE(map->GetBitmap(0), nullptr);
    const FrameImage img = r.Finish();
    EXPECT_TRUE(Pixel(img, 16, 16, 255, 255, 255));
    SetDrawingThreadLimit(0);
  }
}

TEST_F(RasteriserTest, AFrameIsTheSameWhateverTheNumberOfDrawingThreads) {
  // Cut-outs with soft masks over each other and over a textured wall, in a
  // frame of many bands: every pixel's fragments are composited in drawing
  // order, whichever thread drew them.
  std::vector<std::uint8_t> soft;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const auto v = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
      soft.insert(soft.end(), {v, v, v, 255});
    }
  std::vector<std::uint8_t> picture;
  for (int i = 0; i < 16; ++i) picture.insert(picture.end(), {static_cast<std::uint8_t>(i * 16), 80, 200, 255});
  const std::string mask = Png("soft.png", 8, 8, soft);
  const std::string colours = Png("colours.png", 4, 4, picture);
  std::vector<std::pair<INode*, Mesh>> items;
  StdMat* wall = Flat(Color(0.2f, 0.3f, 0.4f));
  wall->SetSubTexmap(ID_DI, Map(colours));
  items.push_back({Node(wall, "wall"), Square(40, -30)});
  for (int i = 0; i < 6; ++i) {
    StdMat* card = Flat(Color(0.1f * static_cast<float>(i), 1.0f - 0.1f * static_cast<float>(i), 0.5f));
    card->SetSubTexmap(ID_OP, Map(mask));
    card->SetTwoSided(TRUE);
    Mesh m = Square(3.0f + static_cast<float>(i), -10.0f - static_cast<float>(i) * 0.5f, i % 2 == 0);
    for (int v = 0; v < 4; ++v) m.verts[static_cast<std::size_t>(v)].x += static_cast<float>(i) - 2.5f;
    items.push_back({Node(card, ("card" + std::to_string(i)).c_str()), m});
  }
  // Triangles of a pixel or three scattered over the frame, flat and cut
  // out, many inside one band or across a band's edge: a thread passes over
  // those that reach none of its rows, and must pass over no other.
  auto confetti = [](std::uint32_t seed, float z) {
    constexpr int kCount = 300;
    Mesh m;
    m.setNumVerts(3 * kCount);
    m.setNumTVerts(3 * kCount);
    m.setNumFaces(kCount);
    m.setNumTVFaces(kCount);
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < kCount; ++i) {
      const float cx = next() * 11.0f - 5.5f, cy = next() * 9.4f - 4.7f, size = 0.05f + next() * 0.3f;
      for (int k = 0; k < 3; ++k) {
        const float a = next() * 6.2831853f;
        m.setVert(3 * i + k, cx + size * std::cos(a), cy + size * std::sin(a), z);
        m.setTVert(3 * i + k, next(), next(), 0);
      }
      m.faces[static_cast<std::size_t>(i)].setVerts(3 * i, 3 * i + 1, 3 * i + 2);
      m.tvFace[static_cast<std::size_t>(i)].setTVerts(3 * i, 3 * i + 1, 3 * i + 2);
    }
    return m;
  };
  StdMat* flatBits = Flat(Color(0.9f, 0.8f, 0.1f));
  flatBits->SetTwoSided(TRUE);
  items.push_back({Node(flatBits, "flat confetti"), confetti(5, -9.0f)});
  StdMat* cutBits = Flat(Color(0.2f, 0.9f, 0.9f));
  cutBits->SetSubTexmap(ID_OP, Map(mask));
  cutBits->SetTwoSided(TRUE);
  items.push_back({Node(cutBits, "cut-out confetti"), confetti(9, -8.5f)});
  View view = CameraView();
  view.screenW = 96;
  view.screenH = 80;
  auto draw = [&](unsigned threads, FrameSampling sampling) {
    SetDrawingThreadLimit(threads);
    Rasteriser r(view, Color(0, 0, 0), {}, Color(1, 1, 1), sampling);
    for (const auto& [node, mesh] : items) r.DrawMesh(node, mesh, Matrix3(), 0);
    FrameImage img = r.Finish();
    SetDrawingThreadLimit(0);
    return img;
  };
  for (FrameSampling sampling : {FrameSampling{1, false}, FrameSampling{3, false}, FrameSampling{2, true}}) {
    SCOPED_TRACE(std::to_string(sampling.samples) + " samples" + (sampling.coverage ? " with coverage" : ""));
    const FrameImage one = draw(1, sampling);
    for (unsigned threads : {2u, 3u, 8u}) {
      const FrameImage many = draw(threads, sampling);
      EXPECT_EQ(many.rgb, one.rgb) << threads << " threads";
      EXPECT_EQ(many.alpha, one.alpha) << threads << " threads";
    }
  }

  // A frame dropped before it is finished stops its threads.
  SetDrawingThreadLimit(4);
  {
    Rasteriser r(view, Color(0, 0, 0), {}, Color(1, 1, 1));
    for (const auto& [node, mesh] : items) r.DrawMesh(node, mesh, Matrix3(), 0);
  }
  SetDrawingThreadLimit(0);
}

// A square whose edges fall between pixel centres, on a frame of 32 x 32
// pixels: its left and right edges cut columns 9 and 22 at a third and two
// thirds, so more than one sample a pixel gives them intermediate values.
Mesh OffGridSquare(float z = -10.0f) {
  Mesh m = Square(kFill * 0.4f, z);
  for (auto& v : m.verts) v.y *= 2.0f;
  return m;
}

TEST_F(RasteriserTest, SamplesAPixelSmoothEdgesAndKeepTheInsideExact) {
  INode* white = Node(Flat(Color(1, 1, 1)), "white");
  const Mesh square = OffGridSquare();
  auto draw = [&](int samples) {
    Rasteriser r(CameraView(), Color(0, 0, 0), {}, Color(1, 1, 1), FrameSampling{samples, false});
    r.DrawMesh(white, square, Matrix3(), 0);
    return r.Finish();
  };
  auto levels = [](const FrameImage& img) {
    std::set<int> seen;
    for (int x = 0; x < kSize; ++x) seen.insert(img.At(x, 16)[0]);
    return seen;
  };
  const FrameImage one = draw(1);
  EXPECT_EQ(levels(one), (std::set<int>{0, 255})) << "one sample: an edge pixel is either in or out";
  EXPECT_EQ(one.rgb, Draw({{white, square}}).rgb) << "one sample is the frame drawn without sampling";
  EXPECT_TRUE(one.alpha.empty());
  for (int samples : {2, 3, 4, 8}) {
    SCOPED_TRACE(std::to_string(samples) + " samples");
    const FrameImage img = draw(samples);
    EXPECT_GT(levels(img).size(), 2u) << "edge pixels between black and white";
    EXPECT_TRUE(Pixel(img, 16, 16, 255, 255, 255, 0)) << "inside stays exact";
    EXPECT_TRUE(Pixel(img, 1, 16, 0, 0, 0, 0)) << "outside stays the background";
    // The covered area is kept: the row's sum differs from one sample's by
    // less than an edge pixel on each side.
    int sumOne = 0, sumMany = 0;
    for (int x = 0; x < kSize; ++x) sumOne += one.At(x, 16)[0], sumMany += img.At(x, 16)[0];
    EXPECT_NEAR(sumMany, sumOne, 2 * 255);
  }
}

TEST_F(RasteriserTest, CoverageIsStraightAlphaOverNothing) {
  // A grey-masked green card in front of nothing, and a white square beside
  // it: alpha 0 on the background, 255 inside the square, the mask's value
  // inside the card, which keeps its own colour (not darkened by the
  // coverage), soft at the square's sampled edges.
  const std::string mask = Png("half.png", 1, 1, {128, 128, 128, 255});
  StdMat* card = Flat(Color(0, 1, 0));
  card->SetSubTexmap(ID_OP, Map(mask));
  Mesh cardMesh = Square(1.5f, -10);
  for (auto& v : cardMesh.verts) v.x -= 4.0f;
  Mesh squareMesh = OffGridSquare(-12.0f);
  for (auto& v : squareMesh.verts) v.x += 3.0f, v.y *= 0.5f;
  const Color blue(0, 0, 1);
  Rasteriser r(CameraView(), blue, {}, Color(1, 1, 1), FrameSampling{4, true});
  r.DrawMesh(Node(card, "card"), cardMesh, Matrix3(), 0);
  r.DrawMesh(Node(Flat(Color(1, 1, 1)), "white"), squareMesh, Matrix3(), 0);
  const FrameImage img = r.Finish();
  ASSERT_EQ(img.alpha.size(), static_cast<std::size_t>(kSize * kSize));
  auto alpha = [&](int x, int y) { return static_cast<int>(img.alpha[static_cast<std::size_t>(y * kSize + x)]); };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_TRUE(Pixel(img, 0, 0, 0, 0, 0, 0)) << "no background colour where nothing is drawn";
  EXPECT_EQ(alpha(24, 16), 255);
  EXPECT_TRUE(Pixel(img, 24, 16, 255, 255, 255, 0));
  EXPECT_NEAR(alpha(4, 16), 128, 2) << "the card's mask";
  EXPECT_TRUE(Pixel(img, 4, 16, 0, 255, 0, 1)) << "straight colour";
  bool soft = false;
  for (int x = 16; x < kSize; ++x) soft |= alpha(x, 16) > 0 && alpha(x, 16) < 255 && img.At(x, 16)[0] == 255;
  EXPECT_TRUE(soft) << "the square's edges are partly covered, in the square's own colour";
}

}  // namespace
