// The base behaviour of simple objects, and the render view.
#include "object.h"

#include <cmath>

namespace {
// The object being edited and the interface it is edited through. The two are set and cleared
// together, and there is one such pair for all objects.
SimpleObject* g_editObject = nullptr;
Interface* g_editInterface = nullptr;
}  // namespace

// Screen y grows downwards, hence the minus. In perspective, fov is the horizontal angle in
// radians: with a 200 by 100 screen and fov of 90 degrees, f is 100, so the point (1, 0, -2) lands
// at x = 100 + 1 * 100 / 2 = 150, y = 50.
Point2 View::ViewToScreen(const Point3& p) {
  const float w = static_cast<float>(screenW), h = static_cast<float>(screenH);
  if (perspective) {
    // Camera looks down -Z: points in front have z < 0.
    const float depth = p.z < 0.0f ? -p.z : 1e-6f;
    const float f = (w * 0.5f) / std::tan(fov * 0.5f);
    return {w * 0.5f + p.x * f / depth, h * 0.5f - p.y * f / depth};
  }
  return {w * 0.5f + p.x, h * 0.5f - p.y};
}

// An object destroyed while being edited must not stay behind as a dangling EditedObject.
SimpleObject::~SimpleObject() {
  if (g_editObject == this) {
    g_editObject = nullptr;
    g_editInterface = nullptr;
  }
}

// A target that is not a parameter block leaves pblock null; AcceptsReference lets a caller find
// that out beforehand.
void SimpleObject::SetReference(int i, RefTargetHandle target) {
  if (i == 0) pblock = dynamic_cast<IParamBlock*>(target);
}

bool SimpleObject::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  if (i != 0 || target == nullptr || dynamic_cast<IParamBlock*>(target) != nullptr) return true;
  expected = "a parameter block";
  return false;
}

Animatable* SimpleObject::SubAnim(int i) { return i == 0 ? static_cast<ReferenceTarget*>(pblock) : nullptr; }

RefResult SimpleObject::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                         RefMessage message) {
  (void)changeInt;
  (void)partID;
  if (message == REFMSG_CHANGE && hTarget == pblock) {
    // Only marks the mesh stale. The rebuild waits for the next UpdateMesh, so several changes in
    // a row cost one build.
    ivalid.SetEmpty();
    if (g_editObject == this) InvalidateParamUI();
  }
  return REF_SUCCEED;
}

void SimpleObject::BeginEditParams(Interface* ip, ULONG flags, Animatable* prev) {
  (void)flags;
  (void)prev;
  g_editObject = this;
  g_editInterface = ip;
}

void SimpleObject::EndEditParams(Interface* ip, ULONG flags, Animatable* next) {
  (void)ip;
  (void)flags;
  (void)next;
  // An end call from an object that is no longer the edited one must not clear its successor's
  // state.
  if (g_editObject == this) {
    g_editObject = nullptr;
    g_editInterface = nullptr;
  }
}

SimpleObject* SimpleObject::EditedObject() noexcept { return g_editObject; }
Interface* SimpleObject::EditInterface() noexcept { return g_editInterface; }

// Rebuilds the mesh unless the cached one covers t. Methods here that read the mesh call this
// first.
void SimpleObject::UpdateMesh(TimeValue t) {
  if (ivalid.InInterval(t)) return;
  // The mesh holds for as long as the parameters do; BuildObjectMesh may
  // narrow this further.
  ivalid = pblock != nullptr ? pblock->Validity(t) : FOREVER;
  BuildObjectMesh(t);
  // Results cached for the old geometry must go after the build.
  mesh.InvalidateGeomCache();
}

Interval SimpleObject::ObjectValidityAt(TimeValue t) {
  UpdateMesh(t);
  return ivalid;
}

Mesh* SimpleObject::RenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) {
  (void)inode;
  (void)view;
  UpdateMesh(t);
  // The mesh stays owned by this object; the caller must not delete it.
  needDelete = FALSE;
  return &mesh;
}

int SimpleObject::IntersectRay(TimeValue t, Ray& ray, float& at, Point3& norm) {
  UpdateMesh(t);
  return mesh.IntersectRay(ray, at, norm) ? 1 : 0;
}

void SimpleObject::GetLocalBoundBox(TimeValue t, Box3& box) {
  UpdateMesh(t);
  box = mesh.getBoundingBox();
}

int SimpleObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
  (void)inode;
  (void)vpt;
  (void)flags;
  if (!IsDisplayableAt(t)) return 0;
  UpdateMesh(t);
  return mesh.getNumFaces() > 0 ? 1 : 0;
}

int SimpleObject::HitTest(TimeValue t, const Ray& ray, float& at) {
  // Unlike IntersectRay, picking ignores an object that is not displayed at this time.
  if (!IsDisplayableAt(t)) return 0;
  UpdateMesh(t);
  Point3 n;
  return mesh.IntersectRay(ray, at, n) ? 1 : 0;
}
