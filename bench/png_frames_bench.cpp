// Writing rendered frames as PNG files: real frames of the demo's scene
// (five figures of the sample subjects, a ground, a sun that casts shadows,
// the orbiting camera) rendered by `minihost render` at 1280 x 720 in one
// process, read back, and written again here one file an iteration.
//
//   BM_WritePngFrame     the project's writer (WritePngFile, RGB, as a
//               render writes an opaque frame): "bytes" = the mean file
//               size, "size_ratio" = bytes / the bytes of libpng's default
//               settings (goal: at most 1.3), "share" = the writer's
//               processor time per frame / the processor time minihost
//               spent per frame of the same render, its own PNG writes
//               included (goal: at most 0.10)
//   BM_LibpngDefaults    the same frames through libpng with its default
//               filter choice and compression level, RGBA with alpha 255:
//               the files renders wrote before
//
// The scene is made once by `minihost demo` in a temporary folder;
// OVL_BENCH_FRAMES changes the number of frames rendered (12).
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_commands.h"
#include "png_codec.h"

namespace fs = std::filesystem;

namespace {

const std::string kMinihost = std::string(OVL_BIN_DIR) + "/minihost";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

int Frames() {
  const char* env = std::getenv("OVL_BENCH_FRAMES");
  const int n = env != nullptr ? std::atoi(env) : 12;
  return n > 0 ? n : 12;
}

using benchcommands::Quote;
using benchcommands::Run;

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The rendered frames as RGB, and the processor time minihost spent on each.
struct RenderedFrames {
  fs::path dir;
  std::vector<std::vector<std::uint8_t>> rgb;
  double renderCpuPerFrame = 0;
  std::string error;

  RenderedFrames() {
    std::string pattern = (fs::temp_directory_path() / "ovl_png_frames_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      error = "no temporary folder";
      return;
    }
    dir = pattern;
    const std::string home = Quote((dir / "home").string());
    if (Run(Quote(kMinihost) + " --home " + home + " demo -o " + Quote((dir / "demo").string()) + " >/dev/null 2>&1") !=
        0) {
      error = "minihost demo failed";
      return;
    }
    fs::create_directories(dir / "frames");
    const int frames = Frames();
    const double before = ChildrenCpuSeconds();
    const std::string render = Quote(kMinihost) + " --home " + home + " render " +
                               Quote((dir / "demo/scene.json").string()) + " --size " + std::to_string(kWidth) + "x" +
                               std::to_string(kHeight) + " --frames 0-" + std::to_string(frames - 1) +
                               " --jobs 1 -o " + Quote((dir / "frames/f.png").string()) + " >/dev/null 2>&1";
    if (Run(render) != 0) {
      error = "minihost render failed";
      return;
    }
    renderCpuPerFrame = (ChildrenCpuSeconds() - before) / frames;
    for (int k = 0; k < frames; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "f%04d.png", k);
      PngImage image;
      if (!ReadPngFile((dir / "frames" / name).c_str(), &image, &error)) return;
      std::vector<std::uint8_t> rgb;
      rgb.reserve(image.rgba.size() / 4 * 3);
      for (std::size_t i = 0; i < image.rgba.size(); i += 4) rgb.insert(rgb.end(), &image.rgba[i], &image.rgba[i] + 3);
      this->rgb.push_back(std::move(rgb));
    }
  }
  ~RenderedFrames() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const RenderedFrames& Rendered() {
  static const RenderedFrames frames;
  return frames;
}

void ToMemory(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}
void NoFlush(png_structp) {}

// libpng with its defaults, RGBA with alpha 255, into memory; its size.
std::size_t LibpngDefaults(const std::vector<std::uint8_t>& rgb) {
  std::vector<std::uint8_t> rgba(rgb.size() / 3 * 4);
  for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
    for (int c = 0; c < 3; ++c) rgba[4 * p + c] = rgb[3 * p + c];
    rgba[4 * p + 3] = 255;
  }
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, &out, ToMemory, NoFlush);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * kWidth * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

// Each frame's size with libpng's defaults, found once.
const std::vector<double>& DefaultBytes() {
  static const std::vector<double> bytes = [] {
    std::vector<double> out;
    for (const auto& rgb : Rendered().rgb) out.push_back(static_cast<double>(LibpngDefaults(rgb)));
    return out;
  }();
  return bytes;
}

bool Ready(benchmark::State& state) {
  const RenderedFrames& r = Rendered();
  if (!r.error.empty() || r.rgb.empty()) {
    state.SkipWithError(r.error.empty() ? "no frames" : r.error.c_str());
    return false;
  }
  return true;
}

void BM_WritePngFrame(benchmark::State& state) {
  if (!Ready(state)) return;
  const RenderedFrames& r = Rendered();
  const std::string path = (r.dir / "written.png").string();
  std::size_t k = 0;
  double bytes = 0, defaults = 0;
  std::string error;
  for (auto _ : state) {
    const std::size_t frame = k++ % r.rgb.size();
    const auto& rgb = r.rgb[frame];
    if (!WritePngFile(path.c_str(), rgb.data(), kWidth, kHeight, 3, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.PauseTiming();
    bytes += static_cast<double>(fs::file_size(path));
    defaults += DefaultBytes()[frame];
    state.ResumeTiming();
  }
  const double mean = bytes / static_cast<double>(state.iterations());
  state.counters["bytes"] = mean;
  state.counters["size_ratio"] = bytes / defaults;
  state.counters["render_cpu_s"] = r.renderCpuPerFrame;
  state.SetItemsProcessed(state.iterations());
  // The share needs the time per frame, which the counters get at the end.
  state.counters["share"] = benchmark::Counter(static_cast<double>(state.iterations()) * r.renderCpuPerFrame,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WritePngFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LibpngDefaults(benchmark::State& state) {
  if (!Ready(state)) return;
  const RenderedFrames& r = Rendered();
  std::size_t k = 0;
  double bytes = 0;
  for (auto _ : state) bytes += static_cast<double>(LibpngDefaults(r.rgb[k++ % r.rgb.size()]));
  state.counters["bytes"] = bytes / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibpngDefaults)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
