// The frame: meshes prepared into batches on the calling thread, drawn by
// the drawing threads on their own rows, composited and resolved; and the
// scene's lights as the rasteriser takes them.
#include "rasteriser.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "inode.h"
#include "interface.h"
#include "light.h"
#include "raster_faces.h"
#include "raster_scan.h"
#include "raster_surface.h"

using namespace raster;

namespace {

// An opacity this close to 1 differs from full cover by less than one step
// of an 8-bit picture.
constexpr float kOpaqueEnough = 1.0f - 0.5f / 255.0f;

// A pixel's share of a surface that is not fully opaque.
struct Fragment {
  float invDepth;
  float r, g, b, a;
  int next;
};

// A light's share of a face that a shadow map may take out again per pixel.
struct Shadowed {
  const ShadowMap* map;
  Color part;
  float slope;  // how steeply the face meets the light: tan of the angle
};

// A triangle ready to be drawn: in view space, in front of the near plane,
// with its face's flat light.
struct PreparedTriangle {
  ViewVertex v[3];
  const Surface* surface;
  Color light;
  int firstShadowed;  // into Batch::shadowed
  int shadowedCount;
  // The frame's rows the triangle may cover in any pass (its samples move
  // it by less than half a pixel), so that a drawing thread passes over one
  // that reaches none of its rows without setting it up.
  int firstRow, lastRow;
};

// The rows of a |proj| frame that a triangle of |v| may cover, whichever
// pass draws it: its projected extent with a row to spare on either side,
// cut to the frame (first beyond last when it misses the frame).
void RowsReached(const Projector& proj, const ViewVertex v[3], int* first, int* last) {
  float lo = 0, hi = 0;
  for (int i = 0; i < 3; ++i) {
    float sx = 0, sy = 0, w = 0;
    proj.Project(v[i].p, sx, sy, w);
    if (!std::isfinite(sy)) {
      *first = 0;
      *last = proj.height - 1;
      return;
    }
    lo = i == 0 ? sy : std::min(lo, sy);
    hi = i == 0 ? sy : std::max(hi, sy);
  }
  // Clipped to the guard band, the extent is well within an int.
  *first = std::max(0, static_cast<int>(std::floor(lo)) - 2);
  *last = std::min(proj.height - 1, static_cast<int>(std::ceil(hi)) + 1);
}

// One drawn mesh, prepared on the calling thread: its triangles and
// everything they are drawn with, the images of its maps included, so the
// drawing threads read nothing of the scene.
struct Batch {
  TextureCache textures;
  std::map<MtlID, Surface> surfaces;
  std::vector<Shadowed> shadowed;
  std::vector<PreparedTriangle> triangles;
};

// Rows a drawing thread's bands are made of: small, so that every thread
// gets its share of a triangle.
constexpr int kBandRows = 8;
// The drawing threads are woken after this many meshes.
constexpr std::size_t kBatchesPerWake = 4;
// At most this many drawing threads.
constexpr unsigned kMaxDrawingThreads = 8;
std::atomic<unsigned> gThreadLimit{0};

// The per-pixel buffers of the last frame let go of, for the next one: their
// memory is already the process's, so a new frame does not fault it in
// again.
struct PixelBuffers {
  std::vector<float> colour;
  std::vector<float> invDepth;
  std::vector<int> firstFragment;
  std::vector<float> sum;
};
std::mutex gSpareMutex;
PixelBuffers gSpare;

}  // namespace

