#include "rasteriser.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "bitmap.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "mesh.h"
#include "mtl.h"
#include "stdmat.h"

namespace {

constexpr float kNear = 0.01f;  // the near clipping plane, in view units in front of the camera
// An opacity this close to 1 differs from full cover by less than one step
// of an 8-bit picture.
constexpr float kOpaqueEnough = 1.0f - 0.5f / 255.0f;

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

Rgba Mix(const Rgba& x, const Rgba& y, float u) {
  return {x.r + (y.r - x.r) * u, x.g + (y.g - x.g) * u, x.b + (y.b - x.b) * u, x.a + (y.a - x.a) * u};
}

// A map's image as a drawn mesh sees it: 8-bit RGBA, rows top to bottom.
// A 32-bit storage's own bytes are shared (they stay as they are while the
// mesh is drawn, whatever the map loads meanwhile); any other storage is
// read into a copy.
struct Texture {
  int width = 0;
  int height = 0;
  std::shared_ptr<const std::uint8_t[]> rgba;

  explicit Texture(const Bitmap& bm) : width(bm.Width()), height(bm.Height()) {
    BitmapStorage* storage = bm.Storage();
    if (storage != nullptr) {
      rgba = storage->SharePixels32();
      if (rgba) return;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[rowBytes * static_cast<std::size_t>(height)]);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = &copy[static_cast<std::size_t>(y) * rowBytes];
      if (storage == nullptr || !storage->GetStorageRow8(0, y, width, row)) std::memset(row, 0, rowBytes);
    }
    rgba = std::move(copy);
  }

  // Bilinear sample at (u, v), v = 0 the bottom row; clamped at the edges,
  // so a cut-out does not bleed into the opposite side.
  Rgba Sample(float u, float v) const {
    const float fx = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(width) - 0.5f;
    const float fy = (1.0f - std::clamp(v, 0.0f, 1.0f)) * static_cast<float>(height) - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const float ax = fx - flx, ay = fy - fly;
    const int x0 = static_cast<int>(flx), y0 = static_cast<int>(fly);
    const int xa = std::clamp(x0, 0, width - 1), xb = std::clamp(x0 + 1, 0, width - 1);
    const int ya = std::clamp(y0, 0, height - 1), yb = std::clamp(y0 + 1, 0, height - 1);
    const std::uint8_t* p00 = &rgba[(static_cast<std::size_t>(ya) * width + xa) * 4];
    const std::uint8_t* p10 = &rgba[(static_cast<std::size_t>(ya) * width + xb) * 4];
    const std::uint8_t* p01 = &rgba[(static_cast<std::size_t>(yb) * width + xa) * 4];
    const std::uint8_t* p11 = &rgba[(static_cast<std::size_t>(yb) * width + xb) * 4];
    constexpr float k = 1.0f / 255.0f;
    const float w00 = (1.0f - ax) * (1.0f - ay) * k, w10 = ax * (1.0f - ay) * k;
    const float w01 = (1.0f - ax) * ay * k, w11 = ax * ay * k;
    auto at = [&](int c) {
      return static_cast<float>(p00[c]) * w00 + static_cast<float>(p10[c]) * w10 + static_cast<float>(p01[c]) * w01 +
             static_cast<float>(p11[c]) * w11;
    };
    return {at(0), at(1), at(2), at(3)};
  }
};

