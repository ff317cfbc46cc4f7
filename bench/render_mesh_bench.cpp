// One render-mesh request of a figure object whose content material has two
// OVL maps (colour in slot 1, alpha in slot 6), as the render loop makes it
// between render start and render end: the catalogue lookup, the view angle
// of this frame and the frame before, for each map the resolve of its last
// proxy and the mint of the next, the map's repointing and reload, and the
// billboard; then the host's loads of the two maps. Content: 512 x 1024
// images (a colour picture and a grey mask).
//
//   BM_RequestWithoutReader   the request with no reader for ".ovl" loaded:
//                             the loads fail at once, so this is the
//                             request's own work (and the host's failed
//                             lookups), without any decode
//   BM_DecodeTwoImages        a bare libjpeg decode of the two datastreams
//                             the request makes the host load
//   BM_OwnWorkRatio           the two above alternately; "ratio" is own work
//                             / decode time (goal: below 0.05)
//   BM_RequestWithReader      the request with ovl.bmi loaded: the two
//                             loads decode through the reader
//   BM_RequestRatio           that and the bare decodes alternately; "ratio"
//                             is the whole request / decode time
//
// The request benchmarks take the folder the proxies are written to as their
// argument: 0 a folder on the disk under /tmp (the default temporary
// folder), 1 a folder in memory under /dev/shm (skipped where there is
// none).
//
// The benchmarks run in this order: ovl.bmi is loaded by the first one that
// needs it, after the ones that must run without it.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_baseline.h"
#include "camera.h"
#include "classdesc.h"
#include "content_material.h"
#include "figure_params.h"
#include "inode.h"
#include "interface.h"
#include "module_loader.h"
#include "object.h"
#include "ovl_writer.h"
#include "ovltest/content_ids.h"
#include "ovltest/jpeg_encode.h"
#include "ovltest/ovl_builder.h"
#include "render_loop.h"
#include "viewport.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 512;
constexpr int kHeight = 1024;
constexpr std::uint32_t kId1 = 0xBE7C0001;
constexpr std::uint32_t kId2 = 0xBE7C0002;

// The colour picture: the left half of the shared gradients picture. The
// mask: a grey silhouette (an ellipse) with a soft edge and a little noise.
Bytes ColourPicture() {
  const Bytes square = benchbaseline::GradientsWithNoise(kHeight);
  Bytes out(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    std::copy_n(&square[static_cast<std::size_t>(y) * kHeight * 3], kWidth * 3,
                &out[static_cast<std::size_t>(y) * kWidth * 3]);
  }
  return out;
}

Bytes MaskPicture() {
  Bytes out(static_cast<std::size_t>(kWidth) * kHeight);
  std::uint32_t seed = 777;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double dx = (x - kWidth / 2) / (kWidth * 0.4);
      const double dy = (y - kHeight / 2) / (kHeight * 0.45);
      const double d = dx * dx + dy * dy;
      seed = seed * 1664525u + 1013904223u;
      const int v = d < 0.9 ? 255 : d > 1.1 ? 0 : static_cast<int>((1.1 - d) / 0.2 * 255);
      out[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(std::clamp(
          v + static_cast<int>((seed >> 28) & 7) - 3, 0, 255));
    }
  return out;
}

using ovltest::PutContentId;

// The folders, the content, ambrel.dlo, a figure with its content material
// between render start and render end, and the render camera.
struct Scene {
  fs::path dir;
  std::string ovl;
  std::uint64_t offsets[2] = {0, 0};
  SimpleObject* figure = nullptr;
  INode* node = nullptr;
  INode* camera = nullptr;
  View view;
  TimeValue t = 0;
  bool ok = false;

  fs::path memoryDir;  // the proxy folder in memory; empty when there is none

