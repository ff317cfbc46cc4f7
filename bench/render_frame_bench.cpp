// Whole frames of figures: a scene of 50 figures of the sample subjects on a
// ground, rendered at 1280 x 720 through the host's render loop, both
// modules and the rasteriser, against the time the same frames spend only
// decoding the images their maps load (a bare libjpeg decode of each).
//
//   BM_Frame/frames:12/shadows:0/threads:0  a render of 12 frames, time per
//               frame; "ratio" = frame time / decode time (goal: at most
//               1.5)
//   BM_Frame/frames:12/shadows:1/threads:0  the sun casts shadows: every
//               figure also loads the light's images; "ratio" as above, and
//               BM_ShadowRatio gives frame time with shadows / without
//               (goal: at most 2.2)
//   BM_Frame/frames:1/shadows:0/threads:0  a render of a single frame: the
//               render's start and end (every proxy written new, then
//               removed) fall on that one frame
//
// The subjects have 360 views of 128 x 256 pixels, as the samples the demo
// uses; OVL_BENCH_VIEWS=512x1024/36 (for example) makes them larger.
//
// On one core and on eight, side by side (the "threads" argument; 0 is the
// rasteriser's own choice, as many threads as the process may use, up to
// eight); these rows alone: --benchmark_filter='threads:[18]'.
//
//   BM_Frame/frames:12/shadows:0/threads:1|8   the frame as above; "loop_ms"
//               is the same render without pixels, measured after every
//               render, and "pixels_ms" the frame time less that: what the
//               rasteriser costs; "cpu_ms" the processor time of a frame
//               (all threads; on a shared machine a thread may wait for its
//               processor, which the wall time counts and this does not)
//               and "pixels_cpu_ms" that less the loop's
//   BM_FrameWithoutPixels/threads:1|8  the render loop, the figures'
//               requests and the decodes of their maps, no rasteriser
//   BM_FrameLlvmpipe/threads:1|8  the same render loop and scene with Mesa's
//               llvmpipe drawing the frames instead (OpenGL ES 2 through EGL
//               without a window, gles_frame_renderer.h): every figure's
//               colour and mask images uploaded as textures each frame, the
//               frame read back each frame; "loop_ms", "pixels_ms",
//               "cpu_ms" and "pixels_cpu_ms" as for BM_Frame; of the frame,
//               "textures_ms" went to making textures of maps whose images
//               cannot be handed over as they are (a figure's blend of two
//               views), "upload_ms" to handing them to the driver and
//               "readback_ms" to reading the frame back (with the wait for
//               its drawing); "driver_threads" the threads llvmpipe
//               started, "diff" the mean difference (0..255 a channel) of
//               its first frame from the host's and "diff_pixels" the share
//               of pixels where a channel differs by more than 32. Skipped,
//               saying why, when llvmpipe cannot be had or the benchmark was
//               built without EGL and OpenGL ES 2.
//
// One core: the benchmark's thread, and every thread started from it
// (llvmpipe's), is pinned to the processor it runs on, the rasteriser draws
// on that thread (as BM_Cards/threads:1 of the rasteriser benchmark) and
// llvmpipe has no rasterising threads of its own (LP_NUM_THREADS=0: it
// rasterises on the calling thread). Eight: eight drawing threads each
// (LP_NUM_THREADS=8) over the processors the process may use; "cores" says
// how many those were.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
#include "rasteriser.h"
#include "render_loop.h"
#include "sample_subjects.h"
#include "stdmat.h"
#if OVL_BENCH_GLES
#include "gles_frame_renderer.h"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kFigures = 50;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Frames per render: a render's start and end (the first proxies written,
// the maps restored) are shared by its frames, as in an animation.
constexpr int kFramesPerRender = 12;
const Color kBackground(0.6f, 0.7f, 0.9f);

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

// The processor time the process has had so far, all its threads, in
// seconds. On a shared machine a frame's wall time includes waiting for a
// processor; this does not.
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall and processor seconds per frame of one render.
struct FrameSeconds {
  double wall = 0, cpu = 0;
};

