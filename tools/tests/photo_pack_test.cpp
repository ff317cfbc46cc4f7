// Packing photographs: the ring and the angles in names, masks from alpha,
// mask files, a key colour and a clean plate, alignment, batches, and bad
// input refused with one line and nothing written. The photographs are
// written by the test through OpenImageIO, in the formats photographers use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "contact_sheet.h"
#include "content_images.h"
#include "ovl_inspect.h"
#include "ovltest/ovl_content.h"
#include "photo_masks.h"
#include "photo_ring.h"
#include "png_codec.h"

#include "tool_run.h"

namespace {

using namespace ovltest;
using testing::HasSubstr;



// One photograph as the test draws it: |subject| colour in the rectangle
// [x0, x1) x [y0, y1), |backdrop| elsewhere; |alpha| 255 on the subject and
// 0 elsewhere when the file has alpha.
struct Shot {
  int width = 24, height = 40;
  int x0 = 8, x1 = 16, y0 = 6, y1 = 40;
  std::array<int, 3> subject = {200, 40, 40};
  std::array<int, 3> backdrop = {20, 200, 30};
};

// Writes |shot| through OpenImageIO: |channels| 3 or 4, |bits| 8 or 16.
void WriteShot(const std::string& path, const Shot& shot, int channels, int bits) {
  const int maxValue = bits == 16 ? 65535 : 255;
  std::vector<std::uint16_t> wide;
  std::vector<std::uint8_t> narrow;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const bool in = x >= shot.x0 && x < shot.x1 && y >= shot.y0 && y < shot.y1;
      const auto& rgb = in ? shot.subject : shot.backdrop;
      for (int c = 0; c < channels; ++c) {
        const int v8 = c < 3 ? rgb[std::size_t(c)] : (in ? 255 : 0);
        const int v = v8 * maxValue / 255;
        if (bits == 16) wide.push_back(static_cast<std::uint16_t>(v));
        else narrow.push_back(static_cast<std::uint8_t>(v));
      }
    }
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out) << path;
  OIIO::ImageSpec spec(shot.width, shot.height, channels, bits == 16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8);
  if (channels == 4) spec.alpha_channel = 3;
  ASSERT_TRUE(out->open(path, spec)) << out->geterror();
  ASSERT_TRUE(out->write_image(bits == 16 ? OIIO::TypeDesc::UINT16 : OIIO::TypeDesc::UINT8,
                               bits == 16 ? static_cast<const void*>(wide.data()) : narrow.data()));
  out->close();
}

// A photograph's subject colour for view |i|: distinct per view.
std::array<int, 3> ViewColour(int i) { return {200, 40 + 40 * i, 60}; }

struct Extracted {
  PngImage png;
  const std::uint8_t* at(int x, int y) const { return &png.rgba[(std::size_t(y) * png.width + x) * 4]; }
};

Extracted Extract(const std::string& dir, const std::string& ovl, const char* set, int index) {
  Extracted e;
  const std::string out = dir + "/extract_" + set + std::to_string(index) + ".png";
  std::remove(out.c_str());
  const RunResult r = RunTool("ovlinfo", std::string("--extract ") + set + " " + std::to_string(index) + " -o " + Q(out) + " " + Q(ovl));
  EXPECT_EQ(r.status, 0) << r.output;
  std::string error;
  EXPECT_TRUE(ReadPngFile(out.c_str(), &e.png, &error)) << error;
  return e;
}

class PhotoPackTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST(PhotoRingTest, AnglesInNamesPlaceEachPhotographOnTheNearestImage) {
  struct Name {
    const char* file;
    bool found;
    double degrees;
  };
  for (const Name& n : std::vector<Name>{{"anna_045.png", true, 45}, {"turn-22.5.tif", true, 22.5},
                                         {"v370.jpg", true, 10}, {"2024_shoot_090_final.jpeg", true, 90},
                                         {"front.png", false, 0}}) {
    SCOPED_TRACE(n.file);
    double d = -1;
    EXPECT_EQ(AngleFromName(n.file, &d), n.found);
    if (n.found) {
      EXPECT_DOUBLE_EQ(d, n.degrees);
    }
  }

