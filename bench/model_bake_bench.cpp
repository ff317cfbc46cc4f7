// Baking a model's views as ovlpack bake does: the model read through
// Assimp and its ring of views drawn by the host's rasteriser (4 x 4 samples a
// pixel, the mask from their coverage), resolved and encoded. Models made here:
//
//   BM_Bake/model:0   the marked box of the tests (12 triangles, one small
//                     texture)
//   BM_Bake/model:1   a lathed figure of 24,576 triangles with a 512 x 512
//                     texture
//
// Each bakes 360 views of 256 x 512 pixels (the reading of the model
// included); the time is the whole bake, "views_per_second" its rate.
// OVL_BENCH_BAKE=128x256/36 (for example) sets another size and count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model_bake.h"
#include "model_import.h"
#include "ovltest/gltf_models.h"

namespace fs = std::filesystem;

namespace {

struct BakeSize {
  int width = 256, height = 512, views = 360;
};

BakeSize SizeFromEnvironment() {
  BakeSize s;
  if (const char* text = std::getenv("OVL_BENCH_BAKE")) std::sscanf(text, "%dx%d/%d", &s.width, &s.height, &s.views);
  return s;
}

// A figure turned on a lathe: a profile of radius over height (feet, body,
// neck, head) swept around the vertical axis in |around| steps and |along|
// rings, its texture a checker of coloured stripes, so that every view has
// detail to draw.
ovltest::GltfModel LathedFigure(int around, int along) {
  ovltest::GltfModel m;
  ovltest::GltfTexture texture{512, 512, std::vector<std::uint8_t>(512 * 512 * 4)};
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      std::uint8_t* p = &texture.rgba[std::size_t(y * 512 + x) * 4];
      const bool check = ((x / 32) + (y / 32)) % 2 == 0;
      p[0] = std::uint8_t(check ? 200 : 60 + x / 4);
      p[1] = std::uint8_t(check ? 80 + y / 4 : 40);
      p[2] = std::uint8_t((x ^ y) & 0xFF);
      p[3] = 255;
    }
  m.textures.push_back(texture);
  m.materials.push_back({{1, 1, 1, 1}, 0, "", 0.5f});
  auto radius = [](double h) {  // h from 0 (feet) to 1 (top of the head)
    const double body = 0.12 + 0.08 * std::sin(h * M_PI * 1.3);
    const double head = h > 0.8 ? std::sqrt(std::max(0.0, 0.01 - (h - 0.9) * (h - 0.9))) : 0;
    return std::max(h < 0.8 ? body : 0.03, head) + 0.005;
  };
  m.meshes.resize(1);
  ovltest::GltfMesh& mesh = m.meshes[0];
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i <= around; ++i) {
      const double h = double(j) / along, a = 2 * M_PI * i / around, r = radius(h);
      mesh.positions.push_back({float(r * std::cos(a)), float(1.8 * h), float(r * std::sin(a))});
      mesh.uvs.push_back({float(i) / around, 1 - float(j) / along});
    }
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      const auto a = std::uint32_t(j * (around + 1) + i), b = a + 1, c = a + std::uint32_t(around + 1), d = c + 1;
      mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
    }
  return m;
}

void BM_Bake(benchmark::State& state) {
  const BakeSize size = SizeFromEnvironment();
  const fs::path folder = fs::temp_directory_path() / ("model_bake_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "model.gltf").string();
  const ovltest::GltfModel model = state.range(0) == 0 ? ovltest::MarkedBox() : LathedFigure(128, 96);
  if (!ovltest::WriteGltf(path, model, false)) {
    state.SkipWithError("cannot write the model");
    return;
  }
  BakeOptions options;
  options.views = size.views;
  options.width = size.width;
  options.height = size.height;
  std::size_t triangles = 0;
  for (auto _ : state) {
    Model read;
    OvlContent content;
    PackReport report;
    std::string error;
    if (!ReadModel(path, {}, &read, &error) || !BakeModelContent(read, path, nlohmann::json::object(), options, &content, &report)) {
      state.SkipWithError((error + report.error).c_str());
      break;
    }
    triangles = read.triangles();
    benchmark::DoNotOptimize(content.images.data());
  }
  fs::remove_all(folder);
  state.counters["triangles"] = double(triangles);
  state.counters["views_per_second"] =
      benchmark::Counter(double(size.views) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(size.views) + " views of " + std::to_string(size.width) + " x " +
                 std::to_string(size.height));
}
BENCHMARK(BM_Bake)->ArgName("model")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