// A map tree resolved for one drawn mesh: bitmap maps read into textures,
// mix maps with their amount, any other map through its own evaluation.
class MapSampler {
 public:
  MapSampler(Texmap* map, TimeValue t, std::map<const Bitmap*, std::unique_ptr<Texture>>& textures)
      : map_(map), t_(t) {
    if (auto* bitmapMap = dynamic_cast<BitmapTex*>(map)) {
      kind_ = Kind::kBitmap;
      if (Bitmap* bm = bitmapMap->GetBitmap(t); bm != nullptr && bm->Width() > 0 && bm->Height() > 0) {
        auto& slot = textures[bm];
        if (!slot) slot = std::make_unique<Texture>(*bm);
        texture_ = slot.get();
      }
    } else if (auto* mix = dynamic_cast<MultiTex*>(map)) {
      kind_ = Kind::kMix;
      amount_ = std::clamp(mix->GetMixAmount(t), 0.0f, 1.0f);
      for (int i = 0; i < 2; ++i) {
        Texmap* sub = mix->NumSubTexmaps() > i ? mix->GetSubTexmap(i) : nullptr;
        if (sub != nullptr) subs_[i] = std::make_unique<MapSampler>(sub, t, textures);
      }
    }
  }

  Rgba Sample(float u, float v) const {
    switch (kind_) {
      case Kind::kBitmap:
        return texture_ != nullptr ? texture_->Sample(u, v) : Rgba{0, 0, 0, 1};
      case Kind::kMix: {
        const Rgba a = subs_[0] ? subs_[0]->Sample(u, v) : Rgba{0, 0, 0, 1};
        const Rgba b = subs_[1] ? subs_[1]->Sample(u, v) : Rgba{0, 0, 0, 1};
        return Mix(a, b, amount_);
      }
      case Kind::kOther:
        break;
    }
    // A map of another kind is evaluated by its own code, which need not
    // expect the drawing threads to call it at once.
    static std::mutex evaluating;
    std::lock_guard<std::mutex> lock(evaluating);
    const AColor c = map_->EvalUV(t_, u, v);
    return {c.r, c.g, c.b, c.a};
  }

 private:
  enum class Kind { kBitmap, kMix, kOther };
  Kind kind_ = Kind::kOther;
  Texmap* map_;
  TimeValue t_;
  const Texture* texture_ = nullptr;
  float amount_ = 0;
  std::unique_ptr<MapSampler> subs_[2];
};

// What one face is drawn with.
struct Surface {
  Color diffuse = Color(0.7f, 0.7f, 0.7f);
  std::unique_ptr<MapSampler> diffuseMap;
  float diffuseAmount = 1;
  float opacity = 1;
  std::unique_ptr<MapSampler> opacityMap;
  float opacityAmount = 1;
  float selfIllum = 0;
  bool twoSided = false;

  bool Opaque() const { return opacity >= 1.0f && !opacityMap; }
};

std::unique_ptr<MapSampler> EnabledMap(StdMat* m, int slot, TimeValue t, float* amount,
                                       std::map<const Bitmap*, std::unique_ptr<Texture>>& textures) {
  Texmap* map = m->GetSubTexmap(slot);
  if (map == nullptr || !m->MapEnabled(slot)) return nullptr;
  *amount = std::clamp(m->GetTexmapAmt(slot, t), 0.0f, 1.0f);
  return std::make_unique<MapSampler>(map, t, textures);
}

Surface ResolveSurface(Mtl* mtl, MtlID id, TimeValue t, std::map<const Bitmap*, std::unique_ptr<Texture>>& textures) {
  Surface s;
  if (auto* multi = dynamic_cast<MultiMtl*>(mtl)) {
    const int n = multi->NumSubMtls();
    mtl = n > 0 ? multi->GetSubMtl(static_cast<int>(id) % n) : nullptr;
  }
  if (mtl == nullptr) return s;
  s.diffuse = mtl->GetDiffuse(t);
  if (auto* sm = dynamic_cast<StdMat*>(mtl)) {
    s.diffuseMap = EnabledMap(sm, ID_DI, t, &s.diffuseAmount, textures);
    s.opacityMap = EnabledMap(sm, ID_OP, t, &s.opacityAmount, textures);
    s.opacity = std::clamp(sm->GetOpacity(t), 0.0f, 1.0f);
    s.selfIllum = std::clamp(sm->GetSelfIllum(t), 0.0f, 1.0f);
    s.twoSided = sm->GetTwoSided() != FALSE;
  }
  return s;
}

