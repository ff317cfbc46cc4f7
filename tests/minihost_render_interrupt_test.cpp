// A render stopped with Ctrl-C ends as a render does: every object gets its
// render end (in every worker process of a render that has them), so no
// proxy file is left and the maps name their OVL files again; the frames
// written before stay, and a video is not written. A render killed outright
// leaves its proxies, and a later render clears them away, touching nothing
// else. And a small rendered frame of a figure scene stays as it was (a
// golden picture, with a tolerance).
#include <gtest/gtest.h>

#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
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

  // Starts minihost with |args|, its temporary folder (TMPDIR) the test's
  // "tmp" and its standard error in |err|; 0 when it cannot be started.
  pid_t Start(const std::vector<std::string>& arguments, const std::string& err) {
    std::vector<std::string> env = {"TMPDIR=" + (dir_ / "tmp")};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.push_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {kMinihost, "--home", dir_ / "home"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, kMinihost.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? pid : 0;
  }

  // Waits up to a minute for |path| to exist; false when it does not.
  static bool WaitFor(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fs::exists(path);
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
  struct Case {
    const char* label;
    std::vector<std::string> more;
    bool video;
  };
  for (const Case& c : {Case{"one process", {"--jobs", "1"}, false}, Case{"three workers", {"--jobs", "3"}, false},
                        Case{"a video from three workers", {"--jobs", "3", "-o", dir_ / "frames/v.mp4"}, true}}) {
    SCOPED_TRACE(c.label);
    for (const auto& e : fs::directory_iterator(dir_ / "frames")) fs::remove(e.path());
    std::vector<std::string> args = {"render", dir_ / "saved.json"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const pid_t pid = Start(args, dir_ / "render.err");
    ASSERT_NE(pid, 0);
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
    } else {
      // The frames handed to the writer thread were finished before the
      // render ended: every file is a whole PNG, none is left half-written
      // beside them.
      for (const auto& e : fs::directory_iterator(dir_ / "frames")) {
        PngImage frame;
        std::string error;
        EXPECT_EQ(e.path().extension(), ".png") << e.path();
        EXPECT_TRUE(ReadPngFile(e.path().c_str(), &frame, &error)) << error;
      }
    }
  }
  EXPECT_EQ(ReadText(dir_ / "saved.json"), saved) << "the saved scene is untouched";
}

// Every file below |root| with its content, by its path relative to |root|;
// a folder as its path followed by the separator. The session folders that
// minihost makes for its host directory are not the proxies' business and
// are left out.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = e.path().lexically_relative(root).string();
    if (name.rfind("minihost-session-", 0) == 0) continue;
    if (e.is_directory()) {
      out[name + "/"] = "";
    } else {
      out[name] = ReadText(e.path());
    }
  }
  return out;
}

// What |now| holds that |before| does not.
std::map<std::string, std::string> Added(const std::map<std::string, std::string>& now,
                                         const std::map<std::string, std::string>& before) {
  std::map<std::string, std::string> out;
  for (const auto& [name, content] : now) {
    if (before.count(name) == 0) out[name] = content;
  }
  return out;
}

