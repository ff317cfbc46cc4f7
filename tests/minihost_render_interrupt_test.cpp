// A render stopped with Ctrl-C ends as a render does: every object gets its
// render end (in every worker process of a render that has them), so no
// proxy file is left and the maps name their OVL files again; the frames
// written before stay, and a video is not written. And a small rendered
// frame of a figure scene stays as it was (a golden picture, with a
// tolerance).
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "minihost_test_support.h"
#include "png_codec.h"

extern char** environ;

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

json FigureScene(const std::string& output, int lastFrame, int size) {
  return {{"mapPaths", {"maps"}},
          {"objects", {{{"type", "plane"}, {"name", "Ground"}, {"size", {20, 20}}, {"color", {0.5, 0.55, 0.45}}}}},
          {"figures",
           {{{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {-0.8, 0, 0}}, {"towards", {-0.8, -1, 0}}},
            {{"content", {{"category", "People"}, {"entry", "Ben"}}}, {"at", {0.8, 0.5, 0}}, {"towards", {2, 0, 0}}}}},
          {"cameras",
           {{{"name", "Cam"},
             {"position", {0, -7, 1.6}},
             {"target", {0, 0, 0.9}},
             {"keys",
              {{{"frame", 0}, {"position", {0, -7, 1.6}}, {"target", {0, 0, 0.9}}},
               {{"frame", std::max(1, lastFrame)}, {"position", {7, 0, 1.6}}, {"target", {0, 0, 0.9}}}}}}}},
          {"lights", {{{"name", "Sun"}, {"type", "directional"}, {"direction", {0.6, 0.4, -0.7}}, {"shadows", true}}}},
          {"render", {{"camera", "Cam"}, {"size", {size, size * 3 / 4}}, {"frames", {0, lastFrame}}, {"output", output}, {"background", {0.6, 0.7, 0.9}}}}};
}

class MinihostRenderInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = RunProgram(dir_, BinPath("ovlpack"), {"sample", "-o", dir_ / "maps", "--angles", "72", "--size", "64x128"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "frames");
  }
  TempDir dir_;
};

TEST_F(MinihostRenderInterrupt, CtrlCEndsTheRenderWithNoProxyLeftAndTheMapsOnTheirFiles) {
  WriteText(dir_ / "scene.json", FigureScene("frames/f.png", 400, 320).dump());
  RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json", "--save", dir_ / "saved.json"});
  // The run renders too; what matters here is the saved scene.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string saved = ReadText(dir_ / "saved.json");
  EXPECT_NE(saved.find((dir_ / "maps/people_anna.ovl")), std::string::npos) << "the maps name the OVL files";
  for (const auto& e : fs::directory_iterator(dir_ / "frames")) fs::remove(e.path());

  // The render again, stopped once its first frames are out: in this
  // process, in worker processes (each ends its own render), and into a
  // video, which is then not written at all.
  const std::string tmp = "TMPDIR=" + (dir_ / "tmp");
  std::vector<std::string> env = {tmp};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  struct Case {
    const char* label;
    std::vector<std::string> more;
    bool video;
  };
  for (const Case& c : {Case{"one process", {"--jobs", "1"}, false}, Case{"three workers", {"--jobs", "3"}, false},
                        Case{"a video from three workers", {"--jobs", "3", "-o", dir_ / "frames/v.mp4"}, true}}) {
    SCOPED_TRACE(c.label);
    for (const auto& e : fs::directory_iterator(dir_ / "frames")) fs::remove(e.path());
    std::vector<std::string> args = {kMinihost, "--home", dir_ / "home", "render", dir_ / "saved.json"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "render.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kMinihost.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A video's frames are not files: its first progress line tells that a
    // tenth of them is done.
    const auto started = [&] {
      return c.video ? ReadText(dir_ / "render.err").find("rendering: ") != std::string::npos
                     : fs::exists(dir_ / "frames/f0002.png");
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!started() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(started()) << "the render started";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by itself, not by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadText(dir_ / "render.err").find("interrupted"), std::string::npos) << ReadText(dir_ / "render.err");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "no proxy file is left";
    EXPECT_FALSE(fs::exists(dir_ / "frames/f0400.png")) << "it stopped early";
    if (c.video) {
      EXPECT_TRUE(fs::is_empty(dir_ / "frames")) << "no video, whole or in part";
    }
  }
  EXPECT_EQ(ReadText(dir_ / "saved.json"), saved) << "the saved scene is untouched";
}

// The golden frame: frame 0 of a small figure scene, made by this program and
// checked by eye (two figures on a ground under a sun, cut out, not
// mirrored, with their shadows). A render that differs by more than a few
// levels in more than a few pixels fails.
TEST_F(MinihostRenderInterrupt, ASmallFigureFrameStaysAsItWas) {
  WriteText(dir_ / "scene.json", FigureScene("frames/golden.png", 0, 160).dump());
  const RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  PngImage now, golden;
  std::string error;
  ASSERT_TRUE(ReadPngFile((dir_ / "frames/golden.png").c_str(), &now, &error)) << error;
  const std::string goldenPath = std::string(OVL_TESTDATA_DIR) + "/golden/figure_frame.png";
  if (std::getenv("OVL_UPDATE_GOLDEN") != nullptr) fs::copy_file(dir_ / "frames/golden.png", goldenPath, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(ReadPngFile(goldenPath.c_str(), &golden, &error)) << error;
  ASSERT_EQ(now.width, golden.width);
  ASSERT_EQ(now.height, golden.height);
  int off = 0;
  for (std::size_t i = 0; i < now.rgba.size(); ++i) off += std::abs(now.rgba[i] - golden.rgba[i]) > 6;
  EXPECT_LE(off, 20) << "channels that differ by more than 6 levels";
}

}  // namespace