// A vertex in view space with its texture coordinates.
struct ViewVertex {
  Point3 p;
  float u = 0, v = 0;
};

ViewVertex Between(const ViewVertex& a, const ViewVertex& b, float s) {
  return {a.p + (b.p - a.p) * s, a.u + (b.u - a.u) * s, a.v + (b.v - a.v) * s};
}

// The part of the triangle in front of the near plane (z <= -kNear), as a
// convex polygon of up to four vertices.
int ClipNear(const ViewVertex in[3], ViewVertex out[4]) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const ViewVertex& a = in[i];
    const ViewVertex& b = in[(i + 1) % 3];
    const bool aIn = a.p.z <= -kNear, bIn = b.p.z <= -kNear;
    if (aIn) out[n++] = a;
    if (aIn != bIn) {
      // The crossing is computed from the same end whichever triangle asks,
      // so two triangles that share the edge get the same point and leave
      // no crack between them.
      const bool aFirst = std::tie(a.p.x, a.p.y, a.p.z) < std::tie(b.p.x, b.p.y, b.p.z);
      const ViewVertex& from = aFirst ? a : b;
      const ViewVertex& to = aFirst ? b : a;
      out[n++] = Between(from, to, (-kNear - from.p.z) / (to.p.z - from.p.z));
    }
  }
  return n;
}

// A pixel's share of a surface that is not fully opaque.
struct Fragment {
  float invDepth;
  float r, g, b, a;
  int next;
};

// How a view turns view-space points into pixels.
struct Projector {
  int width = 1, height = 1;
  float focal = 1;
  bool perspective = true;
  // Where in its pixel a sample is taken: the picture is moved by this many
  // pixels, so the scan's pixel centres fall elsewhere on the scene.
  float offsetX = 0, offsetY = 0;

  explicit Projector(const View& view)
      : width(std::max(1, view.screenW)),
        height(std::max(1, view.screenH)),
        focal(static_cast<float>(width) * 0.5f / std::tan(std::clamp(view.fov, 0.01f, 3.1f) * 0.5f)),
        perspective(view.perspective != FALSE) {}

  // The screen position of a view-space point in front of the camera, and
  // the reciprocal of its depth.
  void Project(const Point3& p, float& sx, float& sy, float& w) const {
    w = 1.0f / -p.z;
    if (perspective) {
      sx = static_cast<float>(width) * 0.5f + p.x * focal * w;
      sy = static_cast<float>(height) * 0.5f - p.y * focal * w;
    } else {
      sx = static_cast<float>(width) * 0.5f + p.x;
      sy = static_cast<float>(height) * 0.5f - p.y;
    }
    sx += offsetX;
    sy += offsetY;
  }
};

// How far from the picture's middle, in pixels along either axis, a drawn
// triangle may reach once it is clipped. Far outside any picture, so only
// triangles that reach further are cut (and cutting them there changes no
// pixel of the picture), and well inside the range in which ScanTriangle
// decides coverage exactly in integers.
constexpr double kGuardBand = 4e6;

// A triangle clipped to the view: four vertices from the near plane, and at
// most one more for each side of the guard band.
constexpr int kMaxClipped = 8;

