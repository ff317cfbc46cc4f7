// Geometry and time: rotation senses, products, inversion, quaternions,
// Euler decomposition, intervals, boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "box3.h"
#include "interval.h"
#include "matrix3.h"
#include "quat.h"

namespace {

constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Point3& a, const Point3& b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNear(const Matrix3& a, const Matrix3& b, float tol = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "row " << r << " column " << c;
}

Matrix3 RandomRotation(std::mt19937& rng) {
  std::uniform_real_distribution<float> angle(-kPi, kPi);
  Matrix3 m;
  m.RotateX(angle(rng));
  m.RotateY(angle(rng));
  m.RotateZ(angle(rng));
  m.RotateX(angle(rng));
  return m;
}

TEST(Matrix3Test, PositiveAnglesTurnCounterClockwiseLookingDownTheAxis) {
  struct Case {
    void (Matrix3::*rotate)(float);
    Point3 from, to;
  } cases[] = {
      {&Matrix3::RotateZ, {1, 0, 0}, {0, 1, 0}}, {&Matrix3::RotateZ, {0, 1, 0}, {-1, 0, 0}},
      {&Matrix3::RotateX, {0, 1, 0}, {0, 0, 1}}, {&Matrix3::RotateX, {0, 0, 1}, {0, -1, 0}},
      {&Matrix3::RotateY, {0, 0, 1}, {1, 0, 0}}, {&Matrix3::RotateY, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    Matrix3 m;
    (m.*c.rotate)(kPi / 2);
    ExpectNear(c.from * m, c.to);
  }
}

TEST(Matrix3Test, RotateTurnsTheTranslationPreRotateKeepsIt) {
  Matrix3 post;
  post.SetTrans({10, 0, 5});
  Matrix3 pre = post;
  post.RotateZ(kPi / 2);
  pre.PreRotateZ(kPi / 2);
  ExpectNear(post.GetTrans(), {0, 10, 5});
  ExpectNear(pre.GetTrans(), {10, 0, 5});
  // Both turn the axes the same way.
  ExpectNear(pre.GetRow(0), {0, 1, 0});
  ExpectNear(post.GetRow(0), {0, 1, 0});
  // PreRotate applies in the local frame: after a turn about X, a local Z
  // turn moves local X within the tilted plane.
  Matrix3 tilted = RotateXMatrix(kPi / 2);
  tilted.PreRotateZ(kPi / 2);
  ExpectNear(Point3(1, 0, 0) * tilted, Point3(0, 0, 1));
}

TEST(Matrix3Test, ProductAppliesLeftFactorFirst) {
  const Matrix3 a = TransMatrix({1, 2, 3});
  const Matrix3 b = RotateZMatrix(kPi / 2);
  const Point3 p(1, 0, 0);
  ExpectNear(p * (a * b), (p * a) * b);
  ExpectNear(p * (a * b), {-2, 2, 3});
}

TEST(Matrix3Test, InverseUndoesRandomAffineTransforms) {
  std::mt19937 rng(20261222);
  std::uniform_real_distribution<float> u(-50.0f, 50.0f);
  std::uniform_real_distribution<float> s(0.2f, 5.0f);
  for (int i = 0; i < 200; ++i) {
    Matrix3 m = RandomRotation(rng);
    m.Scale({s(rng), s(rng), s(rng)});
    m.SetTrans({u(rng), u(rng), u(rng)});
    const Matrix3 inv = Inverse(m);
    ExpectNear(m * inv, Matrix3(), 2e-4f);
    ExpectNear(inv * m, Matrix3(), 2e-4f);
    // Independently: a point moved by m and then by the inverse comes back.
    const Point3 p(u(rng), u(rng), u(rng));
    ExpectNear((p * m) * inv, p, 2e-3f);
  }
}

TEST(Matrix3Test, SingularInverseStaysFinite) {
  Matrix3 flat = ScaleMatrix({1, 1, 0});
  flat.SetTrans({3, 4, 5});
  const Matrix3 inv = Inverse(flat);
  for (const auto& row : inv.m)
    for (float v : row) EXPECT_TRUE(std::isfinite(v));
  ExpectNear(inv.GetTrans(), {-3, -4, -5});
}

TEST(QuatTest, MatrixRoundTripAndComposition) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const Matrix3 a = RandomRotation(rng), b = RandomRotation(rng);
    ExpectNear(Quat(a).ToMatrix(), a, 1e-5f);
    ExpectNear((Quat(a) * Quat(b)).ToMatrix(), a * b, 1e-5f);
  }
  // Scale and translation do not enter the rotation.
  Matrix3 scaled = RotateZMatrix(0.5f);
  scaled.Scale({3, 3, 3});
  scaled.SetTrans({9, 9, 9});
  ExpectNear(Quat(scaled).ToMatrix(), RotateZMatrix(0.5f), 1e-5f);
  EXPECT_EQ(Quat(Matrix3()), Quat());
}