// The frame is drawn by up to kMaxDrawingThreads threads, each owning its
// own rows (Rows): DrawMesh prepares a mesh's triangles and hands them on,
// and every thread draws each mesh's triangles on its rows, in the order the
// meshes were handed on, while the next meshes are prepared. A pixel is only
// ever touched by one thread, in drawing order, so the pixels do not depend
// on how many threads there are or how they are scheduled.
//
// A frame of several samples a pixel is drawn once for each sample, each
// time with the picture moved within its pixels: the first pass while the
// meshes are handed on, the others by each thread over the kept batches
// when the frame is finished. Each pass is composited and added up per
// pixel; the sum, divided by the samples, is the pixel (a box filter). So
// the frame needs the memory of one pass and the sums, however many samples
// it takes.
struct Rasteriser::Impl {
  View view;
  Matrix3 viewToWorld;
  Projector proj;
  FrameSampling sampling;
  Color background;
  Color ambient;
  std::vector<RenderLight> lights;
  std::vector<const ShadowMap*> shadows;  // by light, null for none
  std::vector<float> colour;    // RGB per pixel
  std::vector<float> invDepth;  // 1 / distance in front of the camera; 0 where nothing opaque is drawn
  std::vector<int> firstFragment;  // into the fragments of the pixel's thread
  // Per row, whether any of its pixels may have fragments (firstFragment is
  // only cleared, and only looked at, on such rows).
  std::vector<unsigned char> rowsWithFragments;
  std::vector<std::vector<Fragment>> fragments;  // by thread
  // Per pixel, the passes' composited colours added up (premultiplied by
  // coverage, with the coverage as a fourth value, when the frame keeps
  // it); used when a pixel takes more than one sample or keeps coverage.
  std::vector<float> sum;
  FrameImage* out = nullptr;  // the finished frame, set by Finish

  std::mutex mutex;
  std::condition_variable more;  // a batch was handed on, or the frame ends
  std::vector<std::shared_ptr<const Batch>> batches;
  std::size_t woken = 0;  // batches handed on when the threads were last woken
  int sleeping = 0;       // drawing threads waiting for a batch
  bool finishing = false;  // every batch is handed on: draw the rest, then composite
  bool stopping = false;   // the frame is dropped unfinished
  std::exception_ptr failure;
  std::vector<std::thread> threads;

  Impl(const View& v, const FrameSampling& s)
      : view(v), viewToWorld(Inverse(v.worldToView)), proj(v), sampling(s) {}

  int Passes() const { return sampling.samples * sampling.samples; }
  // Whether the passes are added up, rather than the one pass written out.
  bool Sums() const { return Passes() > 1 || sampling.coverage; }
  int SumStride() const { return sampling.coverage ? 4 : 3; }

  // The projection of pass |pass|: a regular grid of samples x samples
  // positions within each pixel, pass 0 at the pixel's centre when there is
  // one sample.
  Projector PassProjector(int pass) const {
    Projector p = proj;
    const int n = sampling.samples;
    if (n > 1) {
      p.offsetX = 0.5f - (static_cast<float>(pass % n) + 0.5f) / static_cast<float>(n);
      p.offsetY = 0.5f - (static_cast<float>(pass / n) + 0.5f) / static_cast<float>(n);
    }
    return p;
  }

  int threadCount = 1;  // the drawing threads, or 1 for drawing where asked; fixed before they start
  Rows RowsOf(int thread) const { return Rows{kBandRows, threadCount, thread}; }

  // |thread|'s rows cleared, with nothing drawn. (A pixel's colour is only
  // ever written with its depth, so where no depth is drawn, the composite
  // takes the background instead of the colour.)
  void Clear(int thread) {
    const Rows rows = RowsOf(thread);
    const std::size_t w = static_cast<std::size_t>(proj.width);
    for (int y = 0; y < proj.height; ++y) {
      if (!rows.Has(y)) continue;
      const std::size_t first = static_cast<std::size_t>(y) * w;
      std::fill_n(invDepth.begin() + static_cast<std::ptrdiff_t>(first), w, 0.0f);
      if (rowsWithFragments[static_cast<std::size_t>(y)] != 0) {
        std::fill_n(firstFragment.begin() + static_cast<std::ptrdiff_t>(first), w, -1);
        rowsWithFragments[static_cast<std::size_t>(y)] = 0;
      }
    }
  }

