// The view angle and image index: the worked directions and the float
// rounding that puts +X at 360 and +Y just above index 0, the un-rotation of
// a rotated object, rotation invariance, and the small-step flag through the
// host's nodes, cameras and active viewport.
#include "view_angle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "camera.h"
#include "inode.h"
#include "interface.h"
#include "interval.h"
#include "object.h"
#include "primitives.h"
#include "quat.h"
#include "render_loop.h"
#include "viewport.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Matrix3 At(const Point3& p) {
  Matrix3 m;
  m.SetTrans(p);
  return m;
}

// The index N = 360 content shows for a camera seen at |degrees| from an
// unrotated object: e = 450 - degrees wrapped, x = e * 359 / 360.
double IndexAtHeading(double degrees) {
  double e = 450.0 - degrees;
  while (e > 360.0) e -= 360.0;
  while (e < 0.0) e += 360.0;
  return e * 359.0 / 360.0;
}

TEST(ViewAngleTest, WorkedDirectionsOfAnUnrotatedObject) {
  // side: where the value lies against the listed one, within float rounding
  // (-1 just below, +1 just above, 0 on it).
  struct Case {
    const char* label;
    Point3 dir;
    float angle;
    int angleSide;
    float index;
    int indexSide;
  } cases[] = {
      {"+X", {1, 0, 0}, 360.0f, 0, 89.75f, 0},
      {"+Y", {0, 1, 0}, 90.0f, 0, 0.0f, +1},
      {"-X", {-1, 0, 0}, 180.0f, 0, 269.25f, 0},
      {"-Y", {0, -1, 0}, 270.0f, 0, 179.5f, 0},
      {"(+1,+1)", {1, 1, 0}, 45.0f, -1, 44.875f, +1},
  };
  for (const Case& k : cases) {
    for (float distance : {1.0f, 100.0f, 5000.0f}) {
      SCOPED_TRACE(std::string(k.label) + " at distance " + std::to_string(distance));
      const Matrix3 object = At({5, -3, 2});
      const Matrix3 camera = At(object.GetTrans() + k.dir * distance);  // offsets exact in float
      float angle = -1, index = -1;
      ViewAngle(camera, object, 360, &angle, &index);
      EXPECT_NEAR(angle, k.angle, 1e-4f);
      EXPECT_NEAR(index, k.index, 1e-4f);
      if (k.angleSide < 0) {
        EXPECT_LT(angle, k.angle);
      }
      if (k.indexSide > 0) {
        EXPECT_GT(index, k.index);
      }
    }
  }
}

TEST(ViewAngleTest, ExactAxisDirectionsLandOnTheClosedEndsOfTheTurn) {
  // Along +X the direction lies a few millionths of a degree below 0 and
  // wraps up to 360: the angle is 360, never 0. Along +Y the index lies a
  // few millionths above 0: it is the first image, never N - 1.
  for (int n : {360, 36, 1000}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    float angle = 0, index = 0;
    ViewAngle(At({100, 0, 0}), Matrix3(), n, &angle, &index);
    EXPECT_EQ(angle, 360.0f);
    ViewAngle(At({0, 100, 0}), Matrix3(), n, &angle, &index);
    EXPECT_GT(index, 0.0f);
    EXPECT_LT(index, 1e-3f);
    EXPECT_NEAR(angle, 90.0f, 1e-4f);
  }
}

TEST(ViewAngleTest, IndexFollowsTheHeadingAllRoundAndStaysInRange) {
  // Every tenth of a degree round the object: the index is (450 - heading)
  // wrapped times 359 / 360, within 0 .. N - 1, and the angle is the heading
  // itself (0 .. 360).
  for (int tenth = 0; tenth < 3600; ++tenth) {
    const double degrees = tenth / 10.0;
    const double rad = degrees * 3.14159265358979323846 / 180.0;
    const Point3 dir(std::cos(rad), std::sin(rad), 0.0);
    float angle = -1, index = -1;
    ViewAngle(At(dir * 80.0f), Matrix3(), 360, &angle, &index);
    ASSERT_GE(index, 0.0f) << degrees;
    ASSERT_LE(index, 359.0f) << degrees;
    ASSERT_GE(angle, 0.0f) << degrees;
    ASSERT_LE(angle, 360.0f) << degrees;
    const double wantIndex = IndexAtHeading(degrees);
    // Near the seam the index may sit at either end of the turn.
    const double dIndex = std::min(std::fabs(index - wantIndex), 359.0 - std::fabs(index - wantIndex));
    ASSERT_LT(dIndex, 2e-3) << degrees;
    const double dAngle = std::fabs(std::remainder(angle - degrees, 360.0));
    ASSERT_LT(dAngle, 2e-3) << degrees;
  }
}