  Scene() {
    char pattern[] = "/tmp/ovl_render_mesh_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    for (const char* d : {"content", "host", "config", "tmp"}) fs::create_directories(dir / d);
    char memory[] = "/dev/shm/ovl_render_mesh_bench.XXXXXX";
    if (fs::is_directory("/dev/shm") && mkdtemp(memory) != nullptr) memoryDir = memory;
    UseProxyFolder(0);
    Interface* ip = GetCOREInterface();
    ip->SetDir(APP_PLUGCFG_DIR, (dir / "config").string());
    ip->SetDir(APP_HOSTROOT_DIR, (dir / "host").string() + "/");
    std::ofstream((dir / "host" / "3dsmax.ini").string()) << "[BitmapDirs]\ndir1=" << (dir / "content").string()
                                                            << "\n";

    OvlContent c = ovltest::ImageContent({ovltest::Encode(ColourPicture(), kWidth, kHeight, 3, JCS_RGB, 75),
                                          ovltest::Encode(MaskPicture(), kWidth, kHeight, 1, JCS_GRAYSCALE, 75)},
                                         360, 360, "Bench");
    c.header.contentId1 = kId1;
    c.header.contentId2 = kId2;
    c.header.width = 0.5;
    c.header.height = 1.0;
    c.meshPoints = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    c.meshFaces = {{0, 1, 2, {true, true, true}}};
    c.alphaTable.assign(360, 1);
    ovl = (dir / "content" / "bench.ovl").string();
    OvlLayout layout;
    std::string error;
    if (!WriteOvlFile(ovl.c_str(), c, true, &layout, &error)) {
      std::fprintf(stderr, "cannot write %s: %s\n", ovl.c_str(), error.c_str());
      return;
    }
    offsets[0] = layout.imageOffsets[0];
    offsets[1] = layout.imageOffsets[1];

    if (!TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/ambrel.dlo", &error)) {
      std::fprintf(stderr, "cannot load ambrel.dlo: %s\n", error.c_str());
      return;
    }
    ClassDesc* desc = nullptr;
    for (const LoadedModule& m : TheModuleLoader().Modules()) {
      if (m.classes.size() == 1 && m.classes[0]->ClassIdentity() == Class_ID(0x579B5C23, 0x36944617))
        desc = m.classes[0];
    }
    if (desc == nullptr) return;
    figure = dynamic_cast<SimpleObject*>(static_cast<Animatable*>(desc->CreateInstance(FALSE)));
    node = ip->CreateObjectNode(figure, "Bench01");
    PutContentId(figure, 0, kId1);
    PutContentId(figure, 1, kId2);
    figure->pblock->SetValue(kParamCastReflections, 0, 0);
    figure->pblock->SetValue(kParamFixJitter, 0, 0);
    BuildContentMaterial(node, ovl.c_str(), 55);
    camera = ip->CreateObjectNode(NewDefaultCamera(), "Cam");
    camera->SetLocalPosition({300, -800, 0});
    ViewExp* vpt = ip->GetActiveViewport();
    vpt->SetViewCamera(camera);
    ip->ReleaseViewport(vpt);
    if (!ViewFromCamera(camera, 0, 640, 480, view)) return;
    EvaluateNodeObject(node, 0);
    figure->OnRenderBegin(0, 0);
    ok = true;
  }

  // Proxies go to the disk folder (0) or the memory folder (1); false when
  // there is no memory folder.
  bool UseProxyFolder(int where) {
    if (where == 1 && memoryDir.empty()) return false;
    setenv("TMPDIR", (where == 1 ? memoryDir : dir / "tmp").c_str(), 1);
    return true;
  }

  // One request at the next frame, then the loads of the node's maps, as
  // the render loop makes them; the billboard is deleted as the host does.
  void Request() {
    t += GetTicksPerFrame();
    BOOL needDelete = FALSE;
    Mesh* m = figure->RenderMesh(t, node, view, needDelete);
    if (m == nullptr || m->getNumVerts() != 4 || !needDelete) std::abort();
    delete m;
    const std::vector<RenderedMap> maps = LoadMaterialMaps(node->GetMtl(), t);
    if (maps.size() != 2) std::abort();
  }

