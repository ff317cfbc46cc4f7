// Triangles from view space to pixels: the projection of a view, clipping at
// the near plane and at a guard band far outside the picture, and the scan
// that finds the pixel centres a triangle covers, with its reciprocal depth
// and perspective-correct attributes at each.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "object.h"
#include "point3.h"
#include "raster_surface.h"

namespace raster {

constexpr float kNear = 0.01f;  // the near clipping plane, in view units in front of the camera

// A vertex in view space with its texture coordinates.
struct ViewVertex {
  Point3 p;
  float u = 0, v = 0;
};

inline ViewVertex Between(const ViewVertex& a, const ViewVertex& b, float s) {
  return {a.p + (b.p - a.p) * s, a.u + (b.u - a.u) * s, a.v + (b.v - a.v) * s};
}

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

// The part of the triangle in front of the near plane (z <= -kNear), as a
// convex polygon of up to four vertices. An edge that crosses the plane is
// cut at the same point whichever of two triangles sharing it asks.
int ClipNear(const ViewVertex in[3], ViewVertex out[4]);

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
// kMaxClipped vertices (returns their count): in front of the near plane
// and, seen through |proj|, within kGuardBand of the picture's middle.
int ClipToView(const Projector& proj, const ViewVertex in[3], ViewVertex out[kMaxClipped]);

// A pixel centre inside a triangle: its reciprocal depth, its
// perspective-correct texture coordinates, and its view-space point worked
// out when asked for (most pixels need none).
struct PixelSample {
  int x, y;
  float invDepth;
  float u, v;
  float e0, e1, e2;  // the corners' weights, over their depths
  const ViewVertex* a;
  const ViewVertex* b;
  const ViewVertex* c;
  RASTER_PIXEL_INLINE float U() const { return u; }
  RASTER_PIXEL_INLINE float V() const { return v; }
  RASTER_PIXEL_INLINE Point3 P() const { return (a->p * e0 + b->p * e1 + c->p * e2) / invDepth; }
};

// The rows of a frame one drawing thread owns: every row whose band of
// |height| rows is |index| modulo |count|. The default owns every row.
struct Rows {
  int height = 1;
  int count = 1;
  int index = 0;
  bool Has(int y) const { return count == 1 || (y / height) % count == index; }
  // Whether any of the rows from |first| to |last| (not negative) is one of
  // these.
  bool AnyFrom(int first, int last) const {
    if (last < first) return false;
    if (count == 1) return true;
    const int firstBand = first / height, lastBand = last / height;
    if (lastBand - firstBand + 1 >= count) return true;
    for (int band = firstBand; band <= lastBand; ++band) {
      if (band % count == index) return true;
    }
    return false;
  }
};

// |v| (a whole number) as an int within [lo, hi]: a value beyond either end,
// or not a number, is that end.
inline int PixelIndex(float v, int lo, int hi) {
  if (!(v >= static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// |n| / |d| rounded down, and up; |d| > 0.
inline std::int64_t FloorDiv(std::int64_t n, std::int64_t d) {
  const std::int64_t q = n / d;
  return q - (n % d != 0 && n < 0 ? 1 : 0);
}
inline std::int64_t CeilDiv(std::int64_t n, std::int64_t d) {
  const std::int64_t q = n / d;
  return q + (n % d != 0 && n > 0 ? 1 : 0);
}

// The pixel centres of a row inside a triangle, a few side by side: for
// pixel k of |count| (x + k, y), whether it is inside at all (sum > 0), its
// reciprocal depth, its corners' weights over their depths and, when asked
// for, its texture coordinates.
constexpr int kScanGroup = 8;
struct ScanGroup {
  int x, y, count;
  float sum[kScanGroup];
  float invDepth[kScanGroup];
  float e[3][kScanGroup];
  float u[kScanGroup], v[kScanGroup];
  const ViewVertex* corner[3];
};

// Calls |group| with every run of pixel centres inside the triangle
// (view-space vertices in front of the camera) on the rows |rows| owns, row
// by row, left to right, a ScanGroup at a time; its texture coordinates are
// worked out only |withCoordinates|. A centre exactly on an edge shared by
// two triangles belongs to one of them.
template <bool withCoordinates, typename Group>
void ScanTriangleGroups(const Projector& proj, const ViewVertex& a, const ViewVertex& b, const ViewVertex& c,
                        const Rows& rows, Group&& group) {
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
  const bool own[3] = {owns(1, 2), owns(2, 0), owns(0, 1)};
  // The box of pixels to test, kept to the picture (and one past each end)
  // before it is converted, so no position converts to an integer that
  // cannot hold it.
  const int x0 = PixelIndex(std::floor(std::min({x[0], x[1], x[2]})), 0, proj.width);
  const int x1 = PixelIndex(std::ceil(std::max({x[0], x[1], x[2]})), -1, proj.width - 1);
  const int y0 = PixelIndex(std::floor(std::min({y[0], y[1], y[2]})), 0, proj.height);
  const int y1 = PixelIndex(std::ceil(std::max({y[0], y[1], y[2]})), -1, proj.height - 1);
  if (x0 > x1) return;
  // Edge i runs from corner kFrom[i] to corner kTo[i], opposite corner i.
  constexpr int kFrom[3] = {1, 2, 0}, kTo[3] = {2, 0, 1};
  // The attributes at the pixels of a run, a group at a time: per edge, the
  // part that stays the same along a row is worked out once for the row, in
  // the same operations as at each pixel, and the pixels of a group go
  // through the same arithmetic side by side (which a compiler can do in
  // one vector), so each pixel's values are those of its own arithmetic.
  constexpr int kGroup = kScanGroup;
  const float ua = v[0]->u, ub = v[1]->u, uc = v[2]->u, va = v[0]->v, vb = v[1]->v, vc = v[2]->v;
  float dy[3], fromX[3];
  for (int i = 0; i < 3; ++i) {
    dy[i] = y[kTo[i]] - y[kFrom[i]];
    fromX[i] = x[kFrom[i]];
  }
  ScanGroup g;
  for (int i = 0; i < 3; ++i) g.corner[i] = v[i];
  auto run = [&](int first, int last, int py, const float rowPart[3]) {
    g.y = py;
    // (Held in locals, which the group's results cannot overwrite, so the
    // group's loop needs no check before it runs in vectors.)
    const float r0 = rowPart[0], r1 = rowPart[1], r2 = rowPart[2];
    const float dy0 = dy[0], dy1 = dy[1], dy2 = dy[2], fx0 = fromX[0], fx1 = fromX[1], fx2 = fromX[2];
    const float w0 = w[0], w1 = w[1], w2 = w[2];
    for (int start = first; start <= last; start += kGroup) {
      float sum[kGroup], e0[kGroup], e1[kGroup], e2[kGroup], iw[kGroup], us[kGroup], vs[kGroup];
      for (int k = 0; k < kGroup; ++k) {
        const float cx = static_cast<float>(start + k) + 0.5f;
        // A covered centre a rounding step outside in floating point still
        // gets weights inside the triangle.
        const float f0 = std::max(r0 - dy0 * (cx - fx0), 0.0f);
        const float f1 = std::max(r1 - dy1 * (cx - fx1), 0.0f);
        const float f2 = std::max(r2 - dy2 * (cx - fx2), 0.0f);
        sum[k] = f0 + f1 + f2;
        e0[k] = f0 / sum[k] * w0;
        e1[k] = f1 / sum[k] * w1;
        e2[k] = f2 / sum[k] * w2;
        iw[k] = e0[k] + e1[k] + e2[k];
        if constexpr (withCoordinates) {
          us[k] = (e0[k] * ua + e1[k] * ub + e2[k] * uc) / iw[k];
          vs[k] = (e0[k] * va + e1[k] * vb + e2[k] * vc) / iw[k];
        }
      }
      for (int k = 0; k < kGroup; ++k) {
        g.sum[k] = sum[k];
        g.e[0][k] = e0[k];
        g.e[1][k] = e1[k];
        g.e[2][k] = e2[k];
        g.invDepth[k] = iw[k];
        if constexpr (withCoordinates) {
          g.u[k] = us[k];
          g.v[k] = vs[k];
        }
      }
      g.x = start;
      g.count = std::min(kGroup, last - start + 1);
      group(static_cast<const ScanGroup&>(g));
    }
  };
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
    const float cy = static_cast<float>(py) + 0.5f;
    float rowPart[3];
    for (int i = 0; i < 3; ++i) rowPart[i] = (x[kTo[i]] - x[kFrom[i]]) * (cy - y[kFrom[i]]);
    if (exact) {
      // Each edge's test is linear along the row: the centres inside are one
      // run, found from the test at the box's first pixel and its step.
      const std::int64_t CY = static_cast<std::int64_t>(py) * 256 + 128, CX = static_cast<std::int64_t>(x0) * 256 + 128;
      std::int64_t lo = x0, hi = x1;
      for (int i = 0; i < 3 && lo <= hi; ++i) {
        const int j = kFrom[i], k = kTo[i];
        const std::int64_t gi = (X[k] - X[j]) * (CY - Y[j]) - (Y[k] - Y[j]) * (CX - X[j]);
        const std::int64_t step = -(Y[k] - Y[j]) * 256;
        // Inside: gi + step * n >= need, n pixels right of x0 (a centre on
        // the edge counts only for the triangle that owns the edge).
        const std::int64_t need = own[i] ? 0 : 1;
        if (step == 0) {
          if (gi < need) hi = lo - 1;
        } else if (step > 0) {
          lo = std::max(lo, x0 + CeilDiv(need - gi, step));
        } else {
          hi = std::min(hi, x0 + FloorDiv(gi - need, -step));
        }
      }
      if (lo <= hi) run(static_cast<int>(lo), static_cast<int>(hi), py, rowPart);
      continue;
    }
    for (int px = x0; px <= x1; ++px) {
      const float cx = static_cast<float>(px) + 0.5f;
      float f[3];
      for (int i = 0; i < 3; ++i) f[i] = rowPart[i] - (y[kTo[i]] - y[kFrom[i]]) * (cx - x[kFrom[i]]);
      if (f[0] < 0.0f || f[1] < 0.0f || f[2] < 0.0f) continue;
      if ((f[0] == 0.0f && !own[0]) || (f[1] == 0.0f && !own[1]) || (f[2] == 0.0f && !own[2])) continue;
      run(px, px, py, rowPart);
    }
  }
}

// Calls |pixel| for every pixel centre inside the triangle, as
// ScanTriangleGroups finds them, one PixelSample at a time.
template <typename Pixel>
void ScanTriangle(const Projector& proj, const ViewVertex& a, const ViewVertex& b, const ViewVertex& c,
                  const Rows& rows, Pixel&& pixel) {
  ScanTriangleGroups<true>(proj, a, b, c, rows, [&](const ScanGroup& g) __attribute__((always_inline)) {
    for (int k = 0; k < g.count; ++k) {
      if (g.sum[k] <= 0.0f) continue;
      pixel(PixelSample{g.x + k, g.y, g.invDepth[k], g.u[k], g.v[k], g.e[0][k], g.e[1][k], g.e[2][k], g.corner[0],
                        g.corner[1], g.corner[2]});
    }
  });
}

}  // namespace raster
