// A whole animation rendered by minihost in worker processes: the demo's
// scene (five figures of the sample subjects, a ground, a bench, a sun that
// casts shadows, a camera orbiting them) at 1280 x 720, 72 frames, written
// as PNG frames, with --jobs 1, 2, 4 and 8 on the same machine in one run.
//
//   BM_RenderJobs/jobs:N   the wall time of `minihost render` (process start
//               to exit, modules, content and every frame included);
//               "speedup" = time with --jobs 1 / time with --jobs N (goal:
//               at least 0.7 N up to the number of cores), "cores" = the
//               processors this process may use, "cpu" = the processor
//               seconds minihost and its workers used, "busy" = cpu / wall
//               time (a render in one process already draws each frame
//               with several threads, so --jobs 1 keeps more than one
//               processor busy)
//
// The scene is made once by `minihost demo` (its samples, script and saved
// scene) in a temporary folder; OVL_BENCH_FRAMES changes the frame count.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_commands.h"

namespace fs = std::filesystem;

namespace {

const std::string kMinihost = std::string(OVL_BIN_DIR) + "/minihost";

int Frames() {
  const char* env = std::getenv("OVL_BENCH_FRAMES");
  const int n = env != nullptr ? std::atoi(env) : 72;
  return n > 0 ? n : 72;
}

int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

using benchcommands::Quote;
using benchcommands::Run;

// The demo's folder, made on first use; empty when it cannot be made.
const fs::path& DemoFolder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/ovl_render_jobs_bench_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return fs::path();
    const fs::path dir = pattern;
    const std::string command = Quote(kMinihost) + " --home " + Quote((dir / "home").string()) + " demo -o " +
                                Quote((dir / "demo").string()) + " >/dev/null 2>" + Quote((dir / "demo.err").string());
    if (Run(command) != 0) return fs::path();
    return dir;
  }();
  return folder;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    if (!DemoFolder().empty()) fs::remove_all(DemoFolder(), ec);
  }
} gCleanup;

std::map<int, double>& Seconds() {
  static std::map<int, double> seconds;
  return seconds;
}

void BM_RenderJobs(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  const fs::path dir = DemoFolder();
  if (dir.empty()) {
    state.SkipWithError("minihost demo failed");
    return;
  }
  const fs::path out = dir / ("frames" + std::to_string(jobs));
  const int frames = Frames();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    const std::string command = Quote(kMinihost) + " --home " + Quote((dir / "home").string()) + " render " +
                                Quote((dir / "demo/scene.json").string()) + " --size 1280x720 --frames 0-" +
                                std::to_string(frames - 1) + " --jobs " + std::to_string(jobs) + " -o " +
                                Quote((out / "f.png").string()) + " 2>" + Quote((dir / "render.err").string());
    rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    const int status = Run(command);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_CHILDREN, &after);
    const auto cpuSeconds = [](const rusage& u) {
      return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    cpu += cpuSeconds(after) - cpuSeconds(before);
    state.SetIterationTime(seconds);
    total += seconds;
    if (status != 0) {
      state.SkipWithError("minihost render failed (see render.err)");
      return;
    }
  }
  const double mean = total / static_cast<double>(state.iterations());
  Seconds()[jobs] = mean;
  state.counters["cores"] = Cores();
  state.counters["frames"] = frames;
  state.counters["fps"] = frames / mean;
  state.counters["cpu"] = cpu / static_cast<double>(state.iterations());
  state.counters["busy"] = cpu / total;
  if (Seconds().count(1) != 0) {
    state.counters["speedup"] = Seconds()[1] / mean;
    state.counters["goal"] = 0.7 * std::min(jobs, Cores());
  }
  std::error_code ec;
  fs::remove_all(out, ec);
}

BENCHMARK(BM_RenderJobs)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
