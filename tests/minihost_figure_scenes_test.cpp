// Scenes of figures through minihost, end to end on the sample subjects:
// shards of a render with Fix Jitter and a turning camera write, together,
// what one process writes; a top viewport shows each figure's icon where it
// stands, sized by its Height, with its name; in a crowded one the names,
// read back from the picture's pixels, never overlap.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "minihost_test_support.h"
#include "picture_text.h"
#include "png_codec.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

class MinihostFigureScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = RunProgram(dir_, BinPath("ovlpack"), {"sample", "-o", dir_ / "maps", "--angles", "36", "--size", "32x64"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Three figures (Fix Jitter is on by the user's defaults), a ground and a
  // camera turning slowly around them over frames 0 to 8.
  json Scene(const std::string& output) const {
    return {{"mapPaths", {"maps"}},
            {"objects", {{{"type", "plane"}, {"name", "Ground"}, {"size", {30, 30}}, {"color", {0.5, 0.5, 0.5}}}}},
            {"figures",
             {{{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {0, 0, 0}}, {"towards", {0, -1, 0}}},
              {{"content", {{"category", "People"}, {"entry", "Ben"}}}, {"at", {2, 1, 0}}, {"towards", {3, 0, 0}}, {"height", 3.4}},
              {{"content", {{"category", "Trees"}, {"entry", "Oak"}}}, {"at", {-2, 1, 0}}, {"towards", {-2, 2, 0}}, {"height", 1.0}}}},
            {"cameras",
             {{{"name", "Cam"},
               {"position", {0, -10, 1.5}},
               {"target", {0, 0, 1}},
               {"keys",
                {{{"frame", 0}, {"position", {0, -10, 1.5}}, {"target", {0, 0, 1}}},
                 {{"frame", 8}, {"position", {3, -9.5, 1.5}}, {"target", {0, 0, 1}}}}}}}},
            {"lights", {{{"name", "Sun"}, {"type", "directional"}, {"direction", {0.6, 0.4, -0.7}}, {"shadows", true}}}},
            {"render", {{"camera", "Cam"}, {"size", {64, 48}}, {"frames", {0, 8}}, {"output", output}}}};
  }
  std::vector<std::string> Names(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir_;
};

TEST_F(MinihostFigureScenes, ShardsOfAFigureSceneWriteWhatOneProcessWrites) {
  for (const char* f : {"whole", "shards", "part"}) fs::create_directories(dir_ / f);
  WriteText(dir_ / "scene.json", Scene("whole/f.png").dump());
  RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json", "--save", dir_ / "saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("rendered 9 frames"), std::string::npos) << r.err;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "render", dir_ / "saved.json", "--shard", shard, "-o", dir_ / "shards/f.png"});
    ASSERT_EQ(r.exitCode, 0) << shard << ": " << r.err;
  }
  const std::vector<std::string> whole = Names("whole");
  ASSERT_EQ(whole.size(), 9u);
  EXPECT_EQ(Names("shards"), whole);
  for (const std::string& n : whole) EXPECT_EQ(ReadText(dir_ / ("shards/" + n)), ReadText(dir_ / ("whole/" + n))) << n;
  // Frames 5 to 8 under the names the whole render gives them.
  r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "render", dir_ / "saved.json", "--frames", "5-8", "-o", dir_ / "part/f.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Names("part"), (std::vector<std::string>{"f0005.png", "f0006.png", "f0007.png", "f0008.png"}));
  for (const std::string& n : Names("part")) EXPECT_EQ(ReadText(dir_ / ("part/" + n)), ReadText(dir_ / ("whole/" + n))) << n;
  // The figures are in the frames: something other than ground and sky.
  EXPECT_NE(ReadText(dir_ / "whole/f0000.png"), ReadText(dir_ / "whole/f0008.png")) << "the camera turns";
}

