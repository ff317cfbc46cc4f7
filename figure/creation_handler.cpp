/*
 * Turns the host's mouse events into the placement of one figure. The press keeps the snapped
 * standing point in the module's PlacementState, and later events read it from there, so the
 * handler itself holds nothing between events. Drag and release both rebuild the transform from
 * that point, and only a release away from it goes on to the material and identity. An object must
 * already be bound in PlacementState, or the event aborts. The random generator that picks a
 * height at the press is here too.
 */
#include "creation_handler.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "content_catalog.h"
#include "content_material.h"
#include "content_selection.h"
#include "entry_guard.h"
#include "figure_module.h"
#include "figure_object.h"
#include "hold.h"
#include "interface.h"
#include "viewport.h"

namespace {

// Subtracted from the drag's heading: a 32-bit float slightly below pi / 2.
constexpr float kQuarterTurn = -1.5707951f;

Point3 SnappedPoint(ViewExp* vpt, IPoint2& m) { return vpt->SnapPoint(m, m, nullptr, SNAP_IN_PLANE); }

// The turn of the drag from |p0| to |p1|, through the host's angle snap.
float SnappedTurn(const Point3& p0, const Point3& p1) {
  // Subtracting the negative constant adds a quarter turn: a drag along +X has heading 0 and gives
  // about 1.5708, which carries local -Y onto +X.
  const float theta =
      static_cast<float>(std::atan2(static_cast<double>(p1.y - p0.y), static_cast<double>(p1.x - p0.x))) - kQuarterTurn;
  return GetCOREInterface()->SnapAngle(theta);
}

}  // namespace

double NextRandom(std::int32_t& seed) {
  // 2147483647 = 127773 x 16807 + 2836, so both products fit in 32 bits. Seed 127773 gives 0 -
  // 2836, and the correction below lifts it to 2147480811.
  seed = (seed % 127773) * 16807 - (seed / 127773) * 2836;
  if (seed < 0) seed += 2147483647;
  return seed * 4.656612875245797e-10;
}

double NextRandom() {
  ContentCatalog* catalog = TheFigureModule().Catalog();
  if (catalog == nullptr) return 0.0;
  return NextRandom(catalog->randomSeed);
}

int CreationHandler::HandleMouse(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) {
  (void)flags;
  return GuardEntry("HandleMouse", static_cast<int>(CREATE_ABORT), [&] { return Mouse(vpt, msg, point, m, mat); });
}

int CreationHandler::Mouse(ViewExp* vpt, int msg, int point, IPoint2 m, Matrix3& mat) {
  if (vpt == nullptr) return CREATE_ABORT;
  if (msg == MOUSE_FREEMOVE) {
    SnappedPoint(vpt, m);  // for its effect on the viewport
    return CREATE_CONTINUE;
  }
  if (msg == MOUSE_ABORT) return CREATE_ABORT;
  if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
  FigureModule& module = TheFigureModule();
  PlacementState& placement = module.Placement();
  FigureObject* object = placement.object;
  if (object == nullptr) return CREATE_ABORT;
  FigureClassValues& values = module.ClassValues();
  Point3& p0 = placement.p0;

  if (point == 0) {
    ContentCatalog* catalog = module.Catalog();
    if (catalog == nullptr || catalog->categoryCount() == 0) return CREATE_ABORT;
    // The content chosen last was refused (the rollup said why): a figure
    // made now would name no file, or the file of the choice before.
    if (module.Rollups().choiceRefused) return CREATE_ABORT;
    p0 = SnappedPoint(vpt, m);
    mat.SetTrans(p0);
    if (values.randomHeight) {
      const float between = values.randomBetween;
      const float und = values.randomAnd;
      const double r = NextRandom();
      // The bounds may come in either order: 80 and 60 with r = 0.5 give 0.5 x 20 + 60 = 70.
      const double h = r * std::fabs(und - between) + std::min(between, und);
      object->SetStartHeight(static_cast<float>(h));
    }
    return CREATE_CONTINUE;
  }
  if (point != 1) return CREATE_CONTINUE;

  mat.IdentityMatrix();
  const Point3 p1 = SnappedPoint(vpt, m);
  object->BuildObjectMesh(0);
  mat.SetTrans(p0);
  const float turn = SnappedTurn(p0, p1);
  // Applied before the translation, the rotation turns the figure about its own origin and leaves
  // the standing point where it is.
  mat.PreRotateZ(turn);
  if (msg == MOUSE_MOVE) return CREATE_CONTINUE;
  // Tested only on release, so a drag may pass back over the press point without ending the
  // placement.
  if (p1.x == p0.x && p1.y == p0.y) return CREATE_ABORT;

  Interface* ip = GetCOREInterface();
  const TimeValue t = ip->GetTime();
  // Must precede the material, which takes its brightness from these class-wide values.
  object->StoreIntoClassValues(t);

  mat.IdentityMatrix();
  object->BuildObjectMesh(t);
  mat.SetTrans(p0);
  mat.PreRotateZ(turn);

  const ContentSelection& selection = module.Selection();
  // Without a selected node there is nothing to give the material to.
  if (INode* node = ip->GetSelNode(0)) BuildContentMaterial(node, selection.path, values.brightness);
  object->SetContentIdentity(selection.contentId1, selection.contentId2);

  theHold.Begin();
  ip->RedrawViews(0, REDRAW_NORMAL);
  theHold.End();
  return CREATE_STOP;
}

std::unique_ptr<CreateMouseCallBack> MakeCreationHandler() {
  return std::unique_ptr<CreateMouseCallBack>(new CreationHandler());
}