  void DecodeBoth(Bytes& out) {
    for (std::uint64_t offset : offsets) {
      std::FILE* in = std::fopen(ovl.c_str(), "rb");
      if (in == nullptr || std::fseek(in, static_cast<long>(offset), SEEK_SET) != 0) std::abort();
      benchbaseline::BareDecode(in, out);
      std::fclose(in);
    }
  }

  void Close() {
    Interface* ip = GetCOREInterface();
    if (figure != nullptr) figure->OnRenderEnd(t);
    ViewExp* vpt = ip->GetActiveViewport();
    vpt->SetViewCamera(nullptr);
    ip->ReleaseViewport(vpt);
    ip->ResetScene();
    TheModuleLoader().UnloadAll();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    if (!memoryDir.empty()) fs::remove_all(memoryDir, ec);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

bool LoadReader() {
  static const bool loaded = [] {
    std::string why;
    if (TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/ovl.bmi", &why)) return true;
    std::fprintf(stderr, "cannot load ovl.bmi: %s\n", why.c_str());
    return false;
  }();
  return loaded;
}

bool ReaderLoaded() {
  for (const LoadedModule& m : TheModuleLoader().Modules()) {
    if (m.path.size() >= 7 && m.path.compare(m.path.size() - 7, 7, "ovl.bmi") == 0) return true;
  }
  return false;
}

void BM_RequestWithoutReader(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok) return state.SkipWithError("no scene");
  if (ReaderLoaded()) return state.SkipWithError("the reader is loaded already");
  if (!s.UseProxyFolder(static_cast<int>(state.range(0)))) return state.SkipWithError("no folder in memory");
  for (auto _ : state) s.Request();
}

void BM_DecodeTwoImages(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok) return state.SkipWithError("no scene");
  Bytes out(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    s.DecodeBoth(out);
    benchmark::DoNotOptimize(out.data());
  }
}

// |request| and the bare decodes alternately, in both orders; "ratio" is the
// request's time over the decodes'.
void RunRatio(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.UseProxyFolder(static_cast<int>(state.range(0)))) return state.SkipWithError("no folder in memory");
  Bytes out(static_cast<std::size_t>(kWidth) * kHeight * 3);
  Clock::duration requestTime{}, decodeTime{};
  bool requestFirst = true;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      const bool request = (pass == 0) == requestFirst;
      const auto start = Clock::now();
      if (request) {
        s.Request();
      } else {
        s.DecodeBoth(out);
      }
      (request ? requestTime : decodeTime) += Clock::now() - start;
    }
    requestFirst = !requestFirst;
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["request_us"] = std::chrono::duration<double, std::micro>(requestTime).count() / iterations;
  state.counters["decode_us"] = std::chrono::duration<double, std::micro>(decodeTime).count() / iterations;
  state.counters["ratio"] = static_cast<double>(requestTime.count()) / static_cast<double>(decodeTime.count());
}

void BM_OwnWorkRatio(benchmark::State& state) {
  if (!TheScene().ok) return state.SkipWithError("no scene");
  if (ReaderLoaded()) return state.SkipWithError("the reader is loaded already");
  RunRatio(state);
}

void BM_RequestWithReader(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok || !LoadReader()) return state.SkipWithError("no scene or no reader");
  if (!s.UseProxyFolder(static_cast<int>(state.range(0)))) return state.SkipWithError("no folder in memory");
  for (auto _ : state) s.Request();
}

void BM_RequestRatio(benchmark::State& state) {
  if (!TheScene().ok || !LoadReader()) return state.SkipWithError("no scene or no reader");
  RunRatio(state);
}

}  // namespace

BENCHMARK(BM_RequestWithoutReader)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeTwoImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnWorkRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RequestWithReader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TheScene().Close();
  return 0;
}
