// Saved scenes and their content through minihost, end to end: a scene keeps
// the map paths it was made with, so it renders the same whatever the home's
// ini later lists and wherever its folder moves; a script's map paths leave
// the user's ini alone; content that cannot be shown is reported, figure by
// figure, and the render fails unless --allow-missing accepts it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "minihost_test_support.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

// Lines of |text| that hold |part|.
int CountLines(const std::string& text, const std::string& part) {
  const std::vector<std::string> lines = Lines(text);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

class MinihostSceneContent : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r =
        RunProgram(dir_, BinPath("ovlpack"), {"sample", "-o", dir_ / "proj/maps", "--angles", "36", "--size", "32x64"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The user's own ini, with a map path and a section of their own.
    fs::create_directories(dir_ / "home");
    WriteText(dir_ / "home/3dsmax.ini", UserIni());
    // Two figures before a camera, three frames, under a sun that casts
    // shadows (its pass evaluates every object before any request).
    const json script = {
        {"mapPaths", {"maps"}},
        {"objects", {{{"type", "plane"}, {"name", "Ground"}, {"size", {20, 20}}, {"color", {0.5, 0.5, 0.5}}}}},
        {"figures",
         {{{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {-1, 0, 0}}, {"towards", {-1, -1, 0}}},
          {{"content", {{"category", "Trees"}, {"entry", "Oak"}}}, {"at", {1, 0, 0}}, {"towards", {1, -1, 0}}}}},
        {"cameras", {{{"name", "Cam"}, {"position", {0, -8, 1.5}}, {"target", {0, 0, 1}}}}},
        {"lights", {{{"name", "Sun"}, {"type", "directional"}, {"direction", {0.6, 0.4, -0.7}}, {"shadows", true}}}},
        {"render", {{"camera", "Cam"}, {"size", {64, 48}}, {"frames", {0, 2}}, {"output", "out/f.png"}}}};
    fs::create_directories(dir_ / "proj/out");
    WriteText(dir_ / "proj/script.json", script.dump());
    const RunResult run =
        RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "proj/script.json", "--save", dir_ / "proj/scene.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    reference_ = ReadText(dir_ / "proj/out/f0001.png");
    ASSERT_FALSE(reference_.empty());
  }

  std::string UserIni() const {
    return "[BitmapDirs]\ndir1=" + (dir_ / "library") + "\ndir2=NONE\n[Mine]\nkey=set by hand\n";
  }

  RunResult Render(const std::string& scene, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--home", dir_ / "home", "render", scene};
    args.insert(args.end(), more.begin(), more.end());
    for (std::size_t i = 0; i + 1 < more.size(); ++i) {
      if (more[i] == "-o") fs::create_directories(fs::path(more[i + 1]).parent_path());
    }
    return RunProgram(dir_, kMinihost, args);
  }

  TempDir dir_;
  std::string reference_;  // frame 1 as the script's own render wrote it
};

TEST_F(MinihostSceneContent, AScriptsMapPathsLeaveTheUsersIniAsItWas) {
  EXPECT_EQ(ReadText(dir_ / "home/3dsmax.ini"), UserIni()) << "the run wrote into the user's ini";
  // The saved scene names its map path relative to itself, then the home's.
  const json saved = json::parse(ReadText(dir_ / "proj/scene.json"));
  ASSERT_TRUE(saved.contains("mapPaths")) << saved.dump().substr(0, 300);
  EXPECT_EQ(saved["mapPaths"], (json{"maps", dir_ / "library"}));
}

TEST_F(MinihostSceneContent, ASavedSceneRendersTheSameAfterTheHomesListIsReplacedAndItsFolderMoves) {
  // A later session replaced the home's list: the scene still finds its content.
  WriteText(dir_ / "home/3dsmax.ini", "[BitmapDirs]\ndir1=" + (dir_ / "other") + "\ndir2=NONE\n");
  RunResult r = Render(dir_ / "proj/scene.json", {"-o", dir_ / "proj/again/f.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CountLines(r.err, "problem"), 0) << r.err;
  EXPECT_EQ(ReadText(dir_ / "proj/again/f0001.png"), reference_);
  // The scene folder moved as a whole, content and all.
  fs::rename(dir_ / "proj", dir_ / "moved");
  r = Render(dir_ / "moved/scene.json", {"-o", dir_ / "moved/after/f.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CountLines(r.err, "problem"), 0) << r.err;
  EXPECT_EQ(ReadText(dir_ / "moved/after/f0001.png"), reference_);
}

TEST_F(MinihostSceneContent, ContentMovedOutOfTheScenesMapPathsIsFoundThroughMapPathOptions) {
  fs::rename(dir_ / "proj/maps", dir_ / "elsewhere");
  RunResult r = Render(dir_ / "proj/scene.json", {"-o", dir_ / "proj/lost/f.png"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("map path '" + (dir_ / "proj/maps") + "' does not exist"), std::string::npos) << r.err;
  r = Render(dir_ / "proj/scene.json", {"-o", dir_ / "proj/found/f.png", "--map-path", dir_ / "elsewhere"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadText(dir_ / "proj/found/f0001.png"), reference_);
}

TEST_F(MinihostSceneContent, ContentThatCannotBeShownIsReportedOnceAndTheRenderFails) {
  const std::string anna = dir_ / "proj/maps/people_anna.ovl";
  struct Case {
    const char* label;
    std::function<void()> damage;
    std::vector<std::string> said;  // parts of the report line
  };
  const std::vector<Case> cases = {
      {"removed", [&] { fs::remove(anna); },
       {"node \"Anna01\", content \"people_anna\": '" + anna + "': a plug-in showed \"ambrel: FILE MISSING!\"",
        "node \"Anna01\", content \"people_anna\": '" + anna + "': cannot open file"}},
      // The header and the tables are whole; the images are cut off.
      {"images cut off", [&] { fs::resize_file(anna, 43005); },
       {"node \"Anna01\", content \"Anna\": '" + anna + "'", "of the colour set", "(code"}},
      {"a text file under its name", [&] { WriteText(anna, "not an OVL file\n"); },
       {"node \"Anna01\", content \"people_anna\": '" + anna + "': a plug-in showed \"ambrel: FILE MISSING!\""}},
  };
  const std::string original = ReadText(anna);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteText(anna, original);
    c.damage();
    const std::string out = dir_ / (std::string("proj/") + c.label);
    fs::create_directories(out);
    for (const bool allow : {false, true}) {
      std::vector<std::string> more = {"-o", out + "/f.png"};
      if (allow) more.push_back("--allow-missing");
      const RunResult r = Render(dir_ / "proj/scene.json", more);
      EXPECT_EQ(r.exitCode, allow ? 0 : 1) << r.err;
      for (const std::string& part : c.said) EXPECT_GE(CountLines(r.err, part), 1) << part << "\n" << r.err;
      // Each problem once, however many frames met it.
      std::vector<std::string> lines = Lines(r.err);
      std::sort(lines.begin(), lines.end());
      EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end()) << r.err;
      EXPECT_EQ(CountLines(r.err, "node \"Oak01\""), 0) << "the oak shows: " << r.err;
      EXPECT_EQ(CountLines(r.err, "node \"Ground\""), 0) << "a message is the figure's, not the ground's: " << r.err;
      EXPECT_NE(r.err.find(" reported\n"), std::string::npos) << "the summary counts them: " << r.err;
      // The frames are written all the same.
      EXPECT_TRUE(fs::is_regular_file(out + "/f0002.png"));
    }
  }
}

}  // namespace
