// Matrix3, Quat and Euler angles, ticks per frame.
#include <algorithm>
#include <cmath>

#include "interval.h"
#include "matrix3.h"
#include "quat.h"

namespace {

// The rotation rows for row vectors: (1,0,0) * RotateZMatrix(a) = (cos a, sin a, 0).
Matrix3 Rotation(int axis, float angle) noexcept {
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix3 r;
  switch (axis) {
    case 0:
      r.SetRow(1, {0.0f, c, s});
      r.SetRow(2, {0.0f, -s, c});
      break;
    case 1:
      r.SetRow(0, {c, 0.0f, -s});
      r.SetRow(2, {s, 0.0f, c});
      break;
    default:
      r.SetRow(0, {c, s, 0.0f});
      r.SetRow(1, {-s, c, 0.0f});
      break;
  }
  return r;
}

}  // namespace

Matrix3 RotateXMatrix(float angle) noexcept { return Rotation(0, angle); }
Matrix3 RotateYMatrix(float angle) noexcept { return Rotation(1, angle); }
Matrix3 RotateZMatrix(float angle) noexcept { return Rotation(2, angle); }

Matrix3 TransMatrix(const Point3& p) noexcept {
  Matrix3 r;
  r.SetTrans(p);
  return r;
}

Matrix3 ScaleMatrix(const Point3& s) noexcept {
  Matrix3 r;
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

void Matrix3::RotateX(float angle) noexcept { *this = *this * Rotation(0, angle); }
void Matrix3::RotateY(float angle) noexcept { *this = *this * Rotation(1, angle); }
void Matrix3::RotateZ(float angle) noexcept { *this = *this * Rotation(2, angle); }

void Matrix3::PreRotateX(float angle) noexcept {
  Point3 t = GetTrans();
  *this = Rotation(0, angle) * *this;
  SetTrans(t);
}
void Matrix3::PreRotateY(float angle) noexcept {
  Point3 t = GetTrans();
  *this = Rotation(1, angle) * *this;
  SetTrans(t);
}
void Matrix3::PreRotateZ(float angle) noexcept {
  // The rotation matrix has a zero translation row, so R * M keeps M's
  // translation; restoring it guards against float noise only.
  Point3 t = GetTrans();
  *this = Rotation(2, angle) * *this;
  SetTrans(t);
}

void Matrix3::Translate(const Point3& p) noexcept { SetTrans(GetTrans() + p); }
void Matrix3::PreTranslate(const Point3& p) noexcept { SetTrans(GetTrans() + VectorTransform(*this, p)); }
void Matrix3::Scale(const Point3& s) noexcept { *this = *this * ScaleMatrix(s); }

Matrix3 Matrix3::operator*(const Matrix3& b) const noexcept {
  Matrix3 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      double v = static_cast<double>(m[i][0]) * b.m[0][j] + static_cast<double>(m[i][1]) * b.m[1][j] +
                 static_cast<double>(m[i][2]) * b.m[2][j];
      if (i == 3) v += b.m[3][j];
      r.m[i][j] = static_cast<float>(v);
    }
  }
  return r;
}

bool Matrix3::operator==(const Matrix3& b) const noexcept {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (m[i][j] != b.m[i][j]) return false;
  return true;
}

Point3 operator*(const Point3& p, const Matrix3& a) noexcept {
  return VectorTransform(a, p) + a.GetTrans();
}

Point3 VectorTransform(const Matrix3& a, const Point3& p) noexcept {
  return {p.x * a.m[0][0] + p.y * a.m[1][0] + p.z * a.m[2][0], p.x * a.m[0][1] + p.y * a.m[1][1] + p.z * a.m[2][1],
          p.x * a.m[0][2] + p.y * a.m[1][2] + p.z * a.m[2][2]};
}