// Once, a figure of the largest height a script allows, standing just in
// front of the camera, had its corners projected beyond what an int holds,
// and the rasteriser converted them anyway (undefined behaviour, which the
// sanitizer build stops at); the ground under it, of 1e6, was not drawn.
TEST_F(MinihostFigureScenes, AFigureOfTheLargestHeightJustInFrontOfTheCameraRendersOverItsGround) {
  const json scene = {
      {"mapPaths", {"maps"}},
      {"objects", {{{"type", "plane"}, {"name", "Ground"}, {"size", {1e6, 1e6}}, {"color", {0, 1, 0}}}}},
      {"figures",
       {{{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {0, 2, 0}}, {"towards", {0, 0, 0}}, {"height", 1e7}}}},
      {"cameras", {{{"name", "Cam"}, {"position", {0, 0, 1.6}}, {"target", {0, 10, 1.6}}}}},
      {"render", {{"camera", "Cam"}, {"size", {64, 48}}, {"output", "f.png"}, {"background", {0, 0, 1}}}}};
  WriteText(dir_ / "scene.json", scene.dump());
  const RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  PngImage frame;
  std::string error;
  ASSERT_TRUE(ReadPngFile((dir_ / "f.png").c_str(), &frame, &error)) << error;
  ASSERT_EQ(frame.width, 64u);
  int ground = 0;
  for (int x = 0; x < 64; ++x) ground += frame.rgba[(static_cast<std::size_t>(47) * 64 + x) * 4 + 1] > 60;
  EXPECT_EQ(ground, 64) << "the ground across the bottom row";
}

TEST_F(MinihostFigureScenes, ATopViewportShowsEveryFiguresIconSizedByItsHeightWithItsName) {
  // An oak of height 1, then two Annas of heights 1.7 (her content's) and
  // 3.4, in a row along X, all facing the front.
  const json scene = {
      {"mapPaths", {"maps"}},
      {"figures",
       {{{"content", {{"category", "Trees"}, {"entry", "Oak"}}}, {"at", {-3, 0, 0}}, {"towards", {-3, -1, 0}}, {"height", 1.0}},
        {{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {0, 0, 0}}, {"towards", {0, -1, 0}}},
        {{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {3, 0, 0}}, {"towards", {3, -1, 0}}, {"height", 3.4}}}}};
  WriteText(dir_ / "scene.json", scene.dump());
  RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json", "--save", dir_ / "saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "viewport", dir_ / "saved.json", "-o", dir_ / "top.png", "--size", "600x400"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  PngImage img;
  std::string error;
  ASSERT_TRUE(ReadPngFile((dir_ / "top.png").c_str(), &img, &error)) << error;
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  auto px = [&](int x, int y) { return &img.rgba[(static_cast<std::size_t>(y) * w + x) * 4]; };
  auto isWire = [&](int x, int y) {
    const std::uint8_t* p = px(x, y);
    return p[0] == 230 && p[1] == 230 && p[2] == 230;
  };
  // The icons, left to right: runs of columns that hold wire pixels.
  struct Box {
    int x0, x1, y0 = 1 << 30, y1 = -1, label = 0;
  };
  std::vector<Box> boxes;
  for (int x = 0; x < w; ++x) {
    bool any = false;
    for (int y = 0; y < h; ++y) any |= isWire(x, y);
    if (!any) continue;
    if (boxes.empty() || x > boxes.back().x1 + 3) {
      boxes.push_back({x, x});
    } else {
      boxes.back().x1 = x;
    }
  }
  ASSERT_EQ(boxes.size(), 3u) << "one icon for each figure";
  for (Box& b : boxes) {
    for (int y = 0; y < h; ++y)
      for (int x = b.x0; x <= b.x1; ++x)
        if (isWire(x, y)) {
          b.y0 = std::min(b.y0, y);
          b.y1 = std::max(b.y1, y);
        }
    // The name: yellow just above the icon.
    for (int y = std::max(0, b.y0 - 14); y < b.y0; ++y)
      for (int x = b.x0; x < std::min(w, b.x0 + 60); ++x) {
        const std::uint8_t* p = px(x, y);
        b.label += p[0] == 255 && p[1] == 220 && p[2] == 60;
      }
  }
  for (const Box& b : boxes) EXPECT_GT(b.label, 20) << "a name above the icon at column " << b.x0;
  // The icons stand where the figures do: 3 units apart, so at equal steps.
  const float c0 = (boxes[0].x0 + boxes[0].x1) / 2.0f, c1 = (boxes[1].x0 + boxes[1].x1) / 2.0f,
              c2 = (boxes[2].x0 + boxes[2].x1) / 2.0f;
  EXPECT_NEAR(c1 - c0, c2 - c1, 0.1f * (c2 - c0));
  // The same subject at twice the Height has an icon twice as wide and deep.
  const float anna = static_cast<float>(boxes[1].x1 - boxes[1].x0), annaTall = static_cast<float>(boxes[2].x1 - boxes[2].x0);
  EXPECT_NEAR(annaTall / anna, 2.0f, 0.15f);
  EXPECT_NEAR(static_cast<float>(boxes[2].y1 - boxes[2].y0) / static_cast<float>(boxes[1].y1 - boxes[1].y0), 2.0f, 0.3f);
}