TEST(ViewAngleTest, EitherOutputMayBeLeftOut) {
  float angle = 0, index = 0;
  ViewAngle(At({-10, 0, 0}), Matrix3(), 360, &angle, nullptr);
  EXPECT_NEAR(angle, 180.0f, 1e-4f);
  ViewAngle(At({-10, 0, 0}), Matrix3(), 360, nullptr, &index);
  EXPECT_NEAR(index, 269.25f, 1e-4f);
  ViewAngle(At({-10, 0, 0}), Matrix3(), 360, nullptr, nullptr);
}

TEST(ViewAngleTest, SmallAndRefusedAngleCountsKeepTheIndexAtZero) {
  struct Case {
    int n;
  } cases[] = {{1}, {0}, {-5}};
  for (const Case& k : cases) {
    SCOPED_TRACE("N = " + std::to_string(k.n));
    for (const Point3& dir : {Point3(1, 0, 0), Point3(0, -1, 0), Point3(-0.3f, 0.7f, 0)}) {
      float angle = -1, index = -1;
      ViewAngle(At(dir * 10.0f), Matrix3(), k.n, &angle, &index);
      EXPECT_EQ(index, 0.0f);
      EXPECT_GE(angle, 0.0f);
    }
  }
}

TEST(ViewAngleTest, TransformsWithoutADirectionGiveZeroAndReturn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* label;
    Matrix3 camera, object;
  } cases[] = {
      {"NaN camera", At({nan, 0, 0}), Matrix3()},
      {"infinite camera", At({inf, 1, 0}), Matrix3()},
      {"camera too far to lift", At({3e38f, 3e38f, 0}), Matrix3()},
      {"object with a NaN rotation", At({10, 0, 0}),
       Matrix3(Point3(nan, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3())},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    float angle = -1, index = -1;
    ViewAngle(k.camera, k.object, 360, &angle, &index);
    EXPECT_TRUE(std::isfinite(angle));
    EXPECT_TRUE(std::isfinite(index));
    EXPECT_GE(index, 0.0f);
    EXPECT_LE(index, 359.0f);
  }
}

TEST(CameraHeadingTest, UndoesTheObjectsRotationForRandomRotations) {
  // After the heading the object has no rotation and no translation left,
  // and the camera's translation is its offset in the object's own frame:
  // the offset times the inverse rotation. The heading is that offset's.
  std::mt19937 rng(20261224);
  std::uniform_real_distribution<float> turn(-kPi, kPi);
  std::uniform_real_distribution<float> pos(-200.0f, 200.0f);
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE("rotation " + std::to_string(k));
    const float ang[3] = {turn(rng), turn(rng) * 0.5f, turn(rng)};
    Quat q;
    EulerToQuat(ang, q);
    Matrix3 object = q.ToMatrix();
    object.SetTrans({pos(rng), pos(rng), pos(rng)});
    Matrix3 camera = At({pos(rng), pos(rng), pos(rng)});
    const Point3 offset = camera.GetTrans() - object.GetTrans();
    Matrix3 rotation = object;
    rotation.NoTrans();
    const Point3 local = VectorTransform(Inverse(rotation), offset);

    const double heading = CameraHeading(object, camera);

    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(object.m[r][c], r == c ? 1.0f : 0.0f, 1e-4f);
    EXPECT_EQ(object.GetTrans(), Point3());
    EXPECT_NEAR(camera.GetTrans().x, local.x, 2e-2f);
    EXPECT_NEAR(camera.GetTrans().y, local.y, 2e-2f);
    EXPECT_NEAR(camera.GetTrans().z, local.z, 2e-2f);
    const double want = std::atan2(static_cast<double>(local.y), static_cast<double>(local.x));
    if (std::hypot(local.x, local.y) > 1.0f) {
      EXPECT_NEAR(std::remainder(heading - want, 2 * M_PI), 0.0, 1e-3);
    }
  }
}

