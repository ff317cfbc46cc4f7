// The view angle and the image index: from which side a render camera sees a
// figure object, as the angle that turns the billboard towards the camera and
// as the continuous index into the OVL file's ring of N photographs.
//
// Angles are degrees, 0 to 360 (both ends included); the index runs from 0 to
// N - 1 over a full turn, so 0 and N - 1 are the two ends of the same turn.
// Both are 32-bit floats; the steps in between are kept in double precision
// with the constants rounded to float where the computation asks for it, so
// that a camera exactly along +X of an unrotated object gives the angle 360
// (not 0) and one exactly along +Y gives an index just above 0 (not N - 1).
//
// The figure object calls ViewForFrame from its render-mesh request with its
// node (found through its dependents), the request's time and View, and the
// angleCount of the content being rendered; it needs nothing else of the
// object. ViewAngle and CameraHeading are the two steps it is built from.
//
// Stateless; host user-interface thread only (ViewForFrame asks the core
// interface for the active viewport).
#pragma once

#include "matrix3.h"
#include "maxtypes.h"

class INode;
class View;

// The angle counts a content may have: an index must fit the proxy name's
// three digits, and a count below 1 has no image at all. The render path
// refuses content outside this range (see IsRenderableAngleCount).
constexpr int kMinAngleCount = 1;
constexpr int kMaxAngleCount = 1000;

// Whether content with |angleCount| images per set can be rendered.
constexpr bool IsRenderableAngleCount(int angleCount) noexcept {
  return angleCount >= kMinAngleCount && angleCount <= kMaxAngleCount;
}

// The heading of the camera's offset in the object's own frame, in radians
// (-pi to pi, 0 along the object's +X, pi/2 along its +Y), returned in double
// precision: rounded to float, the heading along +Y would come out above
// pi/2 and push the index to the far end of the turn.
//
// Both matrices are changed: |object|'s translation becomes 0, |camera|'s
// becomes its offset from the object, and then both are turned about X, Y,
// Z, X, Y, Z by the negated Euler angle of the object's rotation for that
// axis, computed afresh before each turn. The second pass removes what one
// pass of Euler decomposition leaves over; what remains of the object's
// rotation about Z is read by ViewAngle.
double CameraHeading(Matrix3& object, Matrix3& camera);

// The view angle (degrees, 0..360) and the continuous image index
// (0..N - 1) of a camera with world transform |camera| looking at an object
// with world transform |object|, for content with |angleCount| = N images.
// The camera is first raised by 250 + 2 d (d its distance to the object), so
// that it always looks down on the object a little. Either output may be
// null. An angleCount below 1 gives the index 0. A transform holding
// infinities or NaN (no direction can be told from it) gives angle and
// index 0.
void ViewAngle(Matrix3 camera, Matrix3 object, int angleCount, float* angle, float* index);

// Everything the texture update needs of one object in one render view.
struct FrameView {
  float angle = 0.0f;  // the view angle, degrees
  float index = 0.0f;  // the continuous image index
  // 1 when the index moved by less than one image step (360 / N index
  // units) since the previous animation frame and did move; also 1 at
  // time 0, which has no previous frame. Drives the jitter fix's blend.
  int smallStep = 0;
};

// The per-frame view of the object shown by |node| at |t| in |view|, for
// content with |angleCount| images:
//   - the camera transform is the inverse of view.worldToView, the object
//     transform the node's at |t| (a null node stands for an object at the
//     origin, unrotated);
//   - at t != 0 the same index is computed one frame earlier (t minus the
//     host's ticks per frame), with the node's transform then and the
//     transform then of the camera node the active viewport looks through,
//     or the current view's camera when the viewport has none (the viewport
//     is released again); smallStep compares the two indexes.
FrameView ViewForFrame(INode* node, TimeValue t, const View& view, int angleCount);