  // Four photographs 90 degrees apart, in any order: a ring of 4 steps,
  // image k showing the photograph at k * 90, the fifth image the first.
  RingPlan plan;
  std::string error;
  ASSERT_TRUE(RingByAngles({180, 0, 270, 90}, {"c", "a", "d", "b"}, 0, 1000, &plan, &error)) << error;
  EXPECT_EQ(plan.steps, 4);
  EXPECT_THAT(plan.photoOfImage, testing::ElementsAre(1, 3, 0, 2, 1));
  EXPECT_TRUE(plan.warnings.empty());

  // A 45-degree shoot missing the photograph at 90: image 2 takes a
  // neighbour and is named in a warning; 44 and 46 degrees are close enough.
  ASSERT_TRUE(RingByAngles({0, 44, 136, 180, 225, 270, 315}, {"a0", "a44", "a136", "a180", "a225", "a270", "a315"}, 8,
                           1000, &plan, &error));
  EXPECT_EQ(plan.photoOfImage.size(), 9u);
  EXPECT_EQ(plan.photoOfImage[1], 1);
  ASSERT_EQ(plan.warnings.size(), 1u);
  EXPECT_THAT(plan.warnings[0], HasSubstr("image 2 (at 90 degrees) has no photograph within 22.5 degrees"));

  // Two photographs at one angle cannot both be placed.
  EXPECT_FALSE(RingByAngles({0, 90, 360}, {"a", "b", "c"}, 0, 1000, &plan, &error));
  EXPECT_THAT(error, HasSubstr("a and c are both at 0 degrees"));
}

TEST(PhotoMaskTest, KeyAndPlateMasksAreSoftBetweenTheToleranceAndTwiceIt) {
  // Pixels at RGB distance 0, 20, 40, 60, 80 and 120 from the key (along red).
  const int distances[] = {0, 20, 40, 60, 80, 120};
  Picture photo{6, 1, 4, {}}, plate{6, 1, 4, {}};
  for (int d : distances) photo.pixels.insert(photo.pixels.end(), {std::uint8_t(50 + d), 100, 100, 255});
  for (int i = 0; i < 6; ++i) plate.pixels.insert(plate.pixels.end(), {50, 100, 100, 255});
  const std::uint8_t key[3] = {50, 100, 100};
  const Picture keyed = MaskFromKey(photo, key, 40), plated = MaskFromPlate(photo, plate, 40);
  EXPECT_THAT(keyed.pixels, testing::ElementsAre(0, 0, 0, 128, 255, 255));
  EXPECT_EQ(plated.pixels, keyed.pixels);
  // A mask file: its grey level, times its alpha.
  Picture file{2, 1, 4, {255, 255, 255, 128, 100, 100, 100, 255}};
  EXPECT_THAT(MaskFromMaskFile(file).pixels, testing::ElementsAre(128, 100));
}

TEST(PhotoMaskTest, AlignmentCropsToTheUnionAndPutsEveryViewsFeetOnTheBottomRow) {
  // Two 20 x 40 views: one subject in rows 10-29 and columns 4-7, the other
  // in rows 5-34 (taller) and columns 6-11.
  auto view = [](int x0, int x1, int y0, int y1) {
    Picture m{20, 40, 1, std::vector<std::uint8_t>(800, 0)};
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) m.pixels[std::size_t(y) * 20 + x] = 255;
    return m;
  };
  const Picture a = view(4, 7, 10, 29), b = view(6, 11, 5, 34);
  const Alignment plan = PlanAlignment({MaskBounds(a), MaskBounds(b)}, 40, 60);
  EXPECT_EQ(plan.left, 4);
  EXPECT_EQ(plan.columns, 8);   // columns 4 to 11
  EXPECT_EQ(plan.rows, 30);     // the taller subject
  EXPECT_EQ(plan.outHeight, 60);
  EXPECT_EQ(plan.outWidth, 16);  // one factor, 2, for both directions
  const Picture alignedA = AlignView(a, 29, plan), alignedB = AlignView(b, 34, plan);
  for (const Picture* p : {&alignedA, &alignedB}) {
    const SubjectBounds bounds = MaskBounds(*p);
    EXPECT_EQ(bounds.bottom, 59) << "the feet on the bottom row";
  }
  EXPECT_EQ(MaskBounds(alignedB).top, 0) << "the tallest subject fills the height";
  EXPECT_EQ(MaskBounds(alignedA).top, 20);  // 20 rows of 30, scaled by 2
  EXPECT_EQ(MaskBounds(alignedA).left, 0);
  EXPECT_EQ(MaskBounds(alignedA).right, 7);
  EXPECT_EQ(MaskBounds(alignedB).left, 4);
  EXPECT_EQ(MaskBounds(alignedB).right, 15);
}

