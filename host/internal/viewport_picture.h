// What the host's viewports show outside renders, as a picture: every
// object's viewport mesh (a procedural object's own mesh, evaluated at the
// time) in wireframe, the visible edges only; every camera where it stands
// with its view cone and every light with its symbol; each node's name
// beside what shows it. Top and front views are orthographic, with a grid
// and a scale bar in scene units; the perspective view looks at the scene
// from the front left, above.
//
// Framing: the picture holds the scene's extent (the viewport meshes of
// figures and objects, the places of cameras, lights and of nodes that show
// no mesh) and fills it up to a margin on every side (6 % of the picture's
// smaller side, at least 24 pixels, at most a sixth of that side). A ground, a plane object lying level, is drawn but
// does not widen the framing beyond what else the scene holds, so a large
// ground does not shrink the rest to its middle; it counts when the rest of
// the scene is no more than one point seen from above (or is empty). An
// extent of no size on both axes of the view (one point, as far as floats
// tell it apart) shows one unit around it, or 1e-5 of its distance from the
// origin where that is more; an empty scene shows the 100-unit square
// around the origin. Points that are not finite take no part.
//
// Cameras: a small square at the eye, and the pyramid of the camera's field
// of view for a 4:3 picture, reaching along the view as far as the middle
// of the scene's objects (clamped to a tenth of the extent's diagonal and
// the whole diagonal; a quarter of it when the camera looks away from them
// or there are none; never shorter than 30 pixels in a top or front view).
// Lights: a small sun (a circle with rays) where the light stands; a
// directional light adds an arrow along the way its light travels (a cross
// in the circle where that points at or away from the viewer), a spot light
// its cone of falloff, as long as a camera's.
//
// Labels: each name is placed beside its object's visible part, its
// camera's square or its light's symbol (above, below, right, left, or
// inside a large object), smallest things first, so that no two labels and
// no label and the scale bar overlap or touch (at least 3 pixels apart) and
// each lies wholly inside the picture; a place that covers no other symbol
// is preferred. A name that finds no such place is left out.
//
// Scale bar: at the bottom left of top and front views, a bar of 1, 2 or 5
// times a power of ten scene units, about a tenth to a fifth of the
// picture's width, labelled with that length ("2 units", "0.5 units",
// "5E30 units"); left out where the margin or the width cannot hold it.
// The grid's lines are that length apart; the axes through the origin are
// drawn brighter.
#pragma once

#include <string>
#include <vector>

#include "box3.h"
#include "maxtypes.h"
#include "rasteriser.h"

enum class ViewportKind { kTop, kFront, kPerspective };

// The view |kind| of the scene at |t| as a |width| x |height| picture.
// Both sizes must be at least 16 (smaller ones are taken as 16).
FrameImage DrawViewportPicture(ViewportKind kind, int width, int height, TimeValue t);

// Where |world| lands in that picture (pixels, y down), for tests and labels.
struct ViewportProjection {
  Matrix3 worldToView;
  bool perspective = false;
  float scale = 1;  // orthographic: pixels per unit; perspective: the focal length in pixels
  float centreX = 0, centreY = 0;
  float nearZ = 0.01f;  // perspective: points nearer the eye than this are not projected
  // False for a point behind the near plane or one that lands at no finite place.
  bool Project(const Point3& world, float* x, float* y) const;
};
ViewportProjection ViewportProjectionFor(ViewportKind kind, int width, int height, TimeValue t);

// A placed label: its text and the box its glyphs are drawn in (pixels, y
// down, top left and size).
struct ViewportLabel {
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
};

// The scale bar: a horizontal bar from (x, y) to (x + length, y) standing
// for |units| scene units, with |text| drawn with its top left at (textX,
// textY), |textWidth| x |textHeight| pixels.
struct ViewportScaleBar {
  bool shown = false;
  double units = 0;
  std::string text;
  int x = 0, y = 0, length = 0;
  int textX = 0, textY = 0, textWidth = 0, textHeight = 0;
};

// Where DrawViewportPicture puts things, computed as it does.
struct ViewportLayout {
  int width = 0, height = 0;  // the picture's size (at least 16 x 16)
  ViewportProjection projection;
  Box3 extent;                        // the world box the picture is framed to
  int margin = 0;                     // pixels kept free around the extent on every side
  std::vector<ViewportLabel> labels;  // the names drawn, none overlapping another
  std::vector<std::string> leftOut;   // the names of visible nodes that found no place
  ViewportScaleBar scaleBar;
};
ViewportLayout LayOutViewportPicture(ViewportKind kind, int width, int height, TimeValue t);
