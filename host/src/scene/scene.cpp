// The scene side of the core interface: the root node, the active viewport,
// and what happens when a node is freed.
#include <algorithm>
#include <cmath>
#include <set>

#include "classdesc.h"
#include "camera.h"
#include "hold.h"
#include "inode.h"
#include "interface.h"
#include "module_loader.h"
#include "scene_io.h"
#include "pixel_memory.h"
#include "object.h"
#include "viewport.h"

// Holds the root node: the scene's one reference from outside it.
class SceneHolder : public ReferenceMaker {
 public:
  // The reference is dropped here, while this class's SetReference and GetReference can still be
  // reached; in the base destructor virtual calls no longer arrive at them.
  ~SceneHolder() override { DeleteAllRefsFromMe(); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? root_ : nullptr; }
  INode* Root() const { return root_; }

 protected:
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) root_ = static_cast<INode*>(target);
  }

 private:
  INode* root_ = nullptr;
};

// The holder and the root are made on demand, also after ResetScene has emptied the slot, so
// callers can use the result without a null check.
INode* Interface::GetRootNode() {
  if (scene_ == nullptr) scene_ = new SceneHolder();
  if (scene_->Root() == nullptr) {
    auto* root = new INode();
    root->isRoot_ = true;
    root->SetName("Scene Root");
    scene_->ReplaceReference(0, root);
  }
  return scene_->Root();
}

void Interface::ResetScene() {
  // Undo records may hold nodes of the old scene.
  theHold.ClearAll();
  selection_.clear();
  if (scene_ != nullptr) scene_->ReplaceReference(0, nullptr, TRUE);
  // The images the old scene's renders loaded are gone; so are their sizes.
  ReleaseSparePixels();
}

INode* Interface::CreateObjectNode(Object* obj, const char* name) {
  CStr initial;
  if (name == nullptr && obj != nullptr) obj->InitialNodeName(initial);
  INode* node = CreateNode(obj, name != nullptr ? name : initial.c_str());
  GetRootNode()->AttachChild(node, 0);
  return node;
}

void Interface::DeleteNode(INode* node) {
  if (node == nullptr || node->IsRootNode()) return;
  // A node held by its parent only goes when the parent lets it go; one held
  // elsewhere as well (an undo record) goes when that lets go.
  if (INode* parent = node->GetParentNode()) {
    parent->RemoveChild(node);
    if (node->RefCount() == 0) node->DeleteThis();
  } else if (node->RefCount() == 0) {
    node->DeleteThis();
  }
}

void Interface::ReplaceRootNode(INode* root) {
  if (root == nullptr) return;
  theHold.ClearAll();
  selection_.clear();
  root->isRoot_ = true;
  if (scene_ == nullptr) scene_ = new SceneHolder();
  scene_->ReplaceReference(0, root, TRUE);
  ReleaseSparePixels();
}

// The viewport goes after the scene because NodeDeleted still reads viewport_ when a node reports
// its end. Both pointers are set to null, so a later call starts afresh.
void Interface::ReleaseScene() {
  theHold.ClearAll();
  selection_.clear();
  delete scene_;
  scene_ = nullptr;
  delete viewport_;
  viewport_ = nullptr;
}

bool Interface::SaveSceneFile(const std::string& path, std::string& error) {
  return SaveScene(path, GetRootNode(), error);
}

bool Interface::LoadSceneFile(const std::string& path, std::string& error) {
  // Until ReplaceRootNode takes it, nothing owns the loaded tree, hence the DeleteThis for a root
  // of the wrong kind. The current scene's nodes are replaced only after that check.
  ReferenceTarget* loaded = LoadScene(
      path, [](SClass_ID super, Class_ID id) { return TheModuleLoader().FindClass(super, id); }, error);
  if (loaded == nullptr) return false;
  auto* root = dynamic_cast<INode*>(loaded);
  if (root == nullptr || !root->IsRootNode()) {
    error = path + ": the scene's root record is not a scene root node";
    loaded->DeleteThis();
    return false;
  }
  ReplaceRootNode(root);
  return true;
}

