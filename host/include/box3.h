// An axis-aligned box and a ray.
#pragma once

#include "matrix3.h"

class Box3 {
 public:
  // Empty by default: pmin above pmax.
  Point3 pmin{1e30f, 1e30f, 1e30f};
  Point3 pmax{-1e30f, -1e30f, -1e30f};

  constexpr Box3() noexcept = default;
  constexpr Box3(const Point3& lo, const Point3& hi) noexcept : pmin(lo), pmax(hi) {}

  constexpr void Init() noexcept { *this = Box3(); }
  constexpr bool IsEmpty() const noexcept { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
  // Grows the box to hold |p| / |b|.
  constexpr Box3& operator+=(const Point3& p) noexcept {
    if (p.x < pmin.x) pmin.x = p.x;
    if (p.y < pmin.y) pmin.y = p.y;
    if (p.z < pmin.z) pmin.z = p.z;
    if (p.x > pmax.x) pmax.x = p.x;
    if (p.y > pmax.y) pmax.y = p.y;
    if (p.z > pmax.z) pmax.z = p.z;
    return *this;
  }
  constexpr Box3& operator+=(const Box3& b) noexcept {
    if (!b.IsEmpty()) { *this += b.pmin; *this += b.pmax; }
    return *this;
  }
  constexpr Point3 Min() const noexcept { return pmin; }
  constexpr Point3 Max() const noexcept { return pmax; }
  constexpr Point3 Center() const noexcept { return (pmin + pmax) * 0.5f; }
  // Extent on each axis; zero for an empty box.
  constexpr Point3 Width() const noexcept { return IsEmpty() ? Point3() : pmax - pmin; }
  constexpr bool Contains(const Point3& p) const noexcept {
    return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z && p.z <= pmax.z;
  }
  // The box around the eight corners of this box transformed by |tm|.
  Box3 Transformed(const Matrix3& tm) const noexcept {
    Box3 r;
    if (IsEmpty()) return r;
    for (int i = 0; i < 8; ++i) {
      Point3 c((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
      r += c * tm;
    }
    return r;
  }
};

// A ray from p along dir (dir need not be unit length).
class Ray {
 public:
  Point3 p;
  Point3 dir{0.0f, 0.0f, -1.0f};
};