// Every way of giving the masks, in every format photographers use: four
// photographs become five images, the last the first again; the front image
// (2) is photograph 2 in colour, and its mask is the subject.
TEST_F(PhotoPackTest, EveryFormatAndMaskSourceMakesTheRingOfTheShoot) {
  struct Case {
    const char* label;
    const char* ext;
    int channels, bits;
    const char* options;
    bool maskFiles, plate;
  };
  const Case cases[] = {
      {"PNG with alpha", "png", 4, 8, "", false, false},
      {"16-bit PNG with alpha", "png", 4, 16, "", false, false},
      {"TIFF with alpha", "tif", 4, 8, "", false, false},
      {"JPEG keyed from a green backdrop", "jpg", 3, 8, "--key-colour 20,200,30 --key-tolerance 60", false, false},
      {"16-bit TIFF keyed", "tiff", 3, 16, "--key-colour 20,200,30", false, false},
      {"PNG with mask files", "png", 3, 8, "", true, false},
      {"JPEG with a clean plate", "jpg", 3, 8, "", false, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shoot = dir_ / ("shoot" + std::to_string(number++));
    fs::create_directories(shoot);
    for (int i = 0; i < 4; ++i) {
      Shot shot;
      shot.subject = ViewColour(i);
      WriteShot(shoot + "/view_" + std::to_string(i) + "." + c.ext, shot, c.channels, c.bits);
      if (c.maskFiles) {
        Shot mask;
        mask.subject = {255, 255, 255};
        mask.backdrop = {0, 0, 0};
        WriteShot(shoot + "/view_" + std::to_string(i) + "_mask.png", mask, 3, 8);
      }
    }
    std::string options = c.options;
    if (c.plate) {
      Shot empty;
      empty.subject = empty.backdrop;
      WriteShot(dir_ / "plate.jpg", empty, 3, 8);
      options += " --plate " + Q(dir_ / "plate.jpg");
    }
    // The folder named relative to the working directory, as a user types it.
    const std::string out = shoot + ".ovl";
    RunResult r = RunTool("ovlpack", options + " --height 1.6 -o " + Q(out) + " " + fs::path(shoot).filename().string(),
                          "cd " + Q(dir_.path().string()) + " &&");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("5 images"));
    r = RunTool("ovlinfo", "--check " + Q(out));
    EXPECT_EQ(r.status, 0) << r.output;
    OvlHeader h;
    OvlTextLines texts;
    ASSERT_TRUE(ReadOvlCatalogEntry(out.c_str(), &h, &texts));
    EXPECT_EQ(h.angleCount, 5);
    EXPECT_DOUBLE_EQ(h.width, 1.6 * 24 / 40);
    const Extracted front = Extract(dir_.path().string(), out, "colour", 2);
    const Extracted mask = Extract(dir_.path().string(), out, "alpha", 2);
    const Extracted last = Extract(dir_.path().string(), out, "colour", 4);
    ASSERT_EQ(front.png.width, 24u);
    const std::array<int, 3> want = ViewColour(2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(front.at(12, 20)[k], want[std::size_t(k)], 12) << k;
    EXPECT_GT(mask.at(12, 20)[0], 240) << "subject";
    EXPECT_LT(mask.at(2, 2)[0], 16) << "backdrop";
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(last.at(12, 20)[k], ViewColour(0)[std::size_t(k)], 12) << "the last is the first";
  }
}

TEST_F(PhotoPackTest, AnglesFromNamesAndAlignmentFollowTheShoot) {
  // Photographs named by angle, written in no particular order, with the
  // subject standing lower and smaller in some: aligned, every view is 48
  // rows high with the feet on the bottom row.
  const std::string shoot = dir_ / "anna";
  fs::create_directories(shoot);
  const int angles[] = {180, 0, 270, 90};
  for (int k = 0; k < 4; ++k) {
    Shot shot;
    shot.subject = ViewColour(angles[k] / 90);
    shot.y0 = 4 + 2 * k;
    shot.y1 = 30 + 2 * k;
    char name[32];
    std::snprintf(name, sizeof name, "/anna_%03d.png", angles[k]);
    WriteShot(shoot + name, shot, 4, 8);
  }
  const std::string out = dir_ / "anna.ovl";
  RunResult r = RunTool("ovlpack", "--angles-from-names --align --align-height 48 --height 1.7 -o " + Q(out) + " " + Q(shoot));
  ASSERT_EQ(r.status, 0) << r.output;
  OvlHeader h;
  OvlTextLines texts;
  ASSERT_TRUE(ReadOvlCatalogEntry(out.c_str(), &h, &texts));
  EXPECT_EQ(h.angleCount, 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Extracted colour = Extract(dir_.path().string(), out, "colour", i);
    const Extracted mask = Extract(dir_.path().string(), out, "alpha", i);
    ASSERT_EQ(colour.png.height, 48u);
    // The union of the subjects' columns (8 of 24) scaled by 48 / 26.
    EXPECT_EQ(colour.png.width, 15u);
    EXPECT_DOUBLE_EQ(h.width, 1.7 * 15 / 48);
    EXPECT_GT(mask.at(7, 47)[0], 200) << "the feet on the bottom row";
    EXPECT_GT(mask.at(7, 1)[0], 200) << "the head at the top";
    const std::array<int, 3> want = ViewColour(i % 4);  // photograph at i * 90 degrees
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(colour.at(7, 24)[k], want[std::size_t(k)], 12) << k;
  }

  // Without the photograph at 90 degrees image 1 takes a neighbour, with a
  // warning; the file is still made.
  fs::remove(shoot + "/anna_090.png");
  r = RunTool("ovlpack", "--angles-from-names --views 4 --force -o " + Q(out) + " " + Q(shoot));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("warning: image 1 (at 90 degrees) has no photograph within 45 degrees"));
}