bool Interface::SceneHolds(const std::vector<ClassDesc*>& classes) {
  if (classes.empty() || scene_ == nullptr || scene_->Root() == nullptr) return false;
  std::vector<ReferenceTarget*> todo{scene_->Root()};
  // Targets are marked when queued, so an object shared by many nodes is looked at once.
  std::set<ReferenceTarget*> seen{scene_->Root()};
  while (!todo.empty()) {
    ReferenceTarget* t = todo.back();
    todo.pop_back();
    for (ClassDesc* d : classes) {
      if (d->SuperClassIdentity() == t->SuperClassIdentity() && d->ClassIdentity() == t->ClassIdentity()) return true;
    }
    for (int i = 0; i < t->NumRefs(); ++i) {
      ReferenceTarget* r = t->GetReference(i);
      if (r != nullptr && seen.insert(r).second) todo.push_back(r);
    }
  }
  return false;
}

void Interface::NodeDeleted(INode* node) {
  DeselectNode(node);
  if (viewport_ != nullptr) viewport_->NodeDeleted(node);
}

// All callers share one ViewExp. Releasing it only lowers the count; the object stays until
// ReleaseScene.
ViewExp* Interface::GetActiveViewport() {
  if (viewport_ == nullptr) viewport_ = new ViewExp();
  ++openViewports_;
  return viewport_;
}

void Interface::ReleaseViewport(ViewExp* viewport) {
  if (viewport != nullptr && viewport == viewport_ && openViewports_ > 0) --openViewports_;
}

// ---------------------------------------------------------------- ViewExp

void ViewExp::SetSize(int width, int height) {
  if (width >= 1) width_ = width;
  if (height >= 1) height_ = height;
}

void ViewExp::SetPerspective(BOOL on, float fov) {
  perspective_ = on != FALSE;
  // The projection uses tan(fov / 2), so the angle must lie strictly between 0 and about pi. An
  // angle outside that, or NaN, keeps the old one, while the switch between perspective and
  // parallel view still takes effect.
  if (fov > 0.0f && fov < 3.14159f) fov_ = fov;
}

void ViewExp::SetOrthoWidth(float worldWidth) {
  if (worldWidth > 0.0f && std::isfinite(worldWidth)) orthoWidth_ = worldWidth;
}

void ViewExp::SetGridSpacing(float spacing) {
  if (spacing > 0.0f && std::isfinite(spacing)) gridSpacing_ = spacing;
}

// Null returns the view to its own viewTM_. A node that carries no camera is ignored and the
// previous camera stays.
void ViewExp::SetViewCamera(INode* cameraNode) {
  if (cameraNode != nullptr) {
    Object* obj = cameraNode->GetObjectRef();
    if (obj == nullptr || obj->SuperClassIdentity() != CAMERA_CLASS_ID) return;
  }
  camera_ = cameraNode;
}

void ViewExp::NodeDeleted(INode* node) {
  if (node == camera_) camera_ = nullptr;
}

void ViewExp::GetAffineTM(Matrix3& tm) {
  if (camera_ != nullptr) {
    tm = Inverse(camera_->GetNodeTM(GetCOREInterface()->GetTime()));
  } else {
    tm = viewTM_;
  }
}

float ViewExp::GetFOV() {
  if (camera_ != nullptr) {
    if (auto* cam = dynamic_cast<GenCamera*>(camera_->GetObjectRef())) return cam->GetFOV(GetCOREInterface()->GetTime());
  }
  return fov_;
}

