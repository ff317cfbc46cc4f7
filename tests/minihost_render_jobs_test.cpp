// minihost render in worker processes: the frames, the contact sheet and a
// video's frames are those of one process, also for a shard split further;
// the workers' problems reach the report and the exit code; by default as
// many workers as the processors the process may use, at most one a frame.
#include <gtest/gtest.h>
#include <sched.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "minihost_test_support.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

// Worked out once, before the tests run, and shared by them.
const std::string kMinihost = BinPath("minihost");

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". The tests use it to tell a message given once from one repeated by several
// workers.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// gtest builds a new fixture for each test, so each gets its own folder, sample maps and saved
// scene. That is why one test may delete a map file without disturbing the others.
class MinihostRenderJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult r = RunProgram(dir_, BinPath("ovlpack"), {"sample", "-o", dir_ / "maps", "--angles", "36", "--size", "32x64"});
    // A fatal failure here keeps the test body from running, so no test renders with half a
    // set-up.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Three figures, a sun with shadows and a camera that turns over frames
    // 0 to 6: every frame shows other images of the subjects.
    const json script = {
        {"mapPaths", {"maps"}},
        {"objects", {{{"type", "plane"}, {"name", "Ground"}, {"size", {20, 20}}, {"color", {0.5, 0.55, 0.45}}}}},
        {"figures",
         {{{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {-1, 0, 0}}, {"towards", {-1, -1, 0}}},
          {{"content", {{"category", "People"}, {"entry", "Ben"}}}, {"at", {0.5, 0.6, 0}}, {"towards", {2, 0, 0}}},
          {{"content", {{"category", "Trees"}, {"entry", "Oak"}}}, {"at", {1.2, -0.5, 0}}, {"towards", {1, -1, 0}}}}},
        {"cameras",
         {{{"name", "Cam"},
           {"position", {0, -7, 1.6}},
           {"target", {0, 0, 0.9}},
           {"keys",
            {{{"frame", 0}, {"position", {0, -7, 1.6}}, {"target", {0, 0, 0.9}}},
             {{"frame", 6}, {"position", {7, 0, 1.6}}, {"target", {0, 0, 0.9}}}}}}}},
        {"lights", {{{"name", "Sun"}, {"type", "directional"}, {"direction", {0.6, 0.4, -0.7}}, {"shadows", true}}}},
        {"render", {{"camera", "Cam"}, {"size", {80, 60}}, {"frames", {0, 6}}, {"output", "f.png"}, {"background", {0.6, 0.7, 0.9}}}}};
    WriteText(dir_ / "scene.json", script.dump());
    // The script is run once to get the saved scene, which the renders below then read. Changes
    // made to the maps afterwards are therefore met by the render, not by this run.
    r = RunProgram(dir_, kMinihost, {"--home", home_, "run", dir_ / "scene.json", "--save", saved_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // The folder is made here but not passed on: the caller names it again in its own -o and --sheet
  // paths. The extra arguments come after the saved scene's path.
  RunResult Render(const std::string& folder, const std::vector<std::string>& more) {
    fs::create_directories(dir_ / folder);
    std::vector<std::string> args = {"--home", home_, "render", saved_};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(dir_, kMinihost, args);
  }

  // Must stay the first member: members are initialised in the order they are declared, and the
  // two paths below are built from it.
  TempDir dir_;
  const std::string home_ = dir_ / "home";
  const std::string saved_ = dir_ / "saved.json";
};

TEST_F(MinihostRenderJobs, WorkersWriteTheFramesAndTheSheetOfOneProcess) {
  // This single-process render is the reference that the cases below are compared with, so it has
  // to come first.
  RunResult r = Render("one", {"--jobs", "1", "-o", dir_ / "one/f.png", "--sheet", dir_ / "one/sheet.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("worker processes"), std::string::npos) << "one process: " << r.err;
  r = Render("one", {"--jobs", "1", "-o", dir_ / "one/f.jpg"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> frames = Listing(dir_ / "one");
  // Seven PNG frames, seven JPEG frames and the sheet: 7 + 7 + 1 = 15.
  ASSERT_EQ(frames.size(), 15u);
  struct Case {
    const char* folder;
    std::vector<std::string> more;
    std::vector<int> frames;  // the frames it writes
  };
  const std::vector<Case> cases = {
      {"two", {"--jobs", "2"}, {0, 1, 2, 3, 4, 5, 6}},
      {"seven", {"--jobs", "7"}, {0, 1, 2, 3, 4, 5, 6}},
      // More jobs than frames: one a frame.
      {"many", {"--jobs", "64"}, {0, 1, 2, 3, 4, 5, 6}},
      // The second of two shards (frames 1, 3, 5) split further.
      {"shard", {"--jobs", "2", "--shard", "2/2"}, {1, 3, 5}},
      {"range", {"--jobs", "3", "--frames", "2-6"}, {2, 3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string out = dir_ / c.folder;
    std::vector<std::string> more = c.more;
    // The sheet is asked for with the PNG render alone, so the JPEG render below adds nothing but
    // its frames to the folder.
    more.insert(more.end(), {"-o", out + "/f.png", "--sheet", out + "/sheet.png"});
    r = Render(c.folder, more);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("rendered " + std::to_string(c.frames.size()) + " frames"), std::string::npos) << r.err;
    more = c.more;
    more.insert(more.end(), {"-o", out + "/f.jpg"});
    r = Render(c.folder, more);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int f : c.frames) {
      for (const char* ext : {".png", ".jpg"}) {
        // One digit after "f000" is enough because the scene ends at frame 6: frame 3 gives
        // f0003.png.
        const std::string name = "f000" + std::to_string(f) + ext;
        // The files are compared byte for byte, so the encoders' output has to be the same in a
        // worker as well, not just the picture.
        EXPECT_EQ(ReadText(out + "/" + name), ReadText(dir_ / ("one/" + name))) << name;
      }
    }
    // Two files a frame and one sheet: the shard case with frames 1, 3 and 5 must hold 3 * 2 + 1 =
    // 7 files. A temporary file left by a worker would break the count.
    EXPECT_EQ(Listing(out).size(), c.frames.size() * 2 + 1) << "the frames and the sheet, nothing else";
  }
  // These two cases render the same seven frames as the reference, so their sheets can be compared
  // with its sheet.
  EXPECT_EQ(ReadText(dir_ / "two/sheet.png"), ReadText(dir_ / "one/sheet.png"));
  EXPECT_EQ(ReadText(dir_ / "many/sheet.png"), ReadText(dir_ / "one/sheet.png"));
}

// The report's lines ("minihost: render: ..."), sorted.
std::vector<std::string> ReportLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1 and
    // the loop ends.
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    // rfind with position 0 can match at the start alone, which makes this a prefix test. Progress
    // lines without the prefix are left out.
    if (line.rfind("minihost: ", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  // Workers may report in any order, so the lines are sorted before two reports are compared.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(MinihostRenderJobs, AWorkersProblemsReachTheReportAndTheExitCode) {
  // The scene was saved while this file existed, so it still refers to Ben and the render is what
  // meets the missing file.
  fs::remove(dir_ / "maps/people_ben.ovl");
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    std::vector<std::string> more = {"-o", dir_ / "missing/f.png"};
    if (allow) more.push_back("--allow-missing");
    // The number of jobs has to stay the last argument, because it is replaced through more.back()
    // below for the second render.
    more.insert(more.end(), {"--jobs", "1"});
    const RunResult one = Render("missing", more);
    EXPECT_EQ(one.exitCode, allow ? 0 : 1) << one.err;
    more.back() = "3";
    const RunResult r = Render("missing", more);
    EXPECT_EQ(r.exitCode, allow ? 0 : 1) << r.err;
    EXPECT_NE(r.err.find("rendering 7 frames in 3 worker processes"), std::string::npos) << r.err;
    // Every worker met the missing file; the report tells what one process
    // tells, each problem once, with the message box the plug-in showed.
    EXPECT_EQ(ReportLines(r.err), ReportLines(one.err)) << r.err;
    EXPECT_EQ(CountOf(r.err, "'" + (dir_ / "maps/people_ben.ovl") + "': cannot open file"), 1) << r.err;
    EXPECT_EQ(CountOf(r.err, "message box \"ambrel: FILE MISSING!\""), 1) << r.err;
    EXPECT_NE(r.err.find("rendered 7 frames"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 problems reported"), std::string::npos) << r.err;
    // Both sides are truth values: the phrase must be there when missing files are not allowed,
    // and must be absent when they are.
    EXPECT_EQ(r.err.find("the render failed") != std::string::npos, !allow) << r.err;
    EXPECT_EQ(Listing(dir_ / "missing").size(), 7u) << "the frames are written all the same";
  }
}

TEST_F(MinihostRenderJobs, AWorkerThatFailsStopsTheRenderWithItsReason) {
  // Files of more than 64 KiB cannot be written: the large frames of this
  // render fail in the worker that writes them.
  fs::create_directories(dir_ / "full");
  // An ignored signal stays ignored across exec, so a write past the limit returns an error
  // instead of killing the worker. With exec the shell is replaced by the program, and the exit
  // code seen below is the program's own.
  std::string command = "trap '' XFSZ; ulimit -f 64; exec " + ShellQuote(kMinihost);
  for (const std::string& a : {std::string("--home"), home_, std::string("render"), saved_, std::string("--size"),
                               std::string("640x480"), std::string("--jobs"), std::string("3"), std::string("-o"),
                               dir_ / "full/f.png"})
    command += " " + ShellQuote(a);
  const RunResult r = RunProgram(dir_, "/bin/sh", {"-c", command});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // Several workers may run into the limit, yet a single frame line may reach the report.
  EXPECT_EQ(CountOf(r.err, "minihost: render: frame "), 1) << "the first failure is the render's: " << r.err;
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("rendered 7 frames"), std::string::npos) << "the others stopped: " << r.err;
  // An empty folder passes as well: how many frames were finished before the stop is left open,
  // but anything that is not a .png counts as a leftover.
  for (const auto& e : fs::directory_iterator(dir_ / "full"))
    EXPECT_EQ(e.path().extension(), ".png") << "no temporary file is left: " << e.path();
}

TEST_F(MinihostRenderJobs, AWorkerThatIsKilledFailsTheRenderAndTheOthersStop) {
  fs::create_directories(dir_ / "killed");
  const std::string err = dir_ / "killed.err";
  // Started by hand because the test needs the render's process id while it is still running, to
  // find its workers.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen(err.c_str(), "w", stderr);
    execl(kMinihost.c_str(), kMinihost.c_str(), "--home", home_.c_str(), "render", saved_.c_str(), "--frames", "0-6",
          "--size", "320x240", "--jobs", "2", "-o", (dir_ / "killed/f.png").c_str(), static_cast<char*>(nullptr));
    // Reached when execl fails. _exit leaves without running the exit handlers and buffers copied
    // from the test process.
    _exit(127);
  }
  // The workers are the render's children.
  std::vector<pid_t> workers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The list is read anew on each pass until two children show up. The deadline makes a render
  // that never starts its workers fail the test instead of hanging it.
  while (workers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    workers.clear();
    std::istringstream children(ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; children >> child;) workers.push_back(child);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(workers.size(), 2u) << "the workers started";
  // The first child listed is taken to be the first worker, as the message expected below names
  // worker 1/2.
  kill(workers[0], SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The render itself has to end by a normal exit, not by the signal that hit its worker.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string text = ReadText(err);
  EXPECT_NE(text.find("minihost: render: worker 1/2 was ended by signal 9"), std::string::npos) << text;
  // Signal 0 sends nothing and just asks whether the process exists. A worker that had ended
  // without being waited for would still exist and answer 0, so this also shows that the render
  // collected it.
  EXPECT_EQ(kill(workers[1], 0), -1) << "the other worker is gone too";
}

TEST_F(MinihostRenderJobs, ByDefaultAsManyWorkersAsTheProcessorsItMayUseAtMostOneAFrame) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  if (cpus.size() < 2) GTEST_SKIP() << "one processor";
  // The two processors come from the set this process may use, since it may be confined: with 4 to
  // 7 allowed the list is "4,5", where a fixed "0,1" would fail.
  const std::string two = std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
  std::vector<std::string> line = {"-c", two, kMinihost, "--home", home_, "render", saved_, "-o", dir_ / "d/f.png"};
  fs::create_directories(dir_ / "d");
  RunResult r = RunProgram(dir_, "/usr/bin/taskset", line);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("rendering 7 frames in 2 worker processes"), std::string::npos) << r.err;
  // The options are added to the same line, still bound to two processors: the smaller of 2
  // processors and 1 frame is 1, so no workers are announced.
  line.insert(line.end(), {"--frames", "3"});
  r = RunProgram(dir_, "/usr/bin/taskset", line);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("worker processes"), std::string::npos) << "one frame, one process: " << r.err;
}

}  // namespace