TEST_F(PhotoPackTest, ABatchPacksEverySubjectAndNamesTheOnesThatFailed) {
  const std::string library = dir_ / "library";
  auto subject = [&](const std::string& folder, const std::string& json, int views, bool oddSize) {
    fs::create_directories(library + "/" + folder);
    for (int i = 0; i < views; ++i) {
      Shot shot;
      shot.subject = ViewColour(i);
      if (oddSize && i == 1) shot.width = 30;
      WriteShot(library + "/" + folder + "/v" + std::to_string(i) + ".png", shot, 4, 8);
    }
    if (!json.empty()) WriteBytes(library + "/" + folder + "/subject.json", Bytes(json.begin(), json.end()));
  };
  subject("anna", R"({"category": "People", "name": "Anna", "height": 1.7, "random": [1.6, 1.8]})", 4, false);
  subject("ben", R"({"category": "People", "name": "Ben", "height": 1.8, "random": [1.7, 1.9]})", 3, true);
  subject("oak", R"({"category": "Trees", "name": "Oak", "height": 6, "random": [5, 7]})", 2, false);
  subject("stray", "", 2, false);
  const RunResult r = RunTool("ovlpack", "batch " + Q(library) + " -o " + Q(dir_ / "out"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr("anna: " + (dir_ / "out/anna.ovl") + ": People \"Anna\", 5 images"));
  EXPECT_THAT(r.output, HasSubstr("oak: " + (dir_ / "out/oak.ovl") + ": Trees \"Oak\", 3 images"));
  EXPECT_THAT(r.output, HasSubstr("ben: " + (library + "/ben/v1.png") + ": 30 x 40 pixels, but"));
  EXPECT_THAT(r.output, HasSubstr("stray: no subject.json"));
  EXPECT_THAT(r.output, HasSubstr("4 subjects: 2 written, 2 failed"));
  EXPECT_FALSE(fs::exists(dir_ / "out/ben.ovl"));
  OvlHeader h;
  OvlTextLines texts;
  ASSERT_TRUE(ReadOvlCatalogEntry((dir_ / "out/anna.ovl").c_str(), &h, &texts));
  EXPECT_STREQ(texts.contentType, "People");
  EXPECT_STREQ(texts.name, "Anna");
  EXPECT_EQ(h.height, 1.7);
  EXPECT_EQ(h.randomHeightMin, 1.6);
  EXPECT_EQ(h.randomHeightMax, 1.8);
}

// Bad input: one line naming the file, exit status 2, and neither a new file
// nor a changed old one under the output's name.
TEST_F(PhotoPackTest, BadInputIsNamedInOneLineAndWritesNothing) {
  const std::string shoot = dir_ / "shoot";
  auto reset = [&] {
    fs::remove_all(shoot);
    fs::create_directories(shoot);
    for (int i = 0; i < 3; ++i) {
      Shot shot;
      shot.subject = ViewColour(i);
      WriteShot(shoot + "/v" + std::to_string(i) + ".png", shot, 4, 8);
    }
  };
  struct Case {
    const char* label;
    std::function<void()> damage;
    std::string options;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"photographs of different sizes",
       [&] {
         Shot shot;
         shot.height = 41;
         WriteShot(shoot + "/v1.png", shot, 4, 8);
       },
       "", shoot + "/v1.png: 24 x 41 pixels, but " + shoot + "/v0.png has 24 x 40"},
      {"an unreadable photograph", [&] { WriteBytes(shoot + "/v2.png", Bytes{'n', 'o', 't'}); }, "", shoot + "/v2.png: "},
      {"a key colour that leaves no subject", [] {}, "--key-colour 128,128,128 --key-tolerance 300",
       shoot + "/v0.png: the key colour 128,128,128 with tolerance 300 leaves no subject"},
      {"a wrong count of masks", [&] {
         Shot mask;
         WriteShot(shoot + "/v0_mask.png", mask, 3, 8);
       }, "", shoot + "/v1.png: no mask file v1_mask.* beside it"},
      {"a photograph without alpha and no other mask",
       [&] {
         Shot shot;
         WriteShot(shoot + "/v1.png", shot, 3, 8);
       },
       "", shoot + "/v1.png: has no alpha channel for a mask"},
      {"no angle in a name", [&] { fs::rename(shoot + "/v2.png", shoot + "/front.png"); }, "--angles-from-names",
       shoot + "/front.png: no angle in its name"},
      {"a missing plate", [] {}, "--plate " + Q(dir_ / "none.jpg"), dir_ / "none.jpg" + std::string(": no such file")},
  };
  const std::string out = dir_ / "out.ovl";
  const Bytes before = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    c.damage();
    WriteBytes(out, before);
    const RunResult r = RunTool("ovlpack", c.options + " --force -o " + Q(out) + " " + Q(shoot));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_THAT(r.output, HasSubstr(c.said));
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_EQ(ReadBytes(out), before) << "the old file is untouched";
  }
  fs::remove(out);
  reset();
  const RunResult r = RunTool("ovlpack", "-o " + Q(out) + " " + Q(shoot + "/nothing"));
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_FALSE(fs::exists(out));
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_.path(), ec))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no half-written file left: " << e.path();
}

}  // namespace