// Renders |frames| frames in one render through |observer|.
FrameSeconds TimedRender(const Scene& scene, int frames, RenderObserver* observer) {
  const RenderSettings settings = FrameSettings(scene, frames);
  std::string error;
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  if (!RenderFrames(settings, observer, &error)) {
    std::fprintf(stderr, "render failed: %s\n", error.c_str());
    std::abort();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {wall / frames, (ProcessCpuSeconds() - cpu) / frames};
}

// Renders |frames| frames in one render with the rasteriser, |samples| x
// |samples| a pixel; returns the time per frame and the images the maps
// loaded per frame (every loaded map of every request).
FrameSeconds RenderOnce(Scene& scene, int frames, double* imagesLoaded, int samples = 1) {
  FrameRenderer renderer(kBackground, FrameSampling{samples, false});
  int loaded = 0;
  renderer.onNode = [&](const RenderedNode& n) {
    for (const RenderedMap& m : n.maps) loaded += m.bitmap != nullptr ? 1 : 0;
    return true;
  };
  const FrameSeconds spent = TimedRender(scene, frames, &renderer);
  *imagesLoaded = static_cast<double>(loaded) / frames;
  return spent;
}

// Renders |frames| frames in one render without pixels (no observer).
FrameSeconds LoopOnly(const Scene& scene, int frames) {
  RenderObserver nothing;
  return TimedRender(scene, frames, &nothing);
}

// Per frame, over a benchmark's iterations: frames drawn and the same
// renders without pixels.
struct SideBySide {
  FrameSeconds frames, loops;
  void Add(const FrameSeconds& frame, const FrameSeconds& loop) {
    frames.wall += frame.wall;
    frames.cpu += frame.cpu;
    loops.wall += loop.wall;
    loops.cpu += loop.cpu;
  }
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(state.iterations());
    state.counters["fps"] = n / frames.wall;
    state.counters["loop_ms"] = loops.wall / n * 1e3;
    state.counters["pixels_ms"] = (frames.wall - loops.wall) / n * 1e3;
    state.counters["cpu_ms"] = frames.cpu / n * 1e3;
    state.counters["pixels_cpu_ms"] = (frames.cpu - loops.cpu) / n * 1e3;
  }
};

