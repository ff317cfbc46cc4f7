#include "render_loop.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "camera.h"
#include "inode.h"
#include "interface.h"
#include "interval.h"
#include "light.h"
#include "matrix3.h"
#include "mtl.h"
#include "stdmat.h"
#include "viewport.h"

namespace {

// Every node below |node| (not the node itself), depth first in child order.
void CollectNodes(INode* node, std::vector<INode*>& out) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    INode* child = node->GetChildNode(i);
    if (child == nullptr) continue;
    out.push_back(child);
    CollectNodes(child, out);
  }
}

// The objects of |nodes|, each once, in the order first met.
std::vector<Object*> DistinctObjects(const std::vector<INode*>& nodes) {
  std::vector<Object*> objects;
  std::set<Object*> seen;
  for (INode* n : nodes) {
    Object* obj = n->GetObjectRef();
    if (obj != nullptr && seen.insert(obj).second) objects.push_back(obj);
  }
  return objects;
}

void CollectMaps(MtlBase* m, TimeValue t, std::vector<RenderedMap>& out, std::set<MtlBase*>& seen) {
  if (m == nullptr || !seen.insert(m).second) return;
  if (auto* mtl = dynamic_cast<Mtl*>(m)) {
    for (int i = 0; i < mtl->NumSubMtls(); ++i) CollectMaps(mtl->GetSubMtl(i), t, out, seen);
  }
  if (auto* bitmapMap = dynamic_cast<BitmapTex*>(m)) {
    Interval valid = FOREVER;
    bitmapMap->Update(t, valid);
    Bitmap* bitmap = bitmapMap->GetBitmap(t);
    out.push_back({bitmapMap, bitmapMap->GetMapName(), bitmap, bitmap == nullptr ? bitmapMap->LoadError() : std::string()});
  }
  for (int i = 0; i < m->NumSubTexmaps(); ++i) CollectMaps(m->GetSubTexmap(i), t, out, seen);
}

// Points the active viewport at the render camera for the length of the
// render and back at what it showed before.
class ViewportOnCamera {
 public:
  explicit ViewportOnCamera(INode* camera) {
    Interface* ip = GetCOREInterface();
    viewport_ = ip->GetActiveViewport();
    previous_ = viewport_->GetViewCamera();
    viewport_->SetViewCamera(camera);
  }
  ~ViewportOnCamera() {
    viewport_->SetViewCamera(previous_);
    GetCOREInterface()->ReleaseViewport(viewport_);
  }
  ViewportOnCamera(const ViewportOnCamera&) = delete;
  ViewportOnCamera& operator=(const ViewportOnCamera&) = delete;

 private:
  ViewExp* viewport_ = nullptr;
  INode* previous_ = nullptr;
};

// Asks |node| for its render mesh with |view|, loads its maps and tells the
// observer. False when the observer ends the render.
bool RequestMesh(INode* node, int frame, TimeValue t, View& view, INode* shadowLight, RenderObserver* observer) {
  auto* geom = dynamic_cast<GeomObject*>(EvaluateNodeObject(node, t));
  if (geom == nullptr) return true;
  BOOL needDelete = FALSE;
  Mesh* mesh = geom->RenderMesh(t, node, view, needDelete);
  RenderedNode rendered;
  rendered.shadowLight = shadowLight;
  rendered.frame = frame;
  rendered.time = t;
  rendered.node = node;
  rendered.mesh = mesh;
  rendered.meshDeleted = mesh != nullptr && needDelete;
  rendered.maps = LoadMaterialMaps(node->GetMtl(), t);
  const bool go = observer == nullptr || observer->NodeRendered(rendered);
  if (rendered.meshDeleted) delete mesh;
  return go;
}

// The box around every renderable node's object at |t|.
Box3 RenderedBox(const std::vector<INode*>& nodes, TimeValue t, RenderObserver* observer) {
  Box3 box;
  box.Init();
  for (INode* node : nodes) {
    Object* obj = EvaluateNodeObject(node, t);
    if (observer != nullptr) observer->NodeEvaluated(node, t);
    if (obj == nullptr) continue;
    Box3 b;
    obj->GetWorldBoundBox(t, node->GetObjectTM(t), b);
    box += b;
  }
  return box;
}

// One frame: the renderability pass over every geometric node, the shadow
// passes of the lights that cast shadows, then the camera's requests of the
// renderable nodes. False when the observer ends the render.
bool RenderFrame(int frame, const RenderSettings& settings, const std::vector<INode*>& nodes,
                 RenderObserver* observer) {
  const TimeValue t = static_cast<TimeValue>(frame) * GetTicksPerFrame();
  View view;
  ViewFromCamera(settings.camera, t, settings.width, settings.height, view);

  // All nodes answer first, so that what an object does when asked (a figure
  // adds itself to the lights' exclusion lists) is complete before any
  // request of the frame is made.
  std::vector<INode*> renderable;
  std::vector<INode*> shadowLights;
  for (INode* node : nodes) {
    auto* geom = dynamic_cast<GeomObject*>(node->GetObjectRef());
    if (geom != nullptr && geom->IsRenderableObject()) renderable.push_back(node);
    auto* light = dynamic_cast<GenLight*>(node->GetObjectRef());
    if (light != nullptr && light->GetUseLight() && light->GetShadow()) shadowLights.push_back(node);
  }
  if (observer != nullptr && !observer->FrameBegins(frame, t, view)) return false;

  if (!shadowLights.empty()) {
    const Box3 box = RenderedBox(renderable, t, observer);
    for (INode* lightNode : shadowLights) {
      View lightView;
      if (box.IsEmpty() || !ViewFromLight(lightNode, t, box, settings.shadowMapSize, lightView)) continue;
      if (observer != nullptr && !observer->ShadowPassBegins(frame, t, lightNode, lightView)) return false;
      for (INode* node : renderable) {
        if (node->CastShadows() && !RequestMesh(node, frame, t, lightView, lightNode, observer)) return false;
      }
      if (observer != nullptr && !observer->ShadowPassEnds(frame, t, lightNode)) return false;
    }
  }

  for (INode* node : renderable) {
    if (!RequestMesh(node, frame, t, view, nullptr, observer)) return false;
  }
  return observer == nullptr || observer->FrameEnds(frame, t);
}

}  // namespace

