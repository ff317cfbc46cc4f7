// The JPEG bridge against a bare libjpeg loop over the same 1024 x 1024
// datastream and settings. The *_Ratio cases run the two alternately in the
// same iteration and report bridge time / bare time as the counter "ratio"
// (goal: at most 1.05).
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_baseline.h"
#include "jpeg_bridge.h"

namespace {

// Both sides of each comparison take their picture size from here; at three bytes a pixel one
// picture is 1024 * 1024 * 3 = 3,145,728 bytes.
constexpr int kSize = 1024;
constexpr int kQuality = 75;

using Bytes = std::vector<std::uint8_t>;

const Bytes& SourcePixels() {
  // Built on the first call and reused after that, so later iterations pay for the codec alone.
  static const Bytes pixels = benchbaseline::GradientsWithNoise(kSize);
  return pixels;
}

// The bare encoder with the bridge's settings.
void BareEncode(const Bytes& pixels, std::FILE* out) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler's error_exit ends the process, so the calls below need no result checks.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = kSize;
  cinfo.image_height = kSize;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Reads in_color_space, so that must be set first; it also resets the coding parameters, so
  // optimize_coding and the quality must come after it.
  jpeg_set_defaults(&cinfo);
  // Optimised Huffman tables need an extra pass over the whole image, so this setting changes the
  // time as well as the file size.
  cinfo.optimize_coding = TRUE;
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_default_colorspace(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, though the encoder only reads the row. Row 2, for example,
    // starts at byte 2 * 1024 * 3 = 6144.
    JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * kSize * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

using benchbaseline::BareDecode;

// The datastream every decode case reads, in a temporary file.
std::FILE* DatastreamFile() {
  // Encoded once and kept open for the rest of the process; callers share this handle and must not
  // close it.
  static std::FILE* file = [] {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) std::abort();
    BareEncode(SourcePixels(), f);
    std::fflush(f);
    return f;
  }();
  // The previous decode left the position past the start, so every call goes back to the first
  // byte.
  std::rewind(file);
  return file;
}

void BridgeDecode(std::FILE* in, Bytes& out) {
  CodecJob job{};
  job.inputFile = in;
  job.width = kSize;
  job.height = kSize;
  job.components = 3;
  // Only the pointer is handed over, so |out| must already have room for the whole picture.
  job.pixels = out.data();
  job.progressMessage = kProgressMessage;
  DecodeJpeg(&job);
  // Stops the run, so that a failed decode is never timed as a fast one.
  if (job.failed != 0) std::abort();
}

void BridgeEncode(const Bytes& pixels, std::FILE* out) {
  CodecJob job{};
  // The cast is needed because BridgeDecode uses the same field as its output.
  job.pixels = const_cast<std::uint8_t*>(pixels.data());
  job.width = kSize;
  job.height = kSize;
  job.outputFile = out;
  job.quality = kQuality;
  job.progressMessage = kProgressMessage;
  EncodeJpeg(&job);
  if (job.failed != 0) std::abort();
}

void BM_DecodeBare(benchmark::State& state) {
  Bytes out(static_cast<std::size_t>(kSize) * kSize * 3 + benchbaseline::kBareDecodeSlack);
  for (auto _ : state) {
    BareDecode(DatastreamFile(), out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_DecodeBridge(benchmark::State& state) {
  Bytes out(static_cast<std::size_t>(kSize) * kSize * 3);
  for (auto _ : state) {
    BridgeDecode(DatastreamFile(), out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_EncodeBare(benchmark::State& state) {
  std::FILE* out = std::tmpfile();
  for (auto _ : state) {
    // Each iteration overwrites the same file instead of making it longer.
    std::rewind(out);
    BareEncode(SourcePixels(), out);
  }
  std::fclose(out);
}

void BM_EncodeBridge(benchmark::State& state) {
  std::FILE* out = std::tmpfile();
  for (auto _ : state) {
    std::rewind(out);
    BridgeEncode(SourcePixels(), out);
  }
  std::fclose(out);
}

using Clock = std::chrono::steady_clock;

// Runs |bridge| and |bare| alternately, the order swapped every iteration,
// and reports the ratio of their summed times.
template <typename Bridge, typename Bare>
void RunRatio(benchmark::State& state, Bridge bridge, Bare bare) {
  Clock::duration bridgeTime{}, bareTime{};
  bool bridgeFirst = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      // With bridgeFirst true, pass 0 runs the bridge and pass 1 the bare codec; with it false,
      // pass 0 runs the bare codec and pass 1 the bridge. Each side runs exactly once an
      // iteration.
      const bool runBridge = (pass == 0) == bridgeFirst;
      const auto start = Clock::now();
      if (runBridge) bridge(); else bare();
      (runBridge ? bridgeTime : bareTime) += Clock::now() - start;
    }
    // Swapping spreads any gain from going second, such as warm caches, over both sides.
    bridgeFirst = !bridgeFirst;
  }
  // A ratio of sums, not a mean of ratios: 210 ms against 200 ms gives 1.05. The time the
  // benchmark itself reports covers both sides together.
  state.counters["ratio"] =
      static_cast<double>(bridgeTime.count()) / static_cast<double>(bareTime.count());
}

void BM_DecodeRatio(benchmark::State& state) {
  Bytes out(static_cast<std::size_t>(kSize) * kSize * 3);
  // Only the bare decoder's buffer gets the extra slack; the bridge's is exactly one picture.
  Bytes bare(out.size() + benchbaseline::kBareDecodeSlack);
  RunRatio(
      state, [&] { BridgeDecode(DatastreamFile(), out); },
      [&] { BareDecode(DatastreamFile(), bare); });
}

void BM_EncodeRatio(benchmark::State& state) {
  std::FILE* out = std::tmpfile();
  // Both sides rewind inside their timed part, so that cost falls on each alike.
  RunRatio(
      state, [&] { std::rewind(out); BridgeEncode(SourcePixels(), out); },
      [&] { std::rewind(out); BareEncode(SourcePixels(), out); });
  std::fclose(out);
}

}  // namespace

BENCHMARK(BM_DecodeBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBridge)->Unit(benchmark::kMillisecond);
// The longer minimum time gathers more alternating pairs for the ratio.
BENCHMARK(BM_DecodeRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRatio)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