// The processors the calling thread may run on.
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// How many threads the process has.
int ProcessThreads() {
  std::error_code ec;
  int n = 0;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// The drawing of frames for as long as it lives: |threads| 1 is one core
// (the calling thread, and every thread it starts meanwhile, pinned to the
// processor it is on, and the rasteriser drawing on that thread); any other
// count is the rasteriser's thread limit (0: its own choice) over the
// processors the process may use. Put back as it was at the end.
class DrawingThreads {
 public:
  explicit DrawingThreads(int threads) {
    SetDrawingThreadLimit(static_cast<unsigned>(threads));
    CPU_ZERO(&saved_);
    if (threads != 1 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    int cpu = sched_getcpu();
    for (int c = 0; (cpu < 0 || !CPU_ISSET(cpu, &saved_)) && c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &saved_)) cpu = c;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~DrawingThreads() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
    SetDrawingThreadLimit(0);
  }
  DrawingThreads(const DrawingThreads&) = delete;
  DrawingThreads& operator=(const DrawingThreads&) = delete;

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

// The bare decode of |count| images, taken in turn from every subject's two
// sets over eight views; returns the seconds they took.
double BareDecodeSeconds(const Scene& scene, int count) {
  static std::vector<std::uint8_t> out((1 << 22) + benchbaseline::kBareDecodeSlack);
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
  const DrawingThreads drawing(static_cast<int>(state.range(2)));
  // The bare decodes of one frame's images and the same render without
  // pixels follow every render, so that all see the machine in the same
  // state.
  SideBySide spent;
  double images = 0, decodes = 0;
  for (auto _ : state) {
    double loaded = 0;
    const FrameSeconds frame = RenderOnce(scene, framesPerRender, &loaded);
    state.SetIterationTime(frame.wall);
    images += loaded;
    decodes += BareDecodeSeconds(scene, static_cast<int>(std::lround(loaded)));
    spent.Add(frame, LoopOnly(scene, framesPerRender));
  }
  const double iterations = static_cast<double>(state.iterations());
  spent.Report(state);
  state.counters["images"] = images / iterations;
  state.counters["decode_ms"] = decodes / iterations * 1e3;
  state.counters["ratio"] = spent.frames.wall / decodes;
  state.counters["cores"] = UsableCores();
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
  const DrawingThreads drawing(static_cast<int>(state.range(0)));
  RenderObserver nothing;
  const RenderSettings settings = FrameSettings(scene, kFramesPerRender);
  for (auto _ : state) {
    std::string error;
    if (!RenderFrames(settings, &nothing, &error)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerRender);
  state.counters["cores"] = UsableCores();
}

// The same frames drawn by Mesa's llvmpipe instead of the rasteriser, in the
// same render loop: the figures' requests and the decodes of their maps as
// in BM_Frame, then each figure's maps made one texture and uploaded, the
// meshes drawn with an alpha test and the depth test, the frame read back.
void BM_FrameLlvmpipe(benchmark::State& state) {
#if !OVL_BENCH_GLES
  state.SkipWithError("built without EGL and OpenGL ES 2 (libegl-dev, libgles-dev were not found): no llvmpipe peer");
#else
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("the scene could not be made");
    return;
  }
  scene.sun->SetShadow(FALSE);
  const int threads = static_cast<int>(state.range(0));
  // Pinned before the driver starts, so that its threads are pinned too.
  const DrawingThreads drawing(threads);
  const int before = ProcessThreads();
  std::string error;
  std::unique_ptr<GlesFrameRenderer> gl =
      GlesFrameRenderer::Open(kWidth, kHeight, threads == 1 ? 0 : threads, kBackground, &error);
  if (!gl) {
    state.SkipWithError(("llvmpipe cannot draw the frames: " + error).c_str());
    return;
  }
  const int driverThreads = ProcessThreads() - before;
  SideBySide spent;
  const long long uploadsBefore = gl->TexturesUploaded();
  const GlesFrameRenderer::StepSeconds stepsBefore = gl->Steps();
  for (auto _ : state) {
    const FrameSeconds frame = TimedRender(scene, kFramesPerRender, gl.get());
    state.SetIterationTime(frame.wall);
    spent.Add(frame, LoopOnly(scene, kFramesPerRender));
  }
  const double iterations = static_cast<double>(state.iterations());
  spent.Report(state);
  state.counters["uploads"] =
      static_cast<double>(gl->TexturesUploaded() - uploadsBefore) / (iterations * kFramesPerRender);
  const double perFrame = 1e3 / (iterations * kFramesPerRender);
  state.counters["textures_ms"] = (gl->Steps().textures - stepsBefore.textures) * perFrame;
  state.counters["upload_ms"] = (gl->Steps().uploads - stepsBefore.uploads) * perFrame;
  state.counters["readback_ms"] = (gl->Steps().readBack - stepsBefore.readBack) * perFrame;
  state.counters["driver_threads"] = driverThreads;
  state.counters["cores"] = UsableCores();

  // How near its picture comes to the host's: the first frame of each.
  FrameRenderer host(kBackground);
  std::vector<std::uint8_t> hostRgb;
  host.onFrame = [&](int, const FrameImage& image) {
    hostRgb = image.rgb;
    return true;
  };
  const RenderSettings one = FrameSettings(scene, 1);
  if (!RenderFrames(one, &host, &error) || !RenderFrames(one, gl.get(), &error)) {
    state.SkipWithError(("the comparison frame failed: " + error).c_str());
    return;
  }
  const std::vector<std::uint8_t>& ours = hostRgb;
  const std::vector<std::uint8_t>& theirs = gl->LastFrameRgb();
  if (ours.size() != theirs.size() || ours.empty()) {
    state.SkipWithError("the two renderers' frames differ in size");
    return;
  }
  double sum = 0;
  std::size_t far = 0;
  for (std::size_t i = 0; i < ours.size(); i += 3) {
    int most = 0;
    for (std::size_t c = i; c < i + 3; ++c) {
      const int d = std::abs(static_cast<int>(ours[c]) - static_cast<int>(theirs[c]));
      sum += d;
      most = std::max(most, d);
    }
    far += most > 32 ? 1 : 0;
  }
  state.counters["diff"] = sum / static_cast<double>(ours.size());
  state.counters["diff_pixels"] = static_cast<double>(far) / static_cast<double>(ours.size() / 3);
  state.SetLabel(gl->RendererName());
#endif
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
    without += RenderOnce(scene, kFramesPerRender, &loaded).wall;
    scene.sun->SetShadow(TRUE);
    with += RenderOnce(scene, kFramesPerRender, &loaded).wall;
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
    one += RenderOnce(scene, kFramesPerRender, &loaded, 1).wall;
    four += RenderOnce(scene, kFramesPerRender, &loaded, 2).wall;
    state.SetIterationTime(0);
  }
  state.counters["ratio"] = four / one;
  state.counters["samples_2x2_ms"] = four / static_cast<double>(state.iterations()) * 1e3;
  state.counters["samples_1_ms"] = one / static_cast<double>(state.iterations()) * 1e3;
}

}  // namespace

BENCHMARK(BM_Frame)
    ->ArgNames({"frames", "shadows", "threads"})
    ->Args({kFramesPerRender, 0, 0})
    ->Args({kFramesPerRender, 1, 0})
    ->Args({1, 0, 0})
    ->Args({kFramesPerRender, 0, 1})
    ->Args({kFramesPerRender, 0, 8})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_FrameWithoutPixels)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameLlvmpipe)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_ShadowRatio)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplesRatio)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
