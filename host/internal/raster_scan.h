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
inline int PixelIndex(float v, int lo, int hi) {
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

}  // namespace raster