// A render killed with SIGKILL gets no render end, so its proxies stay. They
// are in a folder that tells whose they were: the next render clears them
// away once their process has ended, and nothing else of the temporary
// folder: not a user's files named like proxies, not a folder of another
// form, not a user's file put in the killed render's folder, and never the
// proxies of a render still running (stopped here with SIGSTOP). Before,
// every killed render's proxies stayed in the temporary folder for good.
TEST_F(MinihostRenderInterrupt, AKilledRendersProxiesAreClearedByALaterRenderAndNothingElseIs) {
  WriteText(dir_ / "scene.json", FigureScene("frames/s.png", 0, 64).dump());
  const RunResult made = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json", "--save", dir_ / "saved.json"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string anna = dir_ / "maps/people_anna.ovl";
  const std::string ben = dir_ / "maps/people_ben.ovl";
  auto render = [&](const std::string& name, const char* frames) {
    // One process each: a render's own proxies are what this is about.
    return std::vector<std::string>{"render",   dir_ / "saved.json", "--jobs", "1", "--frames", frames, "--size",
                                    "160x120", "-o", dir_ / ("frames/" + name + ".png")};
  };
  const fs::path tmp = dir_ / "tmp";
  // The user's own: a file too large to be a proxy and one flat in the
  // temporary folder (as proxies once were), both named like proxies, and a
  // proxy-like file in a folder whose name is of another form.
  WriteText(tmp / "notes0180.ovl", std::string(300, 'n'));
  WriteText(tmp / "kept0005.ovl", anna);
  fs::create_directories(tmp / "ovl-proxies-mine");
  WriteText(tmp / "ovl-proxies-mine/kept0007.ovl", anna);
  const auto users = Tree(tmp);

  // Render A, killed once its first frames are out.
  const pid_t a = Start(render("a", "0-400"), dir_ / "a.err");
  ASSERT_NE(a, 0);
  ASSERT_TRUE(WaitFor(dir_ / "frames/a0002.png")) << ReadText(dir_ / "a.err");
  kill(a, SIGKILL);
  ASSERT_EQ(waitpid(a, nullptr, 0), a);
  const auto leftByA = Added(Tree(tmp), users);
  std::string folderA;
  int proxiesOfA = 0;
  for (const auto& [name, content] : leftByA) {
    if (name.back() == '/') {
      EXPECT_TRUE(folderA.empty()) << "one folder: " << name;
      folderA = name.substr(0, name.size() - 1);
      continue;
    }
    ++proxiesOfA;
    SCOPED_TRACE(name);
    EXPECT_NE(fs::path(name).parent_path(), "") << "a killed render's proxies are in a folder of its own";
    const std::string tail = name.size() > 8 ? name.substr(name.size() - 8) : "";
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    EXPECT_TRUE(tail.size() == 8 && (tail[0] == '0' || tail[0] == 'a') && digit(tail[1]) && digit(tail[2]) &&
                digit(tail[3]) && tail.substr(4) == ".ovl")
        << "named as proxies are";
    // One claimed at the moment of the kill may still be empty.
    EXPECT_TRUE(content == anna || content == ben || content.empty()) << content;
  }
  ASSERT_GT(proxiesOfA, 0) << "the killed render left its proxies";
  ASSERT_FALSE(folderA.empty()) << "a killed render's proxies are in a folder of its own";
  // Files a user put into that folder afterwards are not the render's.
  WriteText(tmp / folderA / "mine0180.ovl", std::string(300, 'm'));
  WriteText(tmp / folderA / "notes.txt", anna);

  // Render B, stopped (still running) with its proxies out.
  const auto beforeB = Tree(tmp);
  const pid_t b = Start(render("b", "0-400"), dir_ / "b.err");
  ASSERT_NE(b, 0);
  ASSERT_TRUE(WaitFor(dir_ / "frames/b0002.png")) << ReadText(dir_ / "b.err");
  kill(b, SIGSTOP);
  siginfo_t stopped{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(b), &stopped, WSTOPPED), 0);
  const auto ofB = Added(Tree(tmp), beforeB);
  ASSERT_GT(ofB.size(), 1u) << "a folder and its proxies";

  // Render C, to its end: A's proxies go, and nothing else does.
  pid_t c = Start(render("c", "0-1"), dir_ / "c.err");
  ASSERT_NE(c, 0);
  int status = 0;
  ASSERT_EQ(waitpid(c, &status, 0), c);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir_ / "c.err");
  auto expected = users;
  expected[folderA + "/"] = "";
  expected[folderA + "/mine0180.ovl"] = std::string(300, 'm');
  expected[folderA + "/notes.txt"] = anna;
  for (const auto& [name, content] : ofB) expected[name] = content;
  EXPECT_EQ(Tree(tmp), expected) << "only the killed render's proxies are gone";

  // The user takes their files back, and B is killed: render D clears away
  // both folders, and its own is gone at its end.
  fs::remove(tmp / folderA / "mine0180.ovl");
  fs::remove(tmp / folderA / "notes.txt");
  kill(b, SIGKILL);
  ASSERT_EQ(waitpid(b, nullptr, 0), b);
  const pid_t d = Start(render("d", "0-1"), dir_ / "d.err");
  ASSERT_NE(d, 0);
  ASSERT_EQ(waitpid(d, &status, 0), d);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir_ / "d.err");
  EXPECT_EQ(Tree(tmp), users) << "the user's files are all that is left";
}

// The golden frames: frame 0 of a small figure scene with one sample a pixel
// (the frame as it was before frames were anti-aliased) and with the
// default 2 x 2, made by this program and checked by eye (two figures on a
// ground under a sun, cut out, not mirrored, with their shadows; smooth
// edges in the second). A render that differs by more than a few levels in
// more than a few pixels fails.
TEST_F(MinihostRenderInterrupt, ASmallFigureFrameStaysAsItWas) {
  for (const auto& [samples, name] : {std::pair{1, "figure_frame.png"}, std::pair{2, "figure_frame_2x2.png"}}) {
    SCOPED_TRACE(name);
    json scene = FigureScene("frames/golden.png", 0, 160);
    scene["render"]["samples"] = samples;
    WriteText(dir_ / "scene.json", scene.dump());
    const RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "scene.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    PngImage now, golden;
    std::string error;
    ASSERT_TRUE(ReadPngFile((dir_ / "frames/golden.png").c_str(), &now, &error)) << error;
    const std::string goldenPath = std::string(OVL_TESTDATA_DIR) + "/golden/" + name;
    if (std::getenv("OVL_UPDATE_GOLDEN") != nullptr) fs::copy_file(dir_ / "frames/golden.png", goldenPath, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(ReadPngFile(goldenPath.c_str(), &golden, &error)) << error;
    ASSERT_EQ(now.width, golden.width);
    ASSERT_EQ(now.height, golden.height);
    int off = 0;
    for (std::size_t i = 0; i < now.rgba.size(); ++i) off += std::abs(now.rgba[i] - golden.rgba[i]) > 6;
    EXPECT_LE(off, 20) << "channels that differ by more than 6 levels";
  }
}

}  // namespace
