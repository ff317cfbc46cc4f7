// What the host's viewports show outside renders, as a picture: every
// object's viewport mesh (a procedural object's own mesh, evaluated at the
// time) in wireframe, the visible edges only, with each node's name beside
// it. Top and front views are orthographic and frame the whole scene; the
// perspective view looks at it from the front left, above.
#pragma once

#include <string>

#include "maxtypes.h"
#include "rasteriser.h"

enum class ViewportKind { kTop, kFront, kPerspective };

// The view |kind| of the scene at |t| as a |width| x |height| picture.
// Both sizes must be at least 16.
FrameImage DrawViewportPicture(ViewportKind kind, int width, int height, TimeValue t);

// Where |world| lands in that picture (pixels, y down), for tests and labels.
struct ViewportProjection {
  Matrix3 worldToView;
  bool perspective = false;
  float scale = 1;  // orthographic: pixels per unit; perspective: the focal length in pixels
  float centreX = 0, centreY = 0;
  bool Project(const Point3& world, float* x, float* y) const;
};
ViewportProjection ViewportProjectionFor(ViewportKind kind, int width, int height, TimeValue t);
