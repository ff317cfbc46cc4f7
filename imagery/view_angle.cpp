#include "view_angle.h"

#include <cmath>

#include "inode.h"
#include "interface.h"
#include "interval.h"
#include "object.h"
#include "quat.h"
#include "viewport.h"

namespace {

// The constants of the computation as the object has always stored them:
// the camera lift, and pi/2, pi and 180/pi rounded to 32-bit floats. The two
// angle constants are rounded upwards, so every D comes out a few millionths
// of a degree below the exact direction; the wrap of the angle below relies
// on that to give 360 rather than 0 along +X.
constexpr double kLiftBase = 250.0;
constexpr double kLiftFactor = -2.0;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kDegreesPerRadian = 57.29578f;
constexpr double kOneOver360 = 0.002777777777777778;

// Brings |v| into 0..360 with 360 itself kept: the angle range is closed, so
// that a direction just below 0 lands on 360 and not on 0.
double Wrap(double v) {
  while (v < 0.0) v += 360.0;
  while (v > 360.0) v -= 360.0;
  return v;
}

void UnrotateAbout(int axis, Matrix3& object, Matrix3& camera) {
  float e[3];
  QuatToEuler(Quat(object), e);
  // The camera turns first, then the object, each by the same angle.
  switch (axis) {
    case 0:
      camera.RotateX(-e[0]);
      object.RotateX(-e[0]);
      break;
    case 1:
      camera.RotateY(-e[1]);
      object.RotateY(-e[1]);
      break;
    default:
      camera.RotateZ(-e[2]);
      object.RotateZ(-e[2]);
      break;
  }
}

}  // namespace

double CameraHeading(Matrix3& object, Matrix3& camera) {
  const Point3 po = object.GetTrans();
  const Point3 pc = camera.GetTrans();
  object.SetTrans(Point3());
  camera.SetTrans(pc - po);
  for (int step = 0; step < 6; ++step) UnrotateAbout(step % 3, object, camera);
  const Point3 c = camera.GetTrans();
  const Point3 o = object.GetTrans();
  return std::atan2(static_cast<double>(c.y) - o.y, static_cast<double>(c.x) - o.x);
}

void ViewAngle(Matrix3 camera, Matrix3 object, int angleCount, float* angle, float* index) {
  const Point3 pc = camera.GetTrans();
  const Point3 po = object.GetTrans();
  const double dx = static_cast<double>(pc.x) - po.x;
  const double dy = static_cast<double>(pc.y) - po.y;
  const double dz = static_cast<double>(pc.z) - po.z;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  camera.SetRow(3, Point3(pc.x, pc.y, static_cast<float>(pc.z + (kLiftBase - kLiftFactor * d))));

  const double a = CameraHeading(object, camera);
  float euler[3];
  QuatToEuler(Quat(object), euler);
  const double eZ = euler[2];

  const double dExact = (a + kHalfPi - (eZ + kPi)) * kDegreesPerRadian;
  if (!std::isfinite(dExact)) {
    // NaN or infinite transforms: there is no direction to tell.
    if (angle) *angle = 0.0f;
    if (index) *index = 0.0f;
    return;
  }
  // The angle wraps D as computed: rounded to float first, D along +X would
  // be exactly -90 and the angle 0 instead of 360. The index starts from D
  // stored as a float, and wraps 360 - D before rounding, so that along +Y
  // it lies just above 0 instead of at N - 1.
  if (angle) *angle = static_cast<float>(Wrap(dExact + 90.0));
  if (index) {
    if (angleCount < 1) {
      *index = 0.0f;
      return;
    }
    const float dStored = static_cast<float>(dExact);
    const double e = Wrap(360.0 - static_cast<double>(dStored));
    const float last = static_cast<float>(angleCount - 1);
    double x = e * last * kOneOver360;
    while (x > last) x -= 1.0;
    *index = static_cast<float>(x);
  }
}

FrameView ViewForFrame(INode* node, TimeValue t, const View& view, int angleCount) {
  FrameView out;
  const Matrix3 camera = Inverse(view.worldToView);
  const Matrix3 object = node != nullptr ? node->GetNodeTM(t) : Matrix3();
  ViewAngle(camera, object, angleCount, &out.angle, &out.index);
  if (t == 0) {
    out.smallStep = 1;
    return out;
  }

  const TimeValue before = t - GetTicksPerFrame();
  const Matrix3 objectBefore = node != nullptr ? node->GetNodeTM(before) : Matrix3();
  Matrix3 cameraBefore = camera;
  Interface* ip = GetCOREInterface();
  if (ViewExp* viewport = ip->GetActiveViewport()) {
    if (INode* cameraNode = viewport->GetViewCamera()) cameraBefore = cameraNode->GetNodeTM(before);
    ip->ReleaseViewport(viewport);
  }
  float indexBefore = 0.0f;
  ViewAngle(cameraBefore, objectBefore, angleCount, nullptr, &indexBefore);

  // The limit is 360 / N index units: one image step for N = 360, and 360
  // for N = 1. A count below 1 (refused content) has the index 0 at both
  // frames and so never a small step.
  if (angleCount >= 1) {
    const double limit = 360.0 / static_cast<double>(angleCount);
    const double step = std::fabs(static_cast<double>(out.index) - indexBefore);
    out.smallStep = out.index != indexBefore && step < limit ? 1 : 0;
  }
  return out;
}