TEST_F(MinihostFigureScenes, ACrowdedTopViewportLabelsWithoutOverlapAndFramesCamerasAndLights) {
  // Six figures less than a unit apart, a ground far larger than the rest,
  // the camera below them all (in the picture) and a lamp above.
  json figures = json::array();
  const char* entries[] = {"Anna", "Ben", "Anna", "Ben", "Anna", "Ben"};
  for (int i = 0; i < 6; ++i) {
    const double x = (i % 3 - 1) * 0.8, y = (i / 3) * 0.8;
    figures.push_back(
        {{"content", {{"category", "People"}, {"entry", entries[i]}}}, {"at", {x, y, 0}}, {"towards", {x, y - 1, 0}}});
  }
  figures.push_back(
      {{"content", {{"category", "Trees"}, {"entry", "Oak"}}}, {"at", {-1.6, 0.4, 0}}, {"towards", {-1.6, -1, 0}}});
  const json scene = {
      {"mapPaths", {"maps"}},
      {"objects", {{{"type", "plane"}, {"name", "Ground"}, {"size", {30, 30}}, {"color", {0.5, 0.5, 0.5}}}}},
      {"figures", figures},
      {"cameras", {{{"name", "Cam"}, {"position", {0, -8, 1.5}}, {"target", {0, 0, 1}}}}},
      {"lights",
       {{{"name", "Sun"}, {"type", "directional"}, {"position", {-3, 1, 4}}, {"direction", {0.6, 0.4, -0.7}}},
        {{"name", "Lamp"}, {"type", "omni"}, {"position", {3, 3, 3}}}}}};
  WriteText(dir_ / "scene.json", scene.dump());
  RunResult r =
      RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json", "--save", dir_ / "saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunProgram(
      dir_, kMinihost,
      {"--home", dir_ / "home", "viewport", dir_ / "saved.json", "-o", dir_ / "top.png", "--size", "600x400"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  PngImage img;
  std::string error;
  ASSERT_TRUE(ReadPngFile((dir_ / "top.png").c_str(), &img, &error)) << error;
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  auto is = [&](int x, int y, std::uint8_t cr, std::uint8_t cg, std::uint8_t cb) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
    return p[0] == cr && p[1] == cg && p[2] == cb;
  };
  auto yellow = [&](int x, int y) { return is(x, y, 255, 220, 60); };

  // Find each name where its glyphs stand whole in the label colour, with
  // nothing of that colour in the gaps of its box.
  const std::vector<std::string> names = {"Anna01", "Anna02", "Anna03", "Ben01", "Ben02", "Ben03",
                                          "Oak01",  "Ground", "Cam",    "Sun",   "Lamp"};
  struct Found {
    std::string name;
    int x, y, width, height;
  };
  std::vector<Found> found;
  std::vector<std::uint8_t> explained(static_cast<std::size_t>(w) * h, 0);
  for (const std::string& name : names) {
    FrameImage glyphs;
    glyphs.width = PictureTextWidth(name);
    glyphs.height = kPictureTextHeight;
    glyphs.rgb.assign(static_cast<std::size_t>(glyphs.width) * glyphs.height * 3, 0);
    DrawPictureText(glyphs, 0, 0, name, 255, 255, 255);
    auto on = [&](int x, int y) { return glyphs.At(x, y)[0] != 0; };
    // The name's first lit pixel in reading order: a match puts it on a
    // label pixel.
    int firstX = 0, firstY = 0;
    [&] {
      for (firstY = 0; firstY < glyphs.height; ++firstY)
        for (firstX = 0; firstX < glyphs.width; ++firstX)
          if (on(firstX, firstY)) return;
    }();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!yellow(x, y)) continue;
        const int ox = x - firstX, oy = y - firstY;
        bool match = ox >= 0 && oy >= 0 && ox + glyphs.width <= w && oy + glyphs.height <= h;
        for (int gy = 0; match && gy < glyphs.height; ++gy)
          for (int gx = 0; match && gx < glyphs.width; ++gx) match = on(gx, gy) == yellow(ox + gx, oy + gy);
        if (!match) continue;
        found.push_back({name, ox, oy, glyphs.width, glyphs.height});
        for (int gy = 0; gy < glyphs.height; ++gy)
          for (int gx = 0; gx < glyphs.width; ++gx)
            if (on(gx, gy)) explained[static_cast<std::size_t>(oy + gy) * w + ox + gx] = 1;
      }
  }
  std::string seen;
  for (const Found& f : found) seen += f.name + " ";
  SCOPED_TRACE("names read from the picture: " + seen);
  // Every label pixel belongs to a name read whole, each name once.
  int unexplained = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) unexplained += yellow(x, y) && !explained[static_cast<std::size_t>(y) * w + x];
  EXPECT_EQ(unexplained, 0);
  for (const std::string& name : names)
    EXPECT_LE(std::count_if(found.begin(), found.end(), [&](const Found& f) { return f.name == name; }), 1) << name;
  // No two names' boxes overlap or touch.
  for (std::size_t i = 0; i < found.size(); ++i)
    for (std::size_t j = i + 1; j < found.size(); ++j) {
      const Found &a = found[i], &b = found[j];
      EXPECT_TRUE(b.x >= a.x + a.width + 1 || a.x >= b.x + b.width + 1 || b.y >= a.y + a.height + 1 ||
                  a.y >= b.y + b.height + 1)
          << a.name << " and " << b.name;
    }
  // The camera, the lights and the ground have room for their names; the
  // crowded figures have room for some.
  for (const char* name : {"Cam", "Sun", "Lamp", "Ground"})
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.name == name; })) << name;
  EXPECT_GE(found.size(), 7u);

  // Framed to what stands there, not to the ground: the camera is the lowest
  // thing and the lamp the highest, each at the margin (24 pixels here).
  int cameraBottom = -1, lightTop = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (is(x, y, 100, 190, 255)) cameraBottom = std::max(cameraBottom, y);
      if (is(x, y, 255, 160, 60)) lightTop = std::min(lightTop, y);
    }
  EXPECT_NEAR(cameraBottom, h - 24 + 4, 1) << "the camera's square, 4 pixels below its eye";
  EXPECT_NEAR(lightTop, 24 - 10, 1) << "the lamp's rays, 10 pixels above it";
}

