// The affine transform of the geometry library. Points are row vectors
// multiplied on the left (p * M); a Matrix3 is four rows of three floats,
// the three rotation/scale rows then the translation in row 3. Right-handed,
// Z up; a positive angle turns counter-clockwise looking down the axis
// towards the origin.
#pragma once

#include "point3.h"

class Matrix3 {
 public:
  // Row-major: m[row][column]; identity by default.
  float m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

  constexpr Matrix3() noexcept = default;
  // From four rows.
  constexpr Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) noexcept
      : m{{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}, {r3.x, r3.y, r3.z}} {}

  // Resets to the identity.
  constexpr void IdentityMatrix() noexcept { *this = Matrix3(); }
  // Rows 0..3 (row 3 is the translation).
  constexpr Point3 GetRow(int i) const noexcept { return {m[i][0], m[i][1], m[i][2]}; }
  constexpr void SetRow(int i, const Point3& p) noexcept { m[i][0] = p.x; m[i][1] = p.y; m[i][2] = p.z; }
  constexpr Point3 GetTrans() const noexcept { return GetRow(3); }
  constexpr void SetTrans(const Point3& p) noexcept { SetRow(3, p); }
  // Clears the translation / the rotation and scale.
  constexpr void NoTrans() noexcept { SetRow(3, Point3()); }
  constexpr void NoRot() noexcept {
    SetRow(0, {1.0f, 0.0f, 0.0f}); SetRow(1, {0.0f, 1.0f, 0.0f}); SetRow(2, {0.0f, 0.0f, 1.0f});
  }
  bool IsIdentity() const noexcept { return *this == Matrix3(); }

  // M <- M * R: rotates the whole transform about the world axis, the
  // translation row included.
  void RotateX(float angle) noexcept;
  void RotateY(float angle) noexcept;
  void RotateZ(float angle) noexcept;
  // M <- R * M: rotates in place about the transform's own axis; the
  // translation is unchanged.
  void PreRotateX(float angle) noexcept;
  void PreRotateY(float angle) noexcept;
  void PreRotateZ(float angle) noexcept;
  // M <- M * T(p) (moves the result) / M <- T(p) * M (moves along local axes).
  void Translate(const Point3& p) noexcept;
  void PreTranslate(const Point3& p) noexcept;
  // M <- M * S(s), the translation scaled too.
  void Scale(const Point3& s) noexcept;

  // Product: (p * A) * B == p * (A * B).
  Matrix3 operator*(const Matrix3& b) const noexcept;
  Matrix3& operator*=(const Matrix3& b) noexcept { return *this = *this * b; }
  bool operator==(const Matrix3& b) const noexcept;
  bool operator!=(const Matrix3& b) const noexcept { return !(*this == b); }
};

// p transformed as a point (rotation, scale, translation).
Point3 operator*(const Point3& p, const Matrix3& a) noexcept;
// p transformed as a direction (no translation).
Point3 VectorTransform(const Matrix3& a, const Point3& p) noexcept;
// The inverse transform. A singular matrix (determinant 0) gives the
// identity rotation with the negated translation, never NaN.
Matrix3 Inverse(const Matrix3& a) noexcept;
// Elementary transforms.
Matrix3 RotateXMatrix(float angle) noexcept;
Matrix3 RotateYMatrix(float angle) noexcept;
Matrix3 RotateZMatrix(float angle) noexcept;
Matrix3 TransMatrix(const Point3& p) noexcept;
Matrix3 ScaleMatrix(const Point3& s) noexcept;
