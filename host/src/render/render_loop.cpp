#include "render_loop.h"

#include <exception>
#include <set>

#include "camera.h"
#include "inode.h"
#include "interface.h"
#include "interval.h"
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
    out.push_back({bitmapMap, bitmapMap->GetMapName(), bitmapMap->GetBitmap(t)});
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

// One frame: the renderability pass over every geometric node, then the
// requests of the renderable ones. False when the observer ends the render.
bool RenderFrame(int frame, const RenderSettings& settings, const std::vector<INode*>& nodes,
                 RenderObserver* observer) {
  const TimeValue t = static_cast<TimeValue>(frame) * GetTicksPerFrame();
  View view;
  ViewFromCamera(settings.camera, t, settings.width, settings.height, view);

  // All nodes answer first, so that what an object does when asked (a figure
  // adds itself to the lights' exclusion lists) is complete before any
  // request of the frame is made.
  std::vector<INode*> renderable;
  for (INode* node : nodes) {
    auto* geom = dynamic_cast<GeomObject*>(node->GetObjectRef());
    if (geom != nullptr && geom->IsRenderableObject()) renderable.push_back(node);
  }
  if (observer != nullptr && !observer->FrameBegins(frame, t, view)) return false;

  for (INode* node : renderable) {
    auto* geom = dynamic_cast<GeomObject*>(EvaluateNodeObject(node, t));
    if (geom == nullptr) continue;
    BOOL needDelete = FALSE;
    Mesh* mesh = geom->RenderMesh(t, node, view, needDelete);
    RenderedNode rendered;
    rendered.frame = frame;
    rendered.time = t;
    rendered.node = node;
    rendered.mesh = mesh;
    rendered.meshDeleted = mesh != nullptr && needDelete;
    rendered.maps = LoadMaterialMaps(node->GetMtl(), t);
    const bool go = observer == nullptr || observer->NodeRendered(rendered);
    if (rendered.meshDeleted) delete mesh;
    if (!go) return false;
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
  // Render end also after an early stop, so that every object puts back what
  // its render start and requests changed.
  for (Object* obj : objects) obj->OnRenderEnd(end);
  return completed ? true : refuse(why);
}