// Un-rotating by the Euler angles, X then Y then Z, restores the identity
// rotation: the rule that view computations rely on.
TEST(QuatToEulerTest, UnrotationRestoresIdentityForRandomRotations) {
  std::mt19937 rng(12345);
  std::vector<Matrix3> rotations;
  for (int i = 0; i < 2000; ++i) rotations.push_back(RandomRotation(rng));
  // Every combination of quarter turns, which includes the gimbal-lock poses.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y)
      for (int z = 0; z < 4; ++z) {
        Matrix3 m;
        m.RotateX(x * kPi / 2);
        m.RotateY(y * kPi / 2);
        m.RotateZ(z * kPi / 2);
        rotations.push_back(m);
      }
  for (const Matrix3& r : rotations) {
    float e[3];
    QuatToEuler(Quat(r), e);
    EXPECT_LE(std::fabs(e[1]), kPi / 2 + 1e-5f);
    Matrix3 m = r;
    m.SetTrans({4, 5, 6});
    m.RotateX(-e[0]);
    m.RotateY(-e[1]);
    m.RotateZ(-e[2]);
    for (int row = 0; row < 3; ++row) ExpectNear(m.GetRow(row), Matrix3().GetRow(row), 2e-4f);
    // EulerToQuat is the inverse.
    Quat back;
    EulerToQuat(e, back);
    ExpectNear(back.ToMatrix(), r, 2e-4f);
  }
}

TEST(QuatToEulerTest, SingleAxisAnglesComeBackOnTheirAxis) {
  float e[3];
  QuatToEuler(Quat(RotateZMatrix(0.7f)), e);
  EXPECT_NEAR(e[0], 0.0f, 1e-6f);
  EXPECT_NEAR(e[1], 0.0f, 1e-6f);
  EXPECT_NEAR(e[2], 0.7f, 1e-6f);
  QuatToEuler(Quat(RotateXMatrix(-1.2f)), e);
  EXPECT_NEAR(e[0], -1.2f, 1e-6f);
  QuatToEuler(Quat(RotateYMatrix(0.3f)), e);
  EXPECT_NEAR(e[1], 0.3f, 1e-6f);
}

// The view-angle computation of the figure object, written out over this
// geometry library: an unrotated object seen from the worked directions.
void ViewAngleOf(Matrix3 c, Matrix3 o, int n, float& angle, float& x) {
  const Point3 pc = c.GetTrans(), po = o.GetTrans();
  const float d = (pc - po).Length();
  c.SetRow(3, {pc.x, pc.y, static_cast<float>(pc.z + (250.0 - (-2.0 * d)))});
  const Point3 oc = c.GetTrans();
  o.SetTrans({0, 0, 0});
  c.SetTrans(oc - po);
  for (int step = 0; step < 6; ++step) {
    float e[3];
    QuatToEuler(Quat(o), e);
    const int axis = step % 3;
    if (axis == 0) { c.RotateX(-e[0]); o.RotateX(-e[0]); }
    if (axis == 1) { c.RotateY(-e[1]); o.RotateY(-e[1]); }
    if (axis == 2) { c.RotateZ(-e[2]); o.RotateZ(-e[2]); }
  }
  // The heading in double: in float, atan2 would give pi/2 rounded up and
  // the +Y direction would no longer fall just above index 0.
  const double a = std::atan2(static_cast<double>(c.GetTrans().y) - o.GetTrans().y,
                              static_cast<double>(c.GetTrans().x) - o.GetTrans().x);
  float e[3];
  QuatToEuler(Quat(o), e);
  // The angle wraps the unrounded D; the index uses D stored as a float.
  const double dExact = (a + 1.5707964f - (e[2] + 3.1415927f)) * 57.29578f;
  const float dd = static_cast<float>(dExact);
  auto wrap = [](double v) {
    while (v < 0) v += 360;
    while (v > 360) v -= 360;
    return v;
  };
  angle = static_cast<float>(wrap(dExact + 90.0));
  const double ee = wrap(360.0 - dd);
  double xi = ee * static_cast<float>(n - 1) * 0.002777777777777778;
  while (xi > n - 1) xi -= 1;
  x = static_cast<float>(xi);
}

