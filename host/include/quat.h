// Rotations as unit quaternions, and their decomposition into Euler angles.
#pragma once

#include "matrix3.h"

class Quat {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;  // identity by default

  constexpr Quat() noexcept = default;
  constexpr Quat(float qx, float qy, float qz, float qw) noexcept : x(qx), y(qy), z(qz), w(qw) {}
  // The rotation part of |m|: its rows are normalised first, so scale is
  // ignored; translation is ignored.
  explicit Quat(const Matrix3& m) noexcept;

  // The rotation as a matrix with zero translation; Quat(m).MakeMatrix()
  // gives back the rotation of an orthonormal m.
  void MakeMatrix(Matrix3& mat) const noexcept;
  Matrix3 ToMatrix() const noexcept { Matrix3 r; MakeMatrix(r); return r; }
  Quat Normalize() const noexcept;
  // Composition: (a * b) rotates by a, then by b (as a * b for matrices).
  Quat operator*(const Quat& b) const noexcept;
  Quat Inverse() const noexcept { return {-x, -y, -z, w}; }
  constexpr bool operator==(const Quat& q) const noexcept { return x == q.x && y == q.y && z == q.z && w == q.w; }
};

// The Euler angles (radians) of |q| into ang[0..2] = (x, y, z), chosen so
// that a matrix M with this rotation, post-multiplied by RotateX(-x), then
// RotateY(-y), then RotateZ(-z), has the identity rotation; that is, the
// rotation is RotateZMatrix(z) * RotateYMatrix(y) * RotateXMatrix(x).
// y lies in [-pi/2, pi/2], x and z in [-pi, pi]; at y = +-pi/2 x is 0.
void QuatToEuler(const Quat& q, float* ang) noexcept;
// The rotation with these Euler angles, QuatToEuler's inverse.
void EulerToQuat(const float* ang, Quat& q) noexcept;
// Spherical interpolation from a (u = 0) to b (u = 1), along the shorter arc.
Quat Slerp(const Quat& a, const Quat& b, float u) noexcept;