  // |thread|'s rows cleared for the first pass: the pixels and the sums.
  void ClearFirst(int thread) {
    Clear(thread);
    if (!Sums()) return;
    const Rows rows = RowsOf(thread);
    const std::size_t w = static_cast<std::size_t>(proj.width) * static_cast<std::size_t>(SumStride());
    for (int y = 0; y < proj.height; ++y) {
      if (rows.Has(y)) std::fill_n(sum.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * w), w, 0.0f);
    }
  }

  // The lit colour of a surface's colour |base| under |light|:
  // self-illumination mixes the lit colour with the unlit one.
  static RASTER_PIXEL_INLINE Color Lit(const Surface& s, const Rgba& base, const Color& light) {
    return Color(base.r * (light.r + (1.0f - light.r) * s.selfIllum), base.g * (light.g + (1.0f - light.g) * s.selfIllum),
                 base.b * (light.b + (1.0f - light.b) * s.selfIllum));
  }

  // A triangle of one colour all over (an opaque surface without maps or
  // shadows): its colour is worked out once, and each covered pixel in
  // front of what is there takes it and its depth.
  void DrawFlat(const PreparedTriangle& tri, const Rows& rows, const Projector& passProj) {
    const Color c = Lit(*tri.surface, SurfaceAt(*tri.surface, 0.0f, 0.0f), tri.light);
    const std::size_t w = static_cast<std::size_t>(proj.width);
    float* const depths = invDepth.data();
    float* const colours = colour.data();
    ScanTriangleGroups<false>(passProj, tri.v[0], tri.v[1], tri.v[2], rows, [&](const ScanGroup& g) __attribute__((always_inline)) {
      const std::size_t first = static_cast<std::size_t>(g.y) * w + static_cast<std::size_t>(g.x);
      float* const depth = depths + first;
      float* const rgb = colours + 3 * first;
      for (int k = 0; k < g.count; ++k) {
        if (g.sum[k] <= 0.0f || g.invDepth[k] <= depth[k]) continue;
        depth[k] = g.invDepth[k];
        rgb[3 * k] = c.r;
        rgb[3 * k + 1] = c.g;
        rgb[3 * k + 2] = c.b;
      }
    });
  }

  // Every triangle of |batch| on |thread|'s rows.
  void Draw(const Batch& batch, int thread, const Projector& passProj) {
    const Rows rows = RowsOf(thread);
    std::vector<Fragment>& own = fragments[static_cast<std::size_t>(thread)];
    for (const PreparedTriangle& tri : batch.triangles) {
      if (!rows.AnyFrom(tri.firstRow, tri.lastRow)) continue;
      const Surface& s = *tri.surface;
      const bool opaque = s.Opaque();
      const bool mapped = s.diffuseMap || s.opacityMap;
      if (opaque && !mapped && tri.shadowedCount == 0) {
        DrawFlat(tri, rows, passProj);
        continue;
      }
      ScanTriangle(passProj, tri.v[0], tri.v[1], tri.v[2], rows, [&](const PixelSample& px) __attribute__((always_inline)) {
        const std::size_t at = static_cast<std::size_t>(px.y) * proj.width + px.x;
        if (px.invDepth <= invDepth[at]) return;  // behind what is already opaque there
        // Texture coordinates only for a surface with maps.
        const Rgba base = mapped ? SurfaceAt(s, px.U(), px.V(), !opaque) : SurfaceAt(s, 0.0f, 0.0f, !opaque);
        if (!opaque && base.a <= 0.0f) return;
        Color here = tri.light;
        if (tri.shadowedCount > 0) {
          const Point3 world = px.P() * viewToWorld;
          for (int k = 0; k < tri.shadowedCount; ++k) {
            const Shadowed& sh = batch.shadowed[static_cast<std::size_t>(tri.firstShadowed + k)];
            here = here - sh.part * (1.0f - sh.map->Lit(world, sh.slope));
          }
        }
        const Color lit = Lit(s, base, here);
        const float r = lit.r, g = lit.g, b = lit.b;
        // A cut-out's fully covered pixels hide what is behind them as an
        // opaque surface does; only its edges and see-through parts are kept
        // as fragments.
        if (opaque || base.a >= kOpaqueEnough) {
          invDepth[at] = px.invDepth;
          colour[3 * at] = r;
          colour[3 * at + 1] = g;
          colour[3 * at + 2] = b;
        } else {
          own.push_back({px.invDepth, r, g, b, base.a, firstFragment[at]});
          firstFragment[at] = static_cast<int>(own.size() - 1);
          rowsWithFragments[static_cast<std::size_t>(px.y)] = 1;
        }
      });
    }
  }

  // The pass's pixels of |thread|'s rows: each pixel's kept fragments in
  // front of its opaque surface, composited far to near over it; written
  // out as the finished frame, or added to the sums.
  void Composite(int thread) {
    const Rows rows = RowsOf(thread);
    const std::vector<Fragment>& own = fragments[static_cast<std::size_t>(thread)];
    std::vector<const Fragment*> list;
    const bool sums = Sums();
    const std::size_t stride = static_cast<std::size_t>(SumStride());
    const std::size_t w = static_cast<std::size_t>(proj.width);
    std::vector<float> cover(stride == 4 ? w : 0);
    std::vector<float> shown(3 * w);  // the row's composited colours
    for (int y = 0; y < proj.height; ++y) {
      if (!rows.Has(y)) continue;
      const std::size_t first = static_cast<std::size_t>(y) * w;
      const float* const drawn = &colour[3 * first];
      const float* const depth = &invDepth[first];
      const int* const kept = &firstFragment[first];
      float* const c = shown.data();
      // The row's colours, the background where nothing opaque is drawn;
      // then the pixels with fragments, composited over them (passing over
      // eight at a time where none has any); the row is then written out
      // (or added up) in one go.
      const float br = background.r, bg = background.g, bb = background.b;
      for (std::size_t x = 0; x < w; ++x) {
        const bool opaque = depth[x] > 0.0f;
        c[3 * x] = opaque ? drawn[3 * x] : br;
        c[3 * x + 1] = opaque ? drawn[3 * x + 1] : bg;
        c[3 * x + 2] = opaque ? drawn[3 * x + 2] : bb;
      }
      if (stride == 4) {
        for (std::size_t x = 0; x < w; ++x) cover[x] = depth[x] > 0.0f ? 1.0f : 0.0f;
      }
      for (std::size_t x = 0; rowsWithFragments[static_cast<std::size_t>(y)] != 0 && x < w; ++x) {
        if (x % 8 == 0 && x + 8 <= w) {
          int most = kept[x];
          for (std::size_t k = 1; k < 8; ++k) most = std::max(most, kept[x + k]);
          if (most < 0) {
            x += 7;
            continue;
          }
        }
        if (kept[x] >= 0) {
          float here = depth[x] > 0.0f ? 1.0f : 0.0f;
          list.clear();
          for (int k = kept[x]; k >= 0; k = own[static_cast<std::size_t>(k)].next) {
            const Fragment& f = own[static_cast<std::size_t>(k)];
            if (f.invDepth > depth[x]) list.push_back(&f);
          }
          // Far to near; equal depths in the order drawn, so the result does
          // not depend on the sort. (An insertion sort: the lists are short,
          // and it is stable.)
          for (std::size_t i = 1; i < list.size(); ++i) {
            const Fragment* f = list[i];
            std::size_t j = i;
            for (; j > 0 && list[j - 1]->invDepth > f->invDepth; --j) list[j] = list[j - 1];
            list[j] = f;
          }
          float* p = &c[3 * x];
          for (const Fragment* f : list) {
            p[0] += (f->r - p[0]) * f->a;
            p[1] += (f->g - p[1]) * f->a;
            p[2] += (f->b - p[2]) * f->a;
            here += (1.0f - here) * f->a;
          }
          if (stride == 4) cover[x] = here;
        }
      }
      if (!sums) {
        std::uint8_t* const rgb = &out->rgb[3 * first];
        RowTo8(c, rgb, 3 * w);
      } else if (stride == 3) {
        float* const total = &sum[3 * first];
        for (std::size_t i = 0; i < 3 * w; ++i) total[i] += c[i];
      } else {
        float* const total = &sum[4 * first];
        for (std::size_t x = 0; x < w; ++x) {
          for (std::size_t i = 0; i < 3; ++i) total[4 * x + i] += c[3 * x + i];
          total[4 * x + 3] += cover[x];
        }
      }
    }
  }

  // (Through an int, which gives the same byte for every value the clamp
  // leaves, and which a compiler can convert in vectors.)
  static std::uint8_t To8(float v) {
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(std::min(std::max(v, 0.0f), 1.0f) * 255.0f + 0.5f));
  }

  // |n| values as bytes: sixteen at a time, the same conversion for each
  // (which a compiler can do in vectors), then the rest.
  static void RowTo8(const float* __restrict c, std::uint8_t* __restrict out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      for (std::size_t k = 0; k < 16; ++k) out[i + k] = To8(c[i + k]);
    }
    for (; i < n; ++i) out[i] = To8(c[i]);
  }

  // The finished pixels of |thread|'s rows from the sums: their mean, and
  // with coverage kept, the colour unpremultiplied (straight alpha; black
  // where the coverage is 0).
  void Resolve(int thread) {
    const Rows rows = RowsOf(thread);
    const float scale = 1.0f / static_cast<float>(Passes());
    const std::size_t stride = static_cast<std::size_t>(SumStride());
    for (int y = 0; y < proj.height; ++y) {
      if (!rows.Has(y)) continue;
      for (int x = 0; x < proj.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * proj.width + x;
        const float* total = &sum[stride * at];
        std::uint8_t* rgb = &out->rgb[3 * at];
        if (stride == 3) {
          for (int i = 0; i < 3; ++i) rgb[i] = To8(total[i] * scale);
          continue;
        }
        // A pixel whose coverage rounds to none shows nothing at all.
        const std::uint8_t cover = To8(total[3] * scale);
        out->alpha[at] = cover;
        for (int i = 0; i < 3; ++i) rgb[i] = cover > 0 ? To8(total[i] / total[3]) : 0;
      }
    }
  }

  // Everything after the first pass is drawn on |thread|'s rows: its
  // composite, the other passes over the kept batches, and the resolve.
  void FinishRows(int thread) {
    Composite(thread);
    for (int pass = 1; pass < Passes(); ++pass) {
      const Projector passProj = PassProjector(pass);
      fragments[static_cast<std::size_t>(thread)].clear();
      Clear(thread);
      for (const std::shared_ptr<const Batch>& batch : batches) Draw(*batch, thread, passProj);
      Composite(thread);
    }
    if (Sums()) Resolve(thread);
  }

  // A drawing thread: the batches in order as they come, then its rows of
  // the finished frame.
  void Run(int thread) {
    std::size_t next = 0;
    const Projector firstPass = PassProjector(0);
    try {
      ClearFirst(thread);
      for (;;) {
        std::shared_ptr<const Batch> batch;
        bool passOn = false;
        {
          std::unique_lock<std::mutex> lock(mutex);
          while (!(stopping || next < batches.size() || finishing)) {
            ++sleeping;
            more.wait(lock);
            --sleeping;
          }
          if (stopping) return;
          if (next < batches.size()) {
            batch = batches[next++];
          } else {
            break;  // finishing, and every batch is drawn
          }
          passOn = sleeping > 0;
        }
        // DrawMesh wakes one thread; each thread woken for a batch wakes the
        // next, so that the thread preparing the meshes does not pay for
        // waking them all.
        if (passOn) more.notify_one();
        Draw(*batch, thread, firstPass);
      }
      // Every batch is handed on: the kept batches no longer change.
      FinishRows(thread);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    more.notify_all();
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

namespace {

// The processors this process may run on (a job scheduler or taskset may
// give it fewer than the machine has).
unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void SetDrawingThreadLimit(unsigned count) { gThreadLimit = count; }

Rasteriser::Rasteriser(const View& view, Color background, std::vector<RenderLight> lights, Color ambient,
                       FrameSampling sampling)
    : impl_(std::make_unique<Impl>(view, sampling)) {
  Impl& d = *impl_;
  d.sampling.samples = std::clamp(sampling.samples, 1, kMaxFrameSamples);
  // A frame that keeps its coverage is drawn over nothing: its colours are
  // then those of what was drawn, premultiplied by their coverage.
  d.background = sampling.coverage ? Color(0, 0, 0) : background;
  d.ambient = ambient;
  d.lights = std::move(lights);
  d.shadows.assign(d.lights.size(), nullptr);
  const std::size_t pixels = static_cast<std::size_t>(d.proj.width) * d.proj.height;
  {
    std::lock_guard<std::mutex> lock(gSpareMutex);
    d.colour.swap(gSpare.colour);
    d.invDepth.swap(gSpare.invDepth);
    d.firstFragment.swap(gSpare.firstFragment);
    if (d.Sums()) d.sum.swap(gSpare.sum);
  }
  // Every pixel is cleared before it is drawn: by its drawing thread, or
  // below when there is none.
  d.colour.resize(pixels * 3);
  d.invDepth.resize(pixels);
  d.firstFragment.resize(pixels);
  // (So the first clear clears every row's: the buffer may hold another
  // frame's.)
  d.rowsWithFragments.assign(static_cast<std::size_t>(d.proj.height), 1);
  if (d.Sums()) d.sum.resize(pixels * static_cast<std::size_t>(d.SumStride()));
  // A frame smaller than two bands is drawn where it is asked for.
  const unsigned hardware = UsableProcessors();
  const unsigned bands = static_cast<unsigned>((d.proj.height + kBandRows - 1) / kBandRows);
  const unsigned limit = gThreadLimit.load();
  const unsigned count = std::min({hardware, limit > 0 ? limit : kMaxDrawingThreads, bands});
  d.fragments.resize(count);
  d.threadCount = static_cast<int>(count);
  if (count > 1) {
    for (unsigned i = 0; i < count; ++i) d.threads.emplace_back([&d, i] { d.Run(static_cast<int>(i)); });
  } else {
    d.ClearFirst(0);
  }
}

Rasteriser::~Rasteriser() {
  Impl& d = *impl_;
  d.Stop();
  std::lock_guard<std::mutex> lock(gSpareMutex);
  if (d.colour.capacity() > gSpare.colour.capacity()) {
    d.colour.swap(gSpare.colour);
    d.invDepth.swap(gSpare.invDepth);
    d.firstFragment.swap(gSpare.firstFragment);
  }
  if (d.sum.capacity() > gSpare.sum.capacity()) d.sum.swap(gSpare.sum);
}

void Rasteriser::SetShadowMap(LightObject* light, const ShadowMap* map) {
  Impl& d = *impl_;
  for (std::size_t i = 0; i < d.lights.size(); ++i) {
    if (d.lights[i].light == light && light != nullptr) d.shadows[i] = map;
  }
}

void Rasteriser::DrawMesh(INode* node, const Mesh& mesh, const Matrix3& objectToWorld, TimeValue t) {
  Impl& d = *impl_;
  const bool receives = node == nullptr || node->RcvShadows();

  // The lights in view space, with what their lists say of this node.
  struct ViewLight {
    RenderLight::Kind kind;
    Point3 where;  // position, or the direction towards the light
    Color color;
    const ShadowMap* shadow;
  };
  std::vector<ViewLight> lights;
  for (std::size_t i = 0; i < d.lights.size(); ++i) {
    const RenderLight& l = d.lights[i];
    if (l.light != nullptr && !l.light->Illuminates(node)) continue;
    const ShadowMap* shadow = receives ? d.shadows[i] : nullptr;
    if (l.kind == RenderLight::Kind::kOmni) {
      lights.push_back({l.kind, l.position * d.view.worldToView, l.color, shadow});
    } else {
      lights.push_back({l.kind, -VectorTransform(d.view.worldToView, l.direction).Normalize(), l.color, shadow});
    }
  }

  auto batch = std::make_shared<Batch>();
  VisitFaces(node, mesh, objectToWorld * d.view.worldToView, t, batch->textures, batch->surfaces,
             [&](const ViewFace& f) {
               // Flat diffuse light per face; the shadowed lights' parts are
               // taken out again per pixel.
               Color light = d.ambient;
               const int firstShadowed = static_cast<int>(batch->shadowed.size());
               for (const ViewLight& l : lights) {
                 const Point3 toLight =
                     l.kind == RenderLight::Kind::kOmni ? (l.where - f.centre).Normalize() : l.where;
                 const float cosine = DotProd(f.normal, toLight);
                 const Color part = l.color * std::max(0.0f, cosine);
                 light = light + part;
                 if (l.shadow != nullptr && cosine > 0.0f) {
                   batch->shadowed.push_back(
                       {l.shadow, part, std::sqrt(std::max(0.0f, 1.0f - cosine * cosine)) / cosine});
                 }
               }
               const int shadowedCount = static_cast<int>(batch->shadowed.size()) - firstShadowed;
               ViewVertex poly[kMaxClipped];
               const int n = ClipToView(d.proj, f.tri, poly);
               for (int i = 1; i + 1 < n; ++i) {
                 PreparedTriangle tri{{poly[0], poly[i], poly[i + 1]}, f.surface, light, firstShadowed, shadowedCount, 0, 0};
                 RowsReached(d.proj, tri.v, &tri.firstRow, &tri.lastRow);
                 batch->triangles.push_back(tri);
               }
             });
  if (batch->triangles.empty()) return;
  if (d.threads.empty()) {
    d.Draw(*batch, 0, d.PassProjector(0));
    // Kept for the other passes.
    if (d.Passes() > 1) d.batches.push_back(std::move(batch));
    return;
  }
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.batches.push_back(std::move(batch));
    // The drawing threads are woken for every few meshes, not for each:
    // waking them costs the calling thread more than a small mesh takes to
    // prepare. Finish wakes them for the rest.
    wake = d.batches.size() - d.woken >= kBatchesPerWake || d.batches.size() == 1;
    if (wake) d.woken = d.batches.size();
    wake = wake && d.sleeping > 0;
  }
  if (wake) d.more.notify_one();
}

FrameImage Rasteriser::Finish() {
  Impl& d = *impl_;
  FrameImage out;
  out.width = d.proj.width;
  out.height = d.proj.height;
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  if (d.sampling.coverage) out.alpha.resize(static_cast<std::size_t>(out.width) * out.height);
  if (d.threads.empty()) {
    d.out = &out;
    d.FinishRows(0);
  } else {
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      d.out = &out;
      d.finishing = true;
    }
    d.more.notify_all();
    for (std::thread& t : d.threads) t.join();
    d.threads.clear();
    if (d.failure) std::rethrow_exception(d.failure);
  }
  d.out = nullptr;
  for (std::vector<Fragment>& f : d.fragments) f.clear();
  return out;
}

std::vector<RenderLight> SceneLights(TimeValue t) {
  std::vector<RenderLight> out;
  std::vector<INode*> stack = {GetCOREInterface()->GetRootNode()};
  while (!stack.empty()) {
    INode* node = stack.back();
    stack.pop_back();
    for (int i = node->NumberOfChildren() - 1; i >= 0; --i) {
      if (INode* child = node->GetChildNode(i)) stack.push_back(child);
    }
    auto* light = dynamic_cast<GenLight*>(node->GetObjectRef());
    if (light == nullptr || !light->GetUseLight()) continue;
    const Matrix3 tm = node->GetNodeTM(t);
    RenderLight l;
    l.kind = light->Type() == DIR_LIGHT ? RenderLight::Kind::kDirectional : RenderLight::Kind::kOmni;
    l.position = tm.GetTrans();
    l.direction = (-tm.GetRow(2)).Normalize();
    l.color = light->GetRGBColor(t) * light->GetIntensity(t);
    l.light = light;
    out.push_back(l);
  }
  return out;
}

RenderLight DefaultKeyLight(const View& view) {
  // Down and forward from above the camera's left: in view space (-1, 1, 1)
  // is where the light comes from.
  const Matrix3 viewToWorld = Inverse(view.worldToView);
  RenderLight l;
  l.kind = RenderLight::Kind::kDirectional;
  l.direction = VectorTransform(viewToWorld, Point3(1.0f, -1.0f, -1.0f)).Normalize();
  l.color = Color(0.9f, 0.9f, 0.9f);
  return l;
}