// The part of the triangle that is drawn, as a convex polygon of up to
// kMaxClipped vertices: in front of the near plane and, seen through |proj|,
// within kGuardBand of the picture's middle. Without the guard band a vertex
// near the camera and far to its side projects billions of pixels away,
// where the scan can neither decide coverage nor hold the position in an
// integer. In a perspective view the guard band's planes meet at the
// camera, so they also cut away what the near plane's crossing, worked out
// in single precision, leaves behind the camera when the triangle is huge
// (its rounding is then larger than the near distance). They are cut in
// double precision.
int ClipToView(const Projector& proj, const ViewVertex in[3], ViewVertex out[kMaxClipped]) {
  int n = ClipNear(in, out);
  ViewVertex buffers[2][kMaxClipped];
  const ViewVertex* poly = out;
  int cuts = 0;
  const double focal = proj.perspective ? proj.focal : 1.0;
  // How far inside side |side| of the guard band a point is (negative
  // outside), in units that need not agree between sides.
  auto inside = [&](int side, const Point3& p) -> double {
    const double band = proj.perspective ? kGuardBand * -static_cast<double>(p.z) : kGuardBand;
    switch (side) {
      case 0: return band - focal * p.x;
      case 1: return band + focal * p.x;
      case 2: return band - focal * p.y;
      default: return band + focal * p.y;
    }
  };
  for (int side = 0; side < 4 && n > 0; ++side) {
    bool allIn = true;
    for (int i = 0; i < n && allIn; ++i) allIn = inside(side, poly[i].p) >= 0.0;
    if (allIn) continue;
    ViewVertex* next = buffers[cuts++ % 2];
    int m = 0;
    // A convex polygon gains at most one vertex; rounding can leave one a
    // hair from convex, and what it would add beyond the room is left out.
    auto put = [&](const ViewVertex& v) {
      if (m < kMaxClipped) next[m++] = v;
    };
    for (int i = 0; i < n; ++i) {
      const ViewVertex& a = poly[i];
      const ViewVertex& b = poly[(i + 1) % n];
      const double da = inside(side, a.p), db = inside(side, b.p);
      const bool aIn = da >= 0.0, bIn = db >= 0.0;
      if (aIn) put(a);
      if (aIn != bIn) {
        // From the same end whichever triangle asks, as at the near plane.
        const bool aFirst = std::tie(a.p.x, a.p.y, a.p.z) < std::tie(b.p.x, b.p.y, b.p.z);
        const ViewVertex& from = aFirst ? a : b;
        const ViewVertex& to = aFirst ? b : a;
        const double dFrom = aFirst ? da : db, dTo = aFirst ? db : da;
        const double s = dFrom / (dFrom - dTo);
        auto at = [s](float x, float y) { return static_cast<float>(x + (static_cast<double>(y) - x) * s); };
        put({Point3(at(from.p.x, to.p.x), at(from.p.y, to.p.y), at(from.p.z, to.p.z)), at(from.u, to.u), at(from.v, to.v)});
      }
    }
    poly = next;
    n = m;
  }
  if (poly != out) std::copy(poly, poly + n, out);
  return n;
}

// What a pixel inside a triangle gets: its reciprocal depth and its
// perspective-correct texture coordinates and view-space point.
struct PixelSample {
  int x, y;
  float invDepth;
  float u, v;
  Point3 p;
};

// The rows of a frame one drawing thread owns: every row whose band of
// |height| rows is |index| modulo |count|. The default owns every row.
struct Rows {
  int height = 1;
  int count = 1;
  int index = 0;
  bool Has(int y) const { return count == 1 || (y / height) % count == index; }
};