Matrix3 Inverse(const Matrix3& a) noexcept {
  // Adjugate over determinant, in double for the few ulps it saves.
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = a.m[i][j];
  double c[3][3];
  c[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  c[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  c[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  c[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  c[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  c[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  c[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  c[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  c[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
  Matrix3 r;
  if (det == 0.0 || !std::isfinite(det)) {
    r.SetTrans(-a.GetTrans());
    return r;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = static_cast<float>(c[i][j] / det);
  r.SetTrans(-VectorTransform(r, a.GetTrans()));
  return r;
}

// Quaternions. The matrix of a unit quaternion is the transpose of the
// usual column-vector rotation matrix, because points are row vectors here.
Quat::Quat(const Matrix3& mat) noexcept {
  double r[3][3];
  for (int i = 0; i < 3; ++i) {
    Point3 row = mat.GetRow(i);
    double l = row.Length();
    if (l == 0.0) l = 1.0;
    for (int j = 0; j < 3; ++j) r[i][j] = row[j] / l;
  }
  // Column-vector matrix R = r^T: R[i][j] = r[j][i].
  auto R = [&](int i, int j) { return r[j][i]; };
  const double trace = R(0, 0) + R(1, 1) + R(2, 2);
  double qx, qy, qz, qw;
  if (trace > 0.0) {
    double s = std::sqrt(trace + 1.0) * 2.0;
    qw = 0.25 * s;
    qx = (R(2, 1) - R(1, 2)) / s;
    qy = (R(0, 2) - R(2, 0)) / s;
    qz = (R(1, 0) - R(0, 1)) / s;
  } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    double s = std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2)) * 2.0;
    qw = (R(2, 1) - R(1, 2)) / s;
    qx = 0.25 * s;
    qy = (R(0, 1) + R(1, 0)) / s;
    qz = (R(0, 2) + R(2, 0)) / s;
  } else if (R(1, 1) > R(2, 2)) {
    double s = std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2)) * 2.0;
    qw = (R(0, 2) - R(2, 0)) / s;
    qx = (R(0, 1) + R(1, 0)) / s;
    qy = 0.25 * s;
    qz = (R(1, 2) + R(2, 1)) / s;
  } else {
    double s = std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1)) * 2.0;
    qw = (R(1, 0) - R(0, 1)) / s;
    qx = (R(0, 2) + R(2, 0)) / s;
    qy = (R(1, 2) + R(2, 1)) / s;
    qz = 0.25 * s;
  }
  const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
  x = static_cast<float>(qx / n);
  y = static_cast<float>(qy / n);
  z = static_cast<float>(qz / n);
  w = static_cast<float>(qw / n);
}

void Quat::MakeMatrix(Matrix3& mat) const noexcept {
  Quat q = Normalize();
  const double X = q.x, Y = q.y, Z = q.z, W = q.w;
  double R[3][3] = {{1 - 2 * (Y * Y + Z * Z), 2 * (X * Y - Z * W), 2 * (X * Z + Y * W)},
                    {2 * (X * Y + Z * W), 1 - 2 * (X * X + Z * Z), 2 * (Y * Z - X * W)},
                    {2 * (X * Z - Y * W), 2 * (Y * Z + X * W), 1 - 2 * (X * X + Y * Y)}};
  mat = Matrix3();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mat.m[i][j] = static_cast<float>(R[j][i]);
}

Quat Quat::Normalize() const noexcept {
  const float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n == 0.0f) return Quat();
  return {x / n, y / n, z / n, w / n};
}

Quat Quat::operator*(const Quat& b) const noexcept {
  // Row vectors apply the left factor first, so the Hamilton product runs
  // the other way round: rotating by *this then b is b (x) *this.
  const Quat& a = b;
  const Quat& c = *this;
  return {a.w * c.x + a.x * c.w + a.y * c.z - a.z * c.y, a.w * c.y - a.x * c.z + a.y * c.w + a.z * c.x,
          a.w * c.z + a.x * c.y - a.y * c.x + a.z * c.w, a.w * c.w - a.x * c.x - a.y * c.y - a.z * c.z};
}

void QuatToEuler(const Quat& q, float* ang) noexcept {
  // The rotation is Rz(z) * Ry(y) * Rx(x) (row-vector matrices), whose
  // entries are r20 = sin y, r21 = -cos y sin x, r22 = cos y cos x,
  // r00 = cos z cos y, r10 = -sin z cos y. The matrix is formed in double
  // straight from the quaternion, and y from atan2, so that poses near
  // y = +-pi/2 keep their precision.
  double X = q.x, Y = q.y, Z = q.z, W = q.w;
  const double n = std::sqrt(X * X + Y * Y + Z * Z + W * W);
  if (n > 0.0) { X /= n; Y /= n; Z /= n; W /= n; } else { W = 1.0; }
  // Row-vector matrix r = transpose of the column-vector rotation.
  const double r00 = 1 - 2 * (Y * Y + Z * Z), r10 = 2 * (X * Y - Z * W);
  const double r11 = 1 - 2 * (X * X + Z * Z), r12 = 2 * (Y * Z + X * W);
  const double r20 = 2 * (X * Z + Y * W), r21 = 2 * (Y * Z - X * W), r22 = 1 - 2 * (X * X + Y * Y);
  const double cy = std::sqrt(r00 * r00 + r10 * r10);
  const double y = std::atan2(r20, cy);
  double x, z;
  if (cy > 1e-7) {
    x = std::atan2(-r21, r22);
    z = std::atan2(-r10, r00);
  } else {
    // Gimbal lock: x and z turn about the same axis; put it all in z.
    x = 0.0;
    z = std::atan2(r20 > 0 ? r12 : -r12, r11);
  }
  ang[0] = static_cast<float>(x);
  ang[1] = static_cast<float>(y);
  ang[2] = static_cast<float>(z);
}

void EulerToQuat(const float* ang, Quat& q) noexcept {
  q = Quat(RotateZMatrix(ang[2]) * RotateYMatrix(ang[1]) * RotateXMatrix(ang[0]));
}

Quat Slerp(const Quat& a, const Quat& b, float u) noexcept {
  double d = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z +
             static_cast<double>(a.w) * b.w;
  Quat e = b;
  if (d < 0.0) {  // the shorter arc
    d = -d;
    e = Quat(-b.x, -b.y, -b.z, -b.w);
  }
  double s0, s1;
  if (d > 0.9995) {
    s0 = 1.0 - u;
    s1 = u;
  } else {
    const double th = std::acos(d);
    const double sn = std::sin(th);
    s0 = std::sin((1.0 - u) * th) / sn;
    s1 = std::sin(u * th) / sn;
  }
  return Quat(static_cast<float>(s0 * a.x + s1 * e.x), static_cast<float>(s0 * a.y + s1 * e.y),
              static_cast<float>(s0 * a.z + s1 * e.z), static_cast<float>(s0 * a.w + s1 * e.w))
      .Normalize();
}

namespace {
int g_ticksPerFrame = 160;
}

int GetTicksPerFrame() noexcept { return g_ticksPerFrame; }

void SetTicksPerFrame(int ticks) noexcept {
  if (ticks >= 1 && ticks <= TIME_TICKSPERSEC) g_ticksPerFrame = ticks;
}