Ray ViewExp::MapScreenToWorldRay(float x, float y) {
  Matrix3 worldToView;
  GetAffineTM(worldToView);
  const Matrix3 viewToWorld = Inverse(worldToView);
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  Ray viewRay;
  if (IsPerspView()) {
    // f is the eye's distance to the image plane in pixels. With width 800 and a field of view of
    // 90 degrees f is 400, so x = 800 gives a direction of x = 1 for z = -1. Screen y grows
    // downwards, hence the reversed subtraction for y.
    const float f = (w * 0.5f) / std::tan(GetFOV() * 0.5f);
    viewRay.p = Point3(0.0f, 0.0f, 0.0f);
    viewRay.dir = Point3((x - w * 0.5f) / f, (h * 0.5f - y) / f, -1.0f).Normalize();
  } else {
    // With orthoWidth_ 400 over 800 pixels a pixel is 0.5 units, so x = 600 starts the ray at view
    // x = 100.
    const float unitsPerPixel = orthoWidth_ / w;
    viewRay.p = Point3((x - w * 0.5f) * unitsPerPixel, (h * 0.5f - y) * unitsPerPixel, 0.0f);
    viewRay.dir = Point3(0.0f, 0.0f, -1.0f);
  }
  Ray ray;
  ray.p = viewRay.p * viewToWorld;
  ray.dir = VectorTransform(viewToWorld, viewRay.dir).Normalize();
  return ray;
}

Point2 ViewExp::MapWorldToScreen(const Point3& p, float* depth) {
  Matrix3 worldToView;
  GetAffineTM(worldToView);
  const Point3 v = p * worldToView;
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  if (depth != nullptr) *depth = -v.z;
  if (IsPerspView()) {
    const float f = (w * 0.5f) / std::tan(GetFOV() * 0.5f);
    // The view looks along -z. A point at or behind the eye is projected as if 1e-6 in front of
    // it, which avoids a division by zero; callers can recognise it by the unclamped depth, zero
    // or negative there.
    const float d = v.z < -1e-6f ? -v.z : 1e-6f;
    return Point2(w * 0.5f + v.x * f / d, h * 0.5f - v.y * f / d);
  }
  const float pixelsPerUnit = w / orthoWidth_;
  return Point2(w * 0.5f + v.x * pixelsPerUnit, h * 0.5f - v.y * pixelsPerUnit);
}

Point3 ViewExp::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane, DWORD flags) {
  (void)flags;  // every snap lands in the plane
  const Matrix3 planeTM = plane != nullptr ? *plane : constructionTM_;
  const Matrix3 worldToPlane = Inverse(planeTM);
  const Ray world = MapScreenToWorldRay(static_cast<float>(in.x), static_cast<float>(in.y));
  // In plane coordinates the plane is z = 0, so the hit is at s = -p.z / d.z. With p.z = 10 and
  // d.z = -0.5, s is 20; a negative s means the plane is behind the ray.
  const Point3 p = world.p * worldToPlane;
  const Point3 d = VectorTransform(worldToPlane, world.dir);
  Point3 hit;
  if (std::fabs(d.z) > 1e-6f && -p.z / d.z >= 0.0f) {
    const float s = -p.z / d.z;
    hit = p + d * s;
  } else if (std::fabs(d.z) > 1e-6f) {
    // The plane lies behind the view: take the point below the eye.
    hit = Point3(p.x, p.y, 0.0f);
  } else {
    hit = Point3(0.0f, 0.0f, 0.0f);
  }
  hit.z = 0.0f;
  if (gridSnap_) {
    // With spacing 10, 27 becomes round(2.7) * 10 = 30. The setter admits only positive finite
    // spacings, so the division holds.
    hit.x = std::round(hit.x / gridSpacing_) * gridSpacing_;
    hit.y = std::round(hit.y / gridSpacing_) * gridSpacing_;
  }
  // The reported pixel belongs to the snapped point, not to the input position.
  const Point2 screen = MapWorldToScreen(hit * planeTM);
  // Far-off points stay representable as pixel positions.
  auto pixel = [](float v) { return static_cast<int>(std::lround(std::clamp(v, -1.0e6f, 1.0e6f))); };
  out = IPoint2(pixel(screen.x), pixel(screen.y));
  return hit;
}