TEST(QuatToEulerTest, WorkedViewDirectionsForAnUnrotatedObject) {
  struct Case {
    Point3 dir;
    float angle, x;
  } cases[] = {
      {{1, 0, 0}, 360.0f, 89.75f}, {{0, 1, 0}, 90.0f, 0.0f},     {{-1, 0, 0}, 180.0f, 269.25f},
      {{0, -1, 0}, 270.0f, 179.5f}, {{1, 1, 0}, 45.0f, 44.875f},
  };
  for (const Case& k : cases) {
    Matrix3 o;
    o.SetTrans({5, -3, 0});
    Matrix3 c;
    c.SetTrans(o.GetTrans() + k.dir * 100.0f);
    float angle = 0, x = 0;
    ViewAngleOf(c, o, 360, angle, x);
    EXPECT_NEAR(angle, k.angle, 1e-3f) << k.dir.x << "," << k.dir.y;
    EXPECT_NEAR(x, k.x, 1e-3f) << k.dir.x << "," << k.dir.y;
  }
}

TEST(QuatToEulerTest, TurningObjectAndCameraTogetherKeepsTheViewDirection) {
  // The object turned about Z and the camera carried round with it: the
  // un-rotation brings both back, so angle and index do not change.
  const Point3 dirs[] = {{1, 0, 0}, {0.3f, 0.8f, 0}, {-1, -0.2f, 0}, {0.1f, -1, 0}};
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> turn(-kPi, kPi);
  for (const Point3& dir : dirs) {
    Matrix3 o0;
    o0.SetTrans({2, 3, 0});
    Matrix3 c0;
    c0.SetTrans(o0.GetTrans() + dir * 50.0f);
    float angle0 = 0, x0 = 0;
    ViewAngleOf(c0, o0, 360, angle0, x0);
    for (int k = 0; k < 20; ++k) {
      const float a = turn(rng);
      Matrix3 o = RotateZMatrix(a);
      o.SetTrans(o0.GetTrans());
      Matrix3 c;
      c.SetTrans(o0.GetTrans() + VectorTransform(RotateZMatrix(a), dir * 50.0f));
      float angle = 0, x = 0;
      ViewAngleOf(c, o, 360, angle, x);
      // Compare on the circle: 0 and 360 are the same direction.
      const float d = std::fabs(std::remainder(angle - angle0, 360.0f));
      EXPECT_LT(d, 2e-3f) << "turn " << a << " dir " << dir.x << "," << dir.y;
    }
  }
}

TEST(IntervalTest, IntersectionMembershipAndEmptiness) {
  EXPECT_TRUE(FOREVER.InInterval(0));
  EXPECT_TRUE(FOREVER.InInterval(TIME_PosInfinity));
  EXPECT_TRUE(NEVER.Empty());
  EXPECT_FALSE(NEVER.InInterval(TIME_NegInfinity));
  EXPECT_EQ(NEVER.Start(), TIME_NegInfinity);
  EXPECT_EQ(NEVER.End(), TIME_NegInfinity);
  EXPECT_EQ(Interval(0, 100) & Interval(50, 200), Interval(50, 100));
  EXPECT_TRUE((Interval(0, 10) & Interval(20, 30)).Empty());
  EXPECT_TRUE((FOREVER & NEVER).Empty());
  EXPECT_TRUE(Interval(10, 0).Empty());
  Interval i = FOREVER;
  i &= Interval(5, 5);
  EXPECT_TRUE(i.InInterval(5));
  EXPECT_FALSE(i.InInterval(6));
}

TEST(TimeTest, TicksPerFrameDefaultsTo30FramesASecond) {
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(GetFrameRate(), 30);
  SetTicksPerFrame(0);  // ignored
  EXPECT_EQ(GetTicksPerFrame(), 160);
  SetTicksPerFrame(200);
  EXPECT_EQ(GetFrameRate(), 24);
  SetTicksPerFrame(160);
}

TEST(Box3Test, GrowsAndTransforms) {
  Box3 b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), Point3());
  b += Point3(1, 2, 3);
  b += Point3(-1, 0, 5);
  EXPECT_EQ(b.pmin, Point3(-1, 0, 3));
  EXPECT_EQ(b.pmax, Point3(1, 2, 5));
  EXPECT_TRUE(b.Contains({0, 1, 4}));
  const Box3 t = b.Transformed(RotateZMatrix(kPi / 2));
  ExpectNear(t.pmin, {-2, -1, 3});
  ExpectNear(t.pmax, {0, 1, 5});
}

}  // namespace