// |v| (a whole number) as an int within [lo, hi]: a value beyond either end,
// or not a number, is that end.
int PixelIndex(float v, int lo, int hi) {
  if (!(v >= static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// Calls |pixel| for every pixel centre inside the triangle (view-space
// vertices in front of the camera) on the rows |rows| owns. A centre exactly
// on an edge shared by two triangles belongs to one of them.
template <typename Pixel>
void ScanTriangle(const Projector& proj, const ViewVertex& a, const ViewVertex& b, const ViewVertex& c,
                  const Rows& rows, Pixel&& pixel) {
  float x[3], y[3], w[3];
  const ViewVertex* v[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) proj.Project(v[i]->p, x[i], y[i], w[i]);
  float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  if (area == 0.0f || !std::isfinite(area)) return;
  if (area < 0.0f) {  // one winding for every triangle, so shared edges run opposite ways
    std::swap(v[1], v[2]);
    std::swap(x[1], x[2]);
    std::swap(y[1], y[2]);
    std::swap(w[1], w[2]);
    area = -area;
  }
  // The triangle whose edge runs down the screen (or right) owns the edge.
  auto owns = [&](int i, int j) {
    const float dx = x[j] - x[i], dy = y[j] - y[i];
    return dy > 0.0f || (dy == 0.0f && dx > 0.0f);
  };
  const bool own0 = owns(1, 2), own1 = owns(2, 0), own2 = owns(0, 1);
  // The box of pixels to test, kept to the picture (and one past each end)
  // before it is converted, so no position converts to an integer that
  // cannot hold it.
  const int x0 = PixelIndex(std::floor(std::min({x[0], x[1], x[2]})), 0, proj.width);
  const int x1 = PixelIndex(std::ceil(std::max({x[0], x[1], x[2]})), -1, proj.width - 1);
  const int y0 = PixelIndex(std::floor(std::min({y[0], y[1], y[2]})), 0, proj.height);
  const int y1 = PixelIndex(std::ceil(std::max({y[0], y[1], y[2]})), -1, proj.height - 1);
  const ViewVertex& va = *v[0];
  const ViewVertex& vb = *v[1];
  const ViewVertex& vc = *v[2];
  // Coverage is decided on positions snapped to 1/256 pixel, in integers:
  // exact, so two triangles that share an edge agree on every pixel centre
  // along it and leave neither a crack nor a pixel drawn twice. (Vertices
  // projected millions of pixels away keep the floating-point test.)
  constexpr float kSub = 256.0f;
  bool exact = true;
  for (int i = 0; i < 3; ++i) exact &= std::fabs(x[i]) < 8e6f && std::fabs(y[i]) < 8e6f;
  std::int64_t X[3] = {}, Y[3] = {};
  for (int i = 0; exact && i < 3; ++i) {
    X[i] = std::llround(x[i] * kSub);
    Y[i] = std::llround(y[i] * kSub);
  }
  for (int py = y0; py <= y1; ++py) {
    if (!rows.Has(py)) continue;
    for (int px = x0; px <= x1; ++px) {
      const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
      if (exact) {
        const std::int64_t CX = static_cast<std::int64_t>(px) * 256 + 128, CY = static_cast<std::int64_t>(py) * 256 + 128;
        const std::int64_t g0 = (X[2] - X[1]) * (CY - Y[1]) - (Y[2] - Y[1]) * (CX - X[1]);
        const std::int64_t g1 = (X[0] - X[2]) * (CY - Y[2]) - (Y[0] - Y[2]) * (CX - X[2]);
        const std::int64_t g2 = (X[1] - X[0]) * (CY - Y[0]) - (Y[1] - Y[0]) * (CX - X[0]);
        if (g0 < 0 || g1 < 0 || g2 < 0) continue;
        if ((g0 == 0 && !own0) || (g1 == 0 && !own1) || (g2 == 0 && !own2)) continue;
      }
      float f0 = (x[2] - x[1]) * (cy - y[1]) - (y[2] - y[1]) * (cx - x[1]);
      float f1 = (x[0] - x[2]) * (cy - y[2]) - (y[0] - y[2]) * (cx - x[2]);
      float f2 = (x[1] - x[0]) * (cy - y[0]) - (y[1] - y[0]) * (cx - x[0]);
      if (!exact) {
        if (f0 < 0.0f || f1 < 0.0f || f2 < 0.0f) continue;
        if ((f0 == 0.0f && !own0) || (f1 == 0.0f && !own1) || (f2 == 0.0f && !own2)) continue;
      }
      // Weights for the attributes; a covered centre a rounding step outside
      // in floating point still gets weights inside the triangle.
      f0 = std::max(f0, 0.0f);
      f1 = std::max(f1, 0.0f);
      f2 = std::max(f2, 0.0f);
      const float sum = f0 + f1 + f2;
      if (sum <= 0.0f) continue;
      const float e0 = f0 / sum * w[0], e1 = f1 / sum * w[1], e2 = f2 / sum * w[2];
      const float iw = e0 + e1 + e2;
      PixelSample sample{px, py, iw, (e0 * va.u + e1 * vb.u + e2 * vc.u) / iw, (e0 * va.v + e1 * vb.v + e2 * vc.v) / iw,
                         (va.p * e0 + vb.p * e1 + vc.p * e2) / iw};
      pixel(sample);
    }
  }
}

// One face of a mesh in view space, with its surface, facing the view.
struct ViewFace {
  ViewVertex tri[3];
  const Surface* surface;
  Point3 normal;  // towards the view
  Point3 centre;
};

// Calls |face| for every face of |mesh| that a view sees (back faces of a
// one-sided surface are left out), with the node's material resolved per
// material index; faces naming a missing vertex are skipped.
// The surfaces are kept in |surfaces| (by material index), their textures
// in |textures|.
template <typename FaceFn>
void VisitFaces(INode* node, const Mesh& mesh, const Matrix3& toView, TimeValue t,
                std::map<const Bitmap*, std::unique_ptr<Texture>>& textures, std::map<MtlID, Surface>& surfaces,
                FaceFn&& face) {
  Mtl* mtl = node != nullptr ? node->GetMtl() : nullptr;
  const int nv = mesh.getNumVerts();
  const bool textured = mesh.getNumTVFaces() == mesh.getNumFaces();
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    const Face& mf = mesh.faces[static_cast<std::size_t>(f)];
    if (mf.v[0] >= static_cast<DWORD>(nv) || mf.v[1] >= static_cast<DWORD>(nv) || mf.v[2] >= static_cast<DWORD>(nv))
      continue;
    ViewFace vf;
    for (int i = 0; i < 3; ++i) {
      vf.tri[i].p = mesh.verts[mf.v[i]] * toView;
      if (textured) {
        const DWORD tvi = mesh.tvFace[static_cast<std::size_t>(f)].t[i];
        if (tvi < static_cast<DWORD>(mesh.getNumTVerts())) {
          vf.tri[i].u = mesh.tVerts[tvi].x;
          vf.tri[i].v = mesh.tVerts[tvi].y;
        }
      }
    }
    auto found = surfaces.find(mf.getMatID());
    if (found == surfaces.end()) found = surfaces.emplace(mf.getMatID(), ResolveSurface(mtl, mf.getMatID(), t, textures)).first;
    vf.surface = &found->second;
    // Facing: the normal points towards the view (the view-space origin).
    vf.normal = CrossProd(vf.tri[1].p - vf.tri[0].p, vf.tri[2].p - vf.tri[0].p).Normalize();
    vf.centre = (vf.tri[0].p + vf.tri[1].p + vf.tri[2].p) / 3.0f;
    if (DotProd(vf.normal, -vf.centre) < 0.0f) {
      if (!vf.surface->twoSided) continue;
      vf.normal = -vf.normal;
    }
    face(vf);
  }
}

// The surface's colour and opacity at (u, v), before lighting.
Rgba SurfaceAt(const Surface& s, float u, float v) {
  Rgba base{s.diffuse.r, s.diffuse.g, s.diffuse.b, 1};
  if (s.diffuseMap) base = Mix(base, s.diffuseMap->Sample(u, v), s.diffuseAmount);
  float alpha = s.opacity;
  if (s.opacityMap) {
    const Rgba m = s.opacityMap->Sample(u, v);
    alpha *= 1.0f + ((m.r + m.g + m.b) / 3.0f - 1.0f) * s.opacityAmount;
  }
  base.a = std::clamp(alpha, 0.0f, 1.0f);
  return base;
}

// A light's depth picture: the reciprocal distance of the nearest surface
// that stops the light at each pixel (0 where nothing does).
struct ShadowDepth {
  View view;
  Projector proj;
  std::vector<float> invDepth;
  // How much nearer than a point something must be to shadow it, as a share
  // of the point's distance: two of the map's pixels at that distance, so a
  // surface does not shadow itself where the map's pixels are coarse.
  float relativeBias;
  explicit ShadowDepth(const View& v)
      : view(v),
        proj(v),
        invDepth(static_cast<std::size_t>(proj.width) * proj.height, 0.0f),
        relativeBias(4.0f * std::tan(std::clamp(v.fov, 0.01f, 3.1f) * 0.5f) / static_cast<float>(proj.width)) {}
};

}  // namespace

struct ShadowMap::Impl {
  ShadowDepth depth;
  explicit Impl(const View& v) : depth(v) {}
};

ShadowMap::ShadowMap(const View& lightView) : impl_(std::make_unique<Impl>(lightView)) {}
ShadowMap::~ShadowMap() = default;

void ShadowMap::DrawMesh(INode* node, const Mesh& mesh, const Matrix3& objectToWorld, TimeValue t) {
  ShadowDepth& d = impl_->depth;
  std::map<const Bitmap*, std::unique_ptr<Texture>> textures;
  std::map<MtlID, Surface> surfaces;
  VisitFaces(node, mesh, objectToWorld * d.view.worldToView, t, textures, surfaces, [&](const ViewFace& f) {
    ViewVertex poly[kMaxClipped];
    const int n = ClipToView(d.proj, f.tri, poly);
    for (int i = 1; i + 1 < n; ++i) {
      ScanTriangle(d.proj, poly[0], poly[i], poly[i + 1], Rows{}, [&](const PixelSample& px) {
        const std::size_t at = static_cast<std::size_t>(px.y) * d.proj.width + px.x;
        if (px.invDepth <= d.invDepth[at]) return;
        // A cut-out stops the light where its mask is more than half opaque,
        // so the shadow takes the subject's outline.
        if (SurfaceAt(*f.surface, px.u, px.v).a < 0.5f) return;
        d.invDepth[at] = px.invDepth;
      });
    }
  });
}

float ShadowMap::Lit(const Point3& world, float slope) const {
  const ShadowDepth& d = impl_->depth;
  const Point3 p = world * d.view.worldToView;
  if (p.z > -kNear) return 1.0f;
  float sx, sy, w;
  d.proj.Project(p, sx, sy, w);
  // Every sample falls outside the map: lit. (A position this far out may
  // be beyond what an int holds.)
  if (!(sx >= -1.0f && sx < static_cast<float>(d.proj.width) + 1.0f && sy >= -1.0f &&
        sy < static_cast<float>(d.proj.height) + 1.0f))
    return 1.0f;
  // 3 x 3 samples around the point, for a soft edge; a point is in shadow
  // when something lies clearly nearer to the light than it does.
  const int cx = static_cast<int>(std::floor(sx)), cy = static_cast<int>(std::floor(sy));
  int lit = 0, samples = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = cx + dx, y = cy + dy;
      ++samples;
      if (x < 0 || y < 0 || x >= d.proj.width || y >= d.proj.height) {
        ++lit;
        continue;
      }
      const float nearest = d.invDepth[static_cast<std::size_t>(y) * d.proj.width + x];
      if (nearest <= w * (1.0f + d.relativeBias * (1.0f + std::clamp(slope, 0.0f, 8.0f)))) ++lit;
    }
  }
  return static_cast<float>(lit) / static_cast<float>(samples);
}

