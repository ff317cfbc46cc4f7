// Interactive placement of a figure object: a press where the subject
// stands, a drag that turns the object so that its local -Y axis points from
// the standing point towards the mouse, and a release that completes it with
// the content material and the content's identity chunks. One handler serves
// every placement: the module holds it, and the object's
// CreationMouseHandler binds it to the object about to be placed (the
// module's PlacementState, which also keeps the standing point).
//
// Host user-interface thread only; the host runs one placement at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "object.h"
#include "point3.h"

class CreationHandler : public CreateMouseCallBack {
 public:
  // One mouse event (MOUSE_ messages; point 0 the press, 1 the drag and the
  // release). Answers CREATE_CONTINUE, CREATE_STOP once the placement is
  // complete, or CREATE_ABORT: when the user abandons, when the catalogue is
  // empty at the press or the content rollup refused the content chosen
  // last, and for a release at the press point (a click
  // without a drag places nothing). The press sets the transform's
  // translation to the snapped standing point and, with random height on,
  // the object's Height at time 0; every later point turns the transform
  // about Z through the host's angle snap. The release stores the object's
  // four parameters at the current time into the class-wide values, builds
  // the mesh and the material of the host's first selected node, writes the
  // two identity chunks (replacing any) and calls RedrawViews(0,
  // REDRAW_NORMAL) inside one undo hold. A failure answers CREATE_ABORT.
  int HandleMouse(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;

 private:
  int Mouse(ViewExp* vpt, int msg, int point, IPoint2 m, Matrix3& mat);
};

// The module's one handler, which the start-up makes.
std::unique_ptr<CreateMouseCallBack> MakeCreationHandler();

// The plug-in's random generator: the minimal standard generator of Park and
// Miller by Schrage's method, on the catalogue's randomSeed (0 without a
// catalogue). A value from 0 to 1: seed / 2147483647.
double NextRandom();
// The same step on |seed|: seed := 16807 x seed mod 2147483647 in signed
// 32-bit arithmetic without overflow. A seed of 0 stays 0.
double NextRandom(std::int32_t& seed);