namespace {

// Pixels of |png| within 12 levels of |rgb| in every channel.
int CountNear(const PngImage& png, std::array<int, 3> rgb) {
  int count = 0;
  for (std::size_t p = 0; p < std::size_t(png.width) * png.height; ++p) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near = near && std::abs(png.rgba[p * 4 + c] - rgb[std::size_t(c)]) <= 12;
    count += near;
  }
  return count;
}

TEST_F(PhotoPackTest, AContactSheetShowsEveryViewOverTheCheckerAndNamesWhatItCannotDraw) {
  const std::string shoot = dir_ / "shoot";
  fs::create_directories(shoot);
  for (int i = 0; i < 4; ++i) {
    Shot shot;
    shot.subject = ViewColour(i);
    WriteShot(shoot + "/v" + std::to_string(i) + ".png", shot, 4, 8);
  }
  const std::string ovl = dir_ / "four.ovl", sheetPath = dir_ / "sheet.png";
  RunResult r = RunTool("ovlpack", "--name Four -o " + Q(ovl) + " " + Q(shoot));
  ASSERT_EQ(r.status, 0) << r.output;
  r = RunTool("ovlinfo", "--sheet " + Q(ovl) + " -o " + Q(sheetPath));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr("contact sheet of 5 views"));
  PngImage sheet;
  std::string error;
  ASSERT_TRUE(ReadPngFile(sheetPath.c_str(), &sheet, &error)) << error;
  // Each photograph's subject shows (photograph 0 twice: images 0 and 4),
  // and the checker where the masks are clear.
  const int subjectPixels = CountNear(sheet, ViewColour(1));
  EXPECT_GT(subjectPixels, 500);
  EXPECT_NEAR(CountNear(sheet, ViewColour(0)), 2 * subjectPixels, subjectPixels / 4);
  EXPECT_GT(CountNear(sheet, ViewColour(3)), 500);
  EXPECT_GT(CountNear(sheet, {200, 200, 200}), 1000);
  EXPECT_GT(CountNear(sheet, {140, 140, 140}), 1000);
  const int frontPixels = CountNear(sheet, ViewColour(2));  // image 2 and the preview

  // An existing sheet is kept without --force.
  r = RunTool("ovlinfo", "--sheet " + Q(ovl) + " -o " + Q(sheetPath));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("already exists"));

  // A colour table entry that leads nowhere: a red cross, one line naming
  // the image, exit status 1; the sheet is still drawn.
  OvlHeader h;
  ASSERT_TRUE(ReadOvlHeader(ovl.c_str(), &h));
  Bytes bytes = ReadBytes(ovl);
  const std::uint64_t bad = bytes.size() + 1000;
  std::memcpy(&bytes[h.colorTableOffset + 8 * 2], &bad, 8);
  WriteBytes(dir_ / "damaged.ovl", bytes);
  r = RunTool("ovlinfo", "--sheet " + Q(dir_ / "damaged.ovl") + " -o " + Q(dir_ / "damaged.png"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, HasSubstr("colour image 2: "));
  ASSERT_TRUE(ReadPngFile((dir_ / "damaged.png").c_str(), &sheet, &error)) << error;
  EXPECT_GT(CountNear(sheet, {220, 40, 40}), 100);
  EXPECT_NEAR(CountNear(sheet, ViewColour(2)), frontPixels - subjectPixels, subjectPixels / 4) << "only the preview";

  // A header that claims too many views is refused before anything is drawn.
  std::int32_t many = kMaxSheetViews + 1;
  std::memcpy(&bytes[48], &many, 4);
  WriteBytes(dir_ / "many.ovl", bytes);
  r = RunTool("ovlinfo", "--sheet " + Q(dir_ / "many.ovl") + " -o " + Q(dir_ / "many.png"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("angleCount 4097"));
  EXPECT_FALSE(fs::exists(dir_ / "many.png"));
}

}  // namespace
