// Whole frames of figures: a scene of 50 figures of the sample subjects on a
// ground, rendered at 1280 x 720 through the host's render loop, both
// modules and the rasteriser, against the time the same frames spend only
// decoding the images their maps load (a bare libjpeg decode of each).
//
//   BM_Frame/frames:12/shadows:0  a render of 12 frames, time per frame;
//               "ratio" = frame time / decode time (goal: at most 1.5)
//   BM_Frame/frames:12/shadows:1  the sun casts shadows: every figure also
//               loads the light's images; "ratio" as above, and
//               BM_ShadowRatio gives frame time with shadows / without
//               (goal: at most 2.2)
//   BM_Frame/frames:1/shadows:0   a render of a single frame: the render's
//               start and end (every proxy written new, then removed) fall
//               on that one frame
//
// The subjects have 360 views of 128 x 256 pixels, as the samples the demo
// uses; OVL_BENCH_VIEWS=512x1024/36 (for example) makes them larger.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_baseline.h"
#include "bitmap.h"
#include "camera.h"
#include "classdesc.h"
#include "content_material.h"
#include "figure_params.h"
#include "frame_renderer.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "module_loader.h"
#include "ovltest/content_ids.h"
#include "ovl_format.h"
#include "ovl_writer.h"
#include "primitives.h"
#include "render_loop.h"
#include "sample_subjects.h"
#include "stdmat.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFigures = 50;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Frames per render: a render's start and end (the first proxies written,
// the maps restored) are shared by its frames, as in an animation.
constexpr int kFramesPerRender = 12;

struct Subject {
  std::string path;
  std::uint32_t id1 = 0, id2 = 0;
  std::vector<std::vector<std::uint8_t>> colour, alpha;  // by index, for the bare decodes
};

// The scene, made once: sample subjects on the map path, 50 figures in rows,
// a ground, a sun and a camera.
struct Scene {
  fs::path dir;
  std::vector<Subject> subjects;
  INode* camera = nullptr;
  GenLight* sun = nullptr;
  bool ok = false;