namespace {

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
};

// One drawn mesh, prepared on the calling thread: its triangles and
// everything they are drawn with, the images of its maps included, so the
// drawing threads read nothing of the scene.
struct Batch {
  std::map<const Bitmap*, std::unique_ptr<Texture>> textures;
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

  // |thread|'s rows cleared to the background, with nothing drawn.
  void Clear(int thread) {
    const Rows rows = RowsOf(thread);
    const std::size_t w = static_cast<std::size_t>(proj.width);
    for (int y = 0; y < proj.height; ++y) {
      if (!rows.Has(y)) continue;
      const std::size_t first = static_cast<std::size_t>(y) * w;
      for (std::size_t i = first; i < first + w; ++i) {
        colour[3 * i] = background.r;
        colour[3 * i + 1] = background.g;
        colour[3 * i + 2] = background.b;
      }
      std::fill_n(invDepth.begin() + static_cast<std::ptrdiff_t>(first), w, 0.0f);
      std::fill_n(firstFragment.begin() + static_cast<std::ptrdiff_t>(first), w, -1);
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

  // Every triangle of |batch| on |thread|'s rows.
  void Draw(const Batch& batch, int thread, const Projector& passProj) {
    const Rows rows = RowsOf(thread);
    std::vector<Fragment>& own = fragments[static_cast<std::size_t>(thread)];
    for (const PreparedTriangle& tri : batch.triangles) {
      const Surface& s = *tri.surface;
      const bool opaque = s.Opaque();
      ScanTriangle(passProj, tri.v[0], tri.v[1], tri.v[2], rows, [&](const PixelSample& px) {
        const std::size_t at = static_cast<std::size_t>(px.y) * proj.width + px.x;
        if (px.invDepth <= invDepth[at]) return;  // behind what is already opaque there
        const Rgba base = SurfaceAt(s, px.u, px.v);
        if (!opaque && base.a <= 0.0f) return;
        Color here = tri.light;
        if (tri.shadowedCount > 0) {
          const Point3 world = px.p * viewToWorld;
          for (int k = 0; k < tri.shadowedCount; ++k) {
            const Shadowed& sh = batch.shadowed[static_cast<std::size_t>(tri.firstShadowed + k)];
            here = here - sh.part * (1.0f - sh.map->Lit(world, sh.slope));
          }
        }
        // Self-illumination mixes the lit colour with the unlit one.
        const float r = base.r * (here.r + (1.0f - here.r) * s.selfIllum);
        const float g = base.g * (here.g + (1.0f - here.g) * s.selfIllum);
        const float b = base.b * (here.b + (1.0f - here.b) * s.selfIllum);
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
    for (int y = 0; y < proj.height; ++y) {
      if (!rows.Has(y)) continue;
      for (int x = 0; x < proj.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(y) * proj.width + x;
        float c[3] = {colour[3 * at], colour[3 * at + 1], colour[3 * at + 2]};
        float cover = invDepth[at] > 0.0f ? 1.0f : 0.0f;
        if (firstFragment[at] >= 0) {
          list.clear();
          for (int k = firstFragment[at]; k >= 0; k = own[static_cast<std::size_t>(k)].next) {
            const Fragment& f = own[static_cast<std::size_t>(k)];
            if (f.invDepth > invDepth[at]) list.push_back(&f);
          }
          // Far to near; equal depths in the order drawn, so the result does
          // not depend on the sort.
          std::stable_sort(list.begin(), list.end(),
                           [](const Fragment* p, const Fragment* q) { return p->invDepth < q->invDepth; });
          for (const Fragment* f : list) {
            c[0] += (f->r - c[0]) * f->a;
            c[1] += (f->g - c[1]) * f->a;
            c[2] += (f->b - c[2]) * f->a;
            cover += (1.0f - cover) * f->a;
          }
        }
        if (sums) {
          float* total = &sum[stride * at];
          for (int i = 0; i < 3; ++i) total[i] += c[i];
          if (stride == 4) total[3] += cover;
        } else {
          for (int i = 0; i < 3; ++i) out->rgb[3 * at + static_cast<std::size_t>(i)] = To8(c[i]);
        }
      }
    }
  }

  static std::uint8_t To8(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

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
                 batch->triangles.push_back(
                     {{poly[0], poly[i], poly[i + 1]}, f.surface, light, firstShadowed, shadowedCount});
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
