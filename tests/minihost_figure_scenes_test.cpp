// Scenes of figures through minihost, end to end on the sample subjects:
// shards of a render with Fix Jitter and a turning camera write, together,
// what one process writes; a top viewport shows each figure's icon where it
// stands, sized by its Height, with its name.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "minihost_test_support.h"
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

}  // namespace