TEST(ViewAngleTest, TurningObjectAndCameraTogetherAboutZKeepsAngleAndIndex) {
  const Point3 dirs[] = {{1, 0, 0}, {0.3f, 0.8f, 0.2f}, {-1, -0.2f, 0}, {0.1f, -1, -0.4f}};
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> turn(-kPi, kPi);
  for (const Point3& dir : dirs) {
    const Point3 where(20, -7, 3);
    float angle0 = 0, index0 = 0;
    ViewAngle(At(where + dir * 50.0f), At(where), 360, &angle0, &index0);
    std::vector<float> turns = {kPi / 2, kPi, -kPi / 2};
    for (int k = 0; k < 20; ++k) turns.push_back(turn(rng));
    for (float a : turns) {
      SCOPED_TRACE("dir " + std::to_string(dir.x) + "," + std::to_string(dir.y) + " turned " + std::to_string(a));
      Matrix3 object = RotateZMatrix(a);
      object.SetTrans(where);
      const Matrix3 camera = At(where + VectorTransform(RotateZMatrix(a), dir * 50.0f));
      float angle = 0, index = 0;
      ViewAngle(camera, object, 360, &angle, &index);
      // On the circle: 0 and 360, index 0 and 359 are the same direction.
      EXPECT_LT(std::fabs(std::remainder(angle - angle0, 360.0f)), 2e-3f);
      EXPECT_LT(std::fabs(std::remainder(index - index0, 359.0f)), 2e-3f);
    }
  }
}

// --- the per-frame view through the host ---

class ViewForFrameTest : public ::testing::Test {
 protected:
  static constexpr TimeValue kT = 10 * 160;

  void SetUp() override { MakeScene(); }
  // A new scene: the figure at (5, 5, 0), the render camera, which the active
  // viewport looks through, and a second camera at (-100, 0, 0).
  void MakeScene() {
    ip_->ResetScene();
    SetTicksPerFrame(160);
    figure_ = ip_->CreateObjectNode(new BoxObject(), "Figure");
    figure_->SetLocalPosition({5, 5, 0});
    camera_ = ip_->CreateObjectNode(NewDefaultCamera(), "Cam");
    other_ = ip_->CreateObjectNode(NewDefaultCamera(), "Other");
    other_->SetLocalPosition({-100, 0, 0});
    ViewExp* vpt = ip_->GetActiveViewport();
    vpt->SetViewCamera(camera_);
    ip_->ReleaseViewport(vpt);
  }
  void TearDown() override {
    ViewExp* vpt = ip_->GetActiveViewport();
    vpt->SetViewCamera(nullptr);
    ip_->ReleaseViewport(vpt);
    SetTicksPerFrame(160);
    ip_->ResetScene();
  }

  // Puts a node at |degrees| round the figure, |radius| away, at time t.
  void Place(INode* node, TimeValue t, double degrees, float radius = 100.0f) {
    const double rad = degrees * 3.14159265358979323846 / 180.0;
    const Point3 centre = figure_->GetLocalPosition(t);
    node->SetPositionKey(t, centre + Point3(std::cos(rad), std::sin(rad), 0.0) * radius);
  }
  View ViewAt(TimeValue t) {
    View view;
    EXPECT_TRUE(ViewFromCamera(camera_, t, 640, 480, view));
    return view;
  }

  Interface* ip_ = GetCOREInterface();
  INode* figure_ = nullptr;
  INode* camera_ = nullptr;
  INode* other_ = nullptr;
};

TEST_F(ViewForFrameTest, AngleAndIndexOfTheRenderView) {
  Place(camera_, kT, 90.0);  // along +Y of the figure
  const FrameView v = ViewForFrame(figure_, kT, ViewAt(kT), 360);
  EXPECT_NEAR(v.angle, 90.0f, 1e-3f);
  EXPECT_GT(v.index, 0.0f);
  EXPECT_LT(v.index, 1e-3f);
  EXPECT_EQ(ip_->OpenViewportCount(), 0);
}