Object* EvaluateNodeObject(INode* node, TimeValue t) {
  if (node == nullptr) return nullptr;
  Object* obj = node->GetObjectRef();
  if (auto* simple = dynamic_cast<SimpleObject*>(obj)) simple->UpdateMesh(t);
  return obj;
}

bool ViewFromCamera(INode* cameraNode, TimeValue t, int width, int height, View& view) {
  auto* camera = cameraNode != nullptr ? dynamic_cast<GenCamera*>(cameraNode->GetObjectRef()) : nullptr;
  if (camera == nullptr) return false;
  view.worldToView = Inverse(cameraNode->GetNodeTM(t));
  view.fov = camera->GetFOV(t);
  view.screenW = width;
  view.screenH = height;
  view.perspective = TRUE;
  return true;
}

Matrix3 LookAtTransform(const Point3& eye, const Point3& target) {
  Point3 back = eye - target;  // local +Z
  back = back.Length() > 0.0f ? back.Normalize() : Point3(0, 0, 1);
  Point3 up(0, 0, 1);
  if (std::fabs(DotProd(back, up)) > 0.999f) up = Point3(0, 1, 0);
  const Point3 x = CrossProd(up, back).Normalize();
  Matrix3 m;
  m.SetRow(0, x);
  m.SetRow(1, CrossProd(back, x));
  m.SetRow(2, back);
  m.SetTrans(eye);
  return m;
}

bool ViewFromLight(INode* lightNode, TimeValue t, const Box3& sceneBox, int size, View& view) {
  auto* light = lightNode != nullptr ? dynamic_cast<GenLight*>(lightNode->GetObjectRef()) : nullptr;
  if (light == nullptr) return false;
  const Matrix3 tm = lightNode->GetNodeTM(t);
  const Point3 centre = sceneBox.Center();
  const float radius = std::max(0.5f * sceneBox.Width().Length(), 1e-3f) * 1.1f;
  Point3 eye;
  if (light->Type() == DIR_LIGHT) {
    // Parallel light, taken from far along its direction: the map's view is
    // nearly parallel over the box.
    Point3 direction = -tm.GetRow(2);
    direction = direction.Length() > 0.0f ? direction.Normalize() : Point3(0, 0, -1);
    eye = centre - direction * (radius * 20.0f);
  } else {
    eye = tm.GetTrans();
  }
  const float distance = (centre - eye).Length();
  view.worldToView = Inverse(LookAtTransform(eye, centre));
  view.fov = distance > radius ? 2.0f * std::atan(radius / distance) : 2.6f;
  view.screenW = size;
  view.screenH = size;
  view.perspective = TRUE;
  return true;
}

std::vector<RenderedMap> LoadMaterialMaps(Mtl* mtl, TimeValue t) {
  std::vector<RenderedMap> maps;
  std::set<MtlBase*> seen;
  CollectMaps(mtl, t, maps, seen);
  return maps;
}

bool RenderFrames(const RenderSettings& settings, RenderObserver* observer, std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (settings.camera == nullptr || dynamic_cast<GenCamera*>(settings.camera->GetObjectRef()) == nullptr)
    return refuse("the render camera is not a camera node");
  if (settings.width < 1 || settings.height < 1) return refuse("the image size must be at least 1 x 1");
  if (settings.lastFrame < settings.firstFrame) return refuse("the last frame comes before the first");
  if (settings.frameStep < 1) return refuse("the frame step must be at least 1");

  std::vector<INode*> nodes;
  CollectNodes(GetCOREInterface()->GetRootNode(), nodes);
  const std::vector<Object*> objects = DistinctObjects(nodes);
  const TimeValue start = static_cast<TimeValue>(settings.firstFrame) * GetTicksPerFrame();
  const TimeValue end = static_cast<TimeValue>(settings.lastFrame) * GetTicksPerFrame();

  ViewportOnCamera onCamera(settings.camera);
  for (Object* obj : objects) obj->OnRenderBegin(start, 0);
  bool completed = true;
  std::string why;
  try {
    for (int frame = settings.firstFrame; frame <= settings.lastFrame && completed; frame += settings.frameStep) {
      completed = RenderFrame(frame, settings, nodes, observer);
      if (!completed) why = "the render was stopped at frame " + std::to_string(frame);
    }
  } catch (const std::exception& e) {
    completed = false;
    why = std::string("the render failed: ") + e.what();
  } catch (...) {
    completed = false;
    why = "the render failed";
  }
  try {
    if (observer != nullptr && !observer->RenderEnds() && completed) {
      completed = false;
      why = "the render was stopped after its last frame";
    }
  } catch (const std::exception& e) {
    if (completed) why = std::string("the render failed: ") + e.what();
    completed = false;
  } catch (...) {
    if (completed) why = "the render failed";
    completed = false;
  }
  // Render end also after an early stop, so that every object puts back what
  // its render start and requests changed.
  for (Object* obj : objects) obj->OnRenderEnd(end);
  return completed ? true : refuse(why);
}