  Scene() {
    dir = fs::temp_directory_path() / ("render_frame_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "content");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "tmp");
    // Proxies go where the platform puts temporary files (TMPDIR).
    if (std::getenv("TMPDIR") == nullptr) setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    Interface* ip = GetCOREInterface();
    ip->SetDir(APP_PLUGCFG_DIR, (dir / "config").string());
    ip->SetDir(APP_HOSTROOT_DIR, dir.string() + "/");
    std::FILE* ini = std::fopen((dir / "3dsmax.ini").c_str(), "wb");
    if (ini == nullptr) return;
    std::fprintf(ini, "[BitmapDirs]\ndir1=%s\n", (dir / "content").c_str());
    std::fclose(ini);
    for (std::size_t s = 0; s < SampleSubjects().size(); ++s) {
      OvlContent content;
      std::string error;
      // 360 views of 128 x 256, as ovlpack sample makes them, unless
      // OVL_BENCH_VIEWS gives "WIDTHxHEIGHT/VIEWS" (photographs' sizes).
      SampleOptions options;
      if (const char* views = std::getenv("OVL_BENCH_VIEWS")) {
        if (std::sscanf(views, "%dx%d/%d", &options.width, &options.height, &options.angleCount) != 3) {
          std::fprintf(stderr, "OVL_BENCH_VIEWS: expected WIDTHxHEIGHT/VIEWS, as 512x1024/36\n");
          return;
        }
      }
      const fs::path path = dir / "content" / (std::string(SampleSubjects()[s].fileStem) + ".ovl");
      if (!MakeSampleContent(static_cast<int>(s), options, &content, &error) ||
          !WriteOvlFile(path.c_str(), content, true, nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
      }
      Subject subject;
      subject.path = path.string();
      subject.id1 = content.header.contentId1;
      subject.id2 = content.header.contentId2;
      for (std::uint32_t i : content.colorTable) subject.colour.push_back(content.images[i]);
      for (std::uint32_t i : content.alphaTable) subject.alpha.push_back(content.images[i]);
      subjects.push_back(std::move(subject));
    }
    std::string error;
    for (const char* m : {"ovl.bmi", "ambrel.dlo"}) {
      if (!TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/" + m, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", m, error.c_str());
        return;
      }
    }
    ClassDesc* figureClass = nullptr;
    for (const LoadedModule& m : TheModuleLoader().Modules()) {
      if (m.path.find("ambrel.dlo") != std::string::npos && !m.classes.empty()) figureClass = m.classes[0];
    }
    if (figureClass == nullptr) return;

    INode* ground = ip->CreateObjectNode(new PlaneObject(60, 60), "Ground");
    StdMat* grass = NewDefaultStdMat();
    grass->SetDiffuse(Color(0.5f, 0.6f, 0.45f), 0);
    ground->SetMtl(grass);
    for (int f = 0; f < kFigures; ++f) {
      const Subject& subject = subjects[static_cast<std::size_t>(f) % subjects.size()];
      auto* figure = dynamic_cast<SimpleObject*>(static_cast<Animatable*>(figureClass->CreateInstance(FALSE)));
      INode* node = ip->CreateObjectNode(figure, ("Figure" + std::to_string(f)).c_str());
      ovltest::PutContentId(figure, 0, subject.id1);
      ovltest::PutContentId(figure, 1, subject.id2);
      figure->pblock->SetValue(kParamHeight, 0, 1.7f);
      // Ten a row, five rows, each turned its own way.
      Matrix3 tm;
      tm.RotateZ(static_cast<float>(f) * 0.7f);
      tm.SetTrans(Point3(static_cast<float>(f % 10) * 2.2f - 10.0f, static_cast<float>(f / 10) * 2.5f - 4.0f, 0.0f));
      node->SetNodeTM(0, tm);
      BuildContentMaterial(node, subject.path.c_str(), 80);
    }
    sun = new GenLight(DIR_LIGHT);
    INode* sunNode = ip->CreateObjectNode(sun, "Sun");
    sunNode->SetNodeTM(0, LookAtTransform(Point3(10, -8, 12), Point3(0, 0, 0)));
    camera = ip->CreateObjectNode(NewDefaultCamera(0.9f), "Cam");
    camera->SetNodeTM(0, LookAtTransform(Point3(0, -22, 6), Point3(0, 2, 0.8f)));
    ok = true;
  }
  ~Scene() {
    GetCOREInterface()->ResetScene();
    TheModuleLoader().UnloadAll();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The settings of a render of |frames| frames through the scene's camera.
RenderSettings FrameSettings(const Scene& scene, int frames) {
  RenderSettings settings;
  settings.camera = scene.camera;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.lastFrame = frames - 1;
  return settings;
}

// Renders |frames| frames in one render; returns the time per frame in
// seconds and the images the maps loaded per frame (every loaded map of
// every request).
double RenderOnce(Scene& scene, int frames, double* imagesLoaded, int samples = 1) {
  FrameRenderer renderer(Color(0.6f, 0.7f, 0.9f), FrameSampling{samples, false});
  int loaded = 0;
  renderer.onNode = [&](const RenderedNode& n) {
    for (const RenderedMap& m : n.maps) loaded += m.bitmap != nullptr ? 1 : 0;
    return true;
  };
  const RenderSettings settings = FrameSettings(scene, frames);
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  if (!RenderFrames(settings, &renderer, &error)) std::abort();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *imagesLoaded = static_cast<double>(loaded) / frames;
  return seconds / frames;
}

// The bare decode of |count| images, taken in turn from every subject's two
// sets over eight views; returns the seconds they took.
double BareDecodeSeconds(const Scene& scene, int count) {
  static std::vector<std::uint8_t> out(1 << 22);
  const auto start = std::chrono::steady_clock::now();
  const std::size_t subjects = scene.subjects.size();
  for (std::size_t n = 0; n < static_cast<std::size_t>(count); ++n) {
    const Subject& s = scene.subjects[n % subjects];
    // Eight views an eighth of a turn apart.
    const std::size_t v = (n / subjects) % 8 * s.colour.size() / 8;
    const std::vector<std::uint8_t>& data = (n / (subjects * 8)) % 2 == 0 ? s.colour[v] : s.alpha[v];
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data.data()), data.size(), "rb");
    benchbaseline::BareDecode(f, out);
    std::fclose(f);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Frame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  scene.sun->SetShadow(state.range(1) != 0 ? TRUE : FALSE);
  const int framesPerRender = static_cast<int>(state.range(0));
  // The bare decodes of one frame's images follow every render, so that
  // both see the machine in the same state.
  double frames = 0, images = 0, decodes = 0;
  for (auto _ : state) {
    double loaded = 0;
    const double s = RenderOnce(scene, framesPerRender, &loaded);
    state.SetIterationTime(s);
    frames += s;
    images += loaded;
    decodes += BareDecodeSeconds(scene, static_cast<int>(std::lround(loaded)));
  }
  const double iterations = static_cast<double>(state.iterations());
  const double perFrame = frames / iterations;
  state.counters["fps"] = 1.0 / perFrame;
  state.counters["images"] = images / iterations;
  state.counters["decode_ms"] = decodes / iterations * 1e3;
  state.counters["ratio"] = frames / decodes;
}

// The same frame without pixels: the render loop, the figures' requests and
// the decodes of their maps, no rasteriser.
void BM_FrameWithoutPixels(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  scene.sun->SetShadow(FALSE);
  RenderObserver nothing;
  const RenderSettings settings = FrameSettings(scene, kFramesPerRender);
  for (auto _ : state) {
    std::string error;
    if (!RenderFrames(settings, &nothing, &error)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerRender);
}

void BM_ShadowRatio(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  double with = 0, without = 0;
  for (auto _ : state) {
    double loaded = 0;
    scene.sun->SetShadow(FALSE);
    without += RenderOnce(scene, kFramesPerRender, &loaded);
    scene.sun->SetShadow(TRUE);
    with += RenderOnce(scene, kFramesPerRender, &loaded);
    state.SetIterationTime(0);
  }
  state.counters["ratio"] = with / without;
  state.counters["with_ms"] = with / static_cast<double>(state.iterations()) * 1e3;
  state.counters["without_ms"] = without / static_cast<double>(state.iterations()) * 1e3;
}

// A frame of 2 x 2 samples a pixel (what a render takes by default) against
// one sample, the same scene without shadows.
void BM_SamplesRatio(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  scene.sun->SetShadow(FALSE);
  double one = 0, four = 0;
  for (auto _ : state) {
    double loaded = 0;
    one += RenderOnce(scene, kFramesPerRender, &loaded, 1);
    four += RenderOnce(scene, kFramesPerRender, &loaded, 2);
    state.SetIterationTime(0);
  }
  state.counters["ratio"] = four / one;
  state.counters["samples_2x2_ms"] = four / static_cast<double>(state.iterations()) * 1e3;
  state.counters["samples_1_ms"] = one / static_cast<double>(state.iterations()) * 1e3;
}

}  // namespace

BENCHMARK(BM_Frame)
    ->ArgNames({"frames", "shadows"})
    ->Args({kFramesPerRender, 0})
    ->Args({kFramesPerRender, 1})
    ->Args({1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_FrameWithoutPixels)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShadowRatio)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplesRatio)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