TEST_F(MinihostFigureScenes, AFigureWhoseBlockSlotIsEmptyOrHoldsAMaterialIsRefusedWithItsRecord) {
  // Once a crash (SIGSEGV) in the render start, reading Cast Reflections
  // from the block, and in the viewport's mesh building: the loader took a
  // figure whose only reference was empty or named a material.
  fs::create_directories(dir_ / "out");
  json script = Scene("out/f.png");
  script.erase("render");  // saved, not rendered
  WriteText(dir_ / "scene.json", script.dump());
  RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json", "--save", dir_ / "saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json saved = json::parse(ReadText(dir_ / "saved.json"));
  const json figureClass = {1469799459, 915686935};
  // The first figure and the material of its node.
  long long figure = -1, material = -1;
  for (const json& rec : saved["records"]) {
    if (rec["classId"] == figureClass && figure < 0) figure = rec["id"];
  }
  for (const json& rec : saved["records"]) {
    if (rec["superClassId"] == 1 && rec["refs"][0] == figure) material = rec["refs"][1];
  }
  ASSERT_GE(figure, 0);
  ASSERT_GE(material, 0);
  struct Case {
    const char* name;
    json target;
    std::string expect;
  } cases[] = {
      {"an empty block slot", nullptr, "reference 0 holds nothing; the class takes a parameter block there"},
      {"a material in the block slot", material,
       "reference 0 holds record " + std::to_string(material) + " (Multi/Sub-Object); the class takes a parameter block there"},
  };
  for (const Case& c : cases) {
    json broken = saved;
    broken["records"][figure]["refs"][0] = c.target;
    WriteText(dir_ / "broken.json", broken.dump());
    for (const char* command : {"render", "viewport"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
      r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", command, dir_ / "broken.json", "-o", dir_ / "out/v.png"});
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find(dir_ / "broken.json" + ": record " + std::to_string(figure) + " (ambrel): " + c.expect),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(fs::exists(dir_ / "out/v.png")) << "nothing was drawn";
    }
  }
}

}  // namespace
