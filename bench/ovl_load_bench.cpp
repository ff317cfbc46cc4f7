// The whole load request of ovl.bmi (the bitmap manager's Load of a plain
// OVL name: image information, then LoadImage, into host storage) against a
// bare libjpeg decode of the same 1024 x 1024 datastream from the same file.
// BM_LoadRatio runs both alternately and reports load time / bare time as
// "ratio" (goal: at most 1.15), for two pictures: synthetic gradients with a
// little noise (argument 0), and a photograph (argument 1: the project's test
// photograph tiled to the size), whose datastream costs more to decode, as
// the photographs of real content do.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ovltest/jpeg_encode.h"
#include "ovltest/ovl_builder.h"
#include "bench_baseline.h"
#include "bitmap.h"
#include "module_loader.h"
#include "ovl_writer.h"

namespace {

constexpr int kSize = 1024;

using Bytes = std::vector<std::uint8_t>;

// The project's test photograph (a binary PPM) repeated across a kSize x kSize
// picture; empty when the file cannot be read.
Bytes TiledPhotograph() {
  std::ifstream in(std::string(OVL_TESTDATA_DIR) + "/jpeg/testorig.ppm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
  Bytes photo(static_cast<std::size_t>(width) * height * 3);
  if (!in.read(reinterpret_cast<char*>(photo.data()), static_cast<std::streamsize>(photo.size()))) return {};
  Bytes tiled(static_cast<std::size_t>(kSize) * kSize * 3);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      for (int c = 0; c < 3; ++c)
        tiled[(static_cast<std::size_t>(y) * kSize + x) * 3 + c] =
            photo[(static_cast<std::size_t>(y % height) * width + x % width) * 3 + c];
  return tiled;
}

enum Picture { kGradients = 0, kPhotograph = 1 };

Bytes EncodeFrame(Picture picture) {
  const Bytes pixels = picture == kPhotograph ? TiledPhotograph() : benchbaseline::GradientsWithNoise(kSize);
  if (pixels.empty()) return {};
  return ovltest::Encode(pixels, kSize, kSize, 3, JCS_RGB, 75);
}

// The OVL file (image 180 of the colour set is the frame) and where its
// datastream lies; the module loaded once.
struct Fixture {
  std::string dir;
  std::string path;
  std::uint64_t datastreamOffset = 0;
  bool ok = false;

  explicit Fixture(Picture picture) {
    const Bytes frame = EncodeFrame(picture);
    if (frame.empty()) {
      std::fprintf(stderr, "cannot make the picture %d\n", static_cast<int>(picture));
      return;
    }
    char pattern[] = "/tmp/ovl_load_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    path = dir + "/frame.ovl";
    const OvlContent content = ovltest::ImageContent({frame});
    OvlLayout layout;
    std::string error;
    if (!WriteOvlFile(path.c_str(), content, true, &layout, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error.c_str());
      return;
    }
    datastreamOffset = layout.imageOffsets[0];
    static const bool moduleLoaded = [] {
      std::string why;
      if (TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/ovl.bmi", &why)) return true;
      std::fprintf(stderr, "cannot load ovl.bmi: %s\n", why.c_str());
      return false;
    }();
    if (!moduleLoaded) return;
    ok = true;
  }
  ~Fixture() {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
};

Fixture& TheFixture(Picture picture = kGradients) {
  static Fixture gradients(kGradients);
  if (picture == kGradients) return gradients;
  static Fixture photograph(kPhotograph);
  return photograph;
}

void BareDecode(const Fixture& f, Bytes& out) {
  std::FILE* in = std::fopen(f.path.c_str(), "rb");
  if (in == nullptr || std::fseek(in, static_cast<long>(f.datastreamOffset), SEEK_SET) != 0) std::abort();
  benchbaseline::BareDecode(in, out);
  std::fclose(in);
}

void LoadThroughManager(const Fixture& f) {
  BitmapInfo info;
  info.SetName(f.path.c_str());
  BMMRES status = 0;
  std::unique_ptr<Bitmap> map(TheManager->Load(&info, &status));
  if (!map || status != BMMRES_SUCCESS) std::abort();
  benchmark::DoNotOptimize(map.get());
}

void BM_BareDecode(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) return state.SkipWithError("no fixture");
  Bytes out(static_cast<std::size_t>(kSize) * kSize * 3 + benchbaseline::kBareDecodeSlack);
  for (auto _ : state) {
    BareDecode(f, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_LoadRequest(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) return state.SkipWithError("no fixture");
  for (auto _ : state) LoadThroughManager(f);
}

// The parts of the request that are not the decode, for the breakdown:
// the image-information step alone, and the host storage's own cost (create,
// allocate, store every row, delete) for an image of this size.
void BM_ImageInfoOnly(benchmark::State& state) {
  Fixture& f = TheFixture();
  if (!f.ok) return state.SkipWithError("no fixture");
  BitmapInfo info;
  info.SetName(f.path.c_str());
  for (auto _ : state) {
    if (TheManager->GetImageInfo(&info) != BMMRES_SUCCESS) std::abort();
  }
}

void BM_HostStorageOnly(benchmark::State& state) {
  BitmapInfo info;
  info.SetWidth(kSize);
  info.SetHeight(kSize);
  std::vector<BMM_Color_64> row(kSize);
  for (auto _ : state) {
    BitmapStorage* storage = BMMCreateStorage(TheManager, BMM_TRUE_32);
    if (storage == nullptr || storage->Allocate(&info, TheManager, BMM_OPEN_R) == 0) std::abort();
    for (int y = 0; y < kSize; ++y) storage->PutStorageRow(0, y, kSize, row.data());
    benchmark::DoNotOptimize(storage);
    storage->DeleteThis();
  }
}

using Clock = std::chrono::steady_clock;

void BM_LoadRatio(benchmark::State& state) {
  Fixture& f = TheFixture(static_cast<Picture>(state.range(0)));
  if (!f.ok) return state.SkipWithError("no fixture");
  Bytes out(static_cast<std::size_t>(kSize) * kSize * 3 + benchbaseline::kBareDecodeSlack);
  Clock::duration loadTime{}, bareTime{};
  bool loadFirst = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool load = (pass == 0) == loadFirst;
      const auto start = Clock::now();
      if (load) LoadThroughManager(f); else BareDecode(f, out);
      (load ? loadTime : bareTime) += Clock::now() - start;
    }
    loadFirst = !loadFirst;
  }
  state.counters["ratio"] = static_cast<double>(loadTime.count()) / static_cast<double>(bareTime.count());
}

}  // namespace

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageInfoOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostStorageOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRatio)->Arg(kGradients)->Arg(kPhotograph)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