TEST_F(ViewForFrameTest, SmallStepFlagComparesWithTheFrameBefore) {
  // The index changes by -(heading change) x 359 / 360 for N = 360, so a
  // turn of d x 360 / 359 degrees moves it by d index units.
  struct Case {
    const char* label;
    int n;
    double indexChange;  // between the frame before and this one
    bool objectTurns;    // the figure turns instead of the camera moving
    int want;
  } cases[] = {
      {"camera still", 360, 0.0, false, 0},
      {"camera moves 0.4 of an image", 360, 0.4, false, 1},
      {"camera moves 1.5 images", 360, 1.5, false, 0},
      {"camera moves 0.4 of an image back", 360, -0.4, false, 1},
      {"figure turns 0.4 of an image", 360, 0.4, true, 1},
      {"figure turns 1.5 images", 360, 1.5, true, 0},
      {"N = 36: 5 index units are below 360 / 36", 36, 5.0, false, 1},
      {"N = 36: 12 index units are not", 36, 12.0, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    MakeScene();
    const TimeValue before = kT - GetTicksPerFrame();
    const double start = 30.0;
    // Degrees of heading per index unit: 360 / (N - 1).
    const double turn = k.indexChange * 360.0 / (k.n - 1);
    if (k.objectTurns) {
      Place(camera_, before, start);
      Place(camera_, kT, start);
      // Turning the figure by +a looks like the camera moving by -a.
      figure_->SetRotationKey(before, Quat(RotateZMatrix(0.0f)));
      figure_->SetRotationKey(kT, Quat(RotateZMatrix(static_cast<float>(turn * M_PI / 180.0))));
    } else {
      Place(camera_, before, start);
      Place(camera_, kT, start - turn);
    }
    const FrameView now = ViewForFrame(figure_, kT, ViewAt(kT), k.n);
    float indexBefore = 0;
    ViewAngle(camera_->GetNodeTM(before), figure_->GetNodeTM(before), k.n, nullptr, &indexBefore);
    EXPECT_NEAR(now.index - indexBefore, k.indexChange, 1e-3);
    EXPECT_EQ(now.smallStep, k.want);
    EXPECT_EQ(ip_->OpenViewportCount(), 0);
  }
}

TEST_F(ViewForFrameTest, TimeZeroAlwaysGivesASmallStep) {
  // No frame comes before time 0: the flag is 1 however far the camera
  // jumps, also for a still scene.
  Place(camera_, -GetTicksPerFrame(), 0.0);
  Place(camera_, 0, 170.0);
  EXPECT_EQ(ViewForFrame(figure_, 0, ViewAt(0), 360).smallStep, 1);
  camera_->RemoveKeys(0);
  EXPECT_EQ(ViewForFrame(figure_, 0, ViewAt(0), 360).smallStep, 1);
}

TEST_F(ViewForFrameTest, FrameBeforeIsTakenOneFrameLengthEarlier) {
  // With 80 ticks a frame, the frame before kT is kT - 80: a camera that
  // moved 0.4 of an image since then makes a small step; 160 ticks before,
  // it stood 3 images away.
  SetTicksPerFrame(80);
  Place(camera_, kT - 160, 30.0 + 3.0);
  Place(camera_, kT - 80, 30.0 + 0.4);
  Place(camera_, kT, 30.0);
  EXPECT_EQ(ViewForFrame(figure_, kT, ViewAt(kT), 360).smallStep, 1);
  SetTicksPerFrame(160);
  EXPECT_EQ(ViewForFrame(figure_, kT, ViewAt(kT), 360).smallStep, 0);
}

TEST_F(ViewForFrameTest, FrameBeforeLooksThroughTheActiveViewportsCamera) {
  // The render view is the camera's at kT. The frame before is seen through
  // whatever camera the active viewport looks through; without one, through
  // the render view itself, so only the figure's own motion counts.
  Place(camera_, kT - 160, 30.4);
  Place(camera_, kT, 30.0);
  Place(other_, kT - 160, 200.0);
  const View view = ViewAt(kT);
  EXPECT_EQ(ViewForFrame(figure_, kT, view, 360).smallStep, 1);

  ViewExp* vpt = ip_->GetActiveViewport();
  vpt->SetViewCamera(other_);
  ip_->ReleaseViewport(vpt);
  EXPECT_EQ(ViewForFrame(figure_, kT, view, 360).smallStep, 0);

  vpt = ip_->GetActiveViewport();
  vpt->SetViewCamera(nullptr);
  ip_->ReleaseViewport(vpt);
  // Camera moved, figure still: seen through the render view at both frames.
  EXPECT_EQ(ViewForFrame(figure_, kT, view, 360).smallStep, 0);
  // The figure turned by 0.4 of an image: a small step even so.
  figure_->SetRotationKey(kT - 160, Quat());
  figure_->SetRotationKey(kT, Quat(RotateZMatrix(static_cast<float>(0.4 * M_PI / 179.5))));
  EXPECT_EQ(ViewForFrame(figure_, kT, view, 360).smallStep, 1);
  EXPECT_EQ(ip_->OpenViewportCount(), 0);
}

TEST_F(ViewForFrameTest, NoNodeStandsForAnObjectAtTheOrigin) {
  camera_->SetLocalPosition({0, -50, 0});
  const FrameView v = ViewForFrame(nullptr, kT, ViewAt(kT), 360);
  EXPECT_NEAR(v.angle, 270.0f, 1e-3f);
  EXPECT_NEAR(v.index, 179.5f, 1e-3f);
  EXPECT_EQ(v.smallStep, 0);  // nothing moved
}

}  // namespace
