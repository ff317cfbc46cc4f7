// The host's render loop: what the host does to the scene's objects while it
// renders frames through a camera. It gives every object its render start,
// asks each renderable node per frame for its render mesh with the camera's
// view, loads the images of the node's material through the bitmap manager
// after each request, and gives every object its render end after the last
// frame, also when the loop is left early.
#pragma once

#include <string>
#include <vector>

#include "maxtypes.h"
#include "box3.h"
#include "object.h"

class Bitmap;
class BitmapTex;
class INode;
class Mesh;
class Mtl;

// Evaluates |node|'s object at |t| as the host does before it displays,
// hit-tests or renders it: a procedural object rebuilds its mesh when its
// validity does not cover |t|. Returns the object (null for none).
Object* EvaluateNodeObject(INode* node, TimeValue t);

// The view of |cameraNode| (a node whose object is a camera) at |t| for an
// image of |width| x |height| pixels: world-to-view is the inverse of the
// node's transform, the field of view the camera's. False, leaving |view|
// alone, when the node is null or holds no camera.
bool ViewFromCamera(INode* cameraNode, TimeValue t, int width, int height, View& view);

// The transform of a camera or light at |eye| that looks at |target| down
// its local -Z, with its local +Y as near world +Z as the view allows (world
// +Y when it looks straight up or down).
Matrix3 LookAtTransform(const Point3& eye, const Point3& target);

// The view a shadow-casting light's map is drawn from at |t|: from the light
// (omni) or from far along its direction (directional), towards the middle of
// |sceneBox|, wide enough to hold the whole box, |size| x |size| pixels.
// False when the node holds no light.
bool ViewFromLight(INode* lightNode, TimeValue t, const Box3& sceneBox, int size, View& view);

// One bitmap map of a material as the loop found it after loading it.
struct RenderedMap {
  BitmapTex* map = nullptr;
  std::string name;    // the file the map names
  Bitmap* bitmap = nullptr;  // the loaded image (kept by the map), null when it failed
  std::string error;         // why the load failed (BitmapTex::LoadError), or empty
};

// What the loop hands its observer for one node of one frame: the node, the
// mesh its object returned (valid for the call only; null when the object
// returned none), whether the object asked the host to delete it, and the
// bitmap maps of the node's material in tree order, loaded.
struct RenderedNode {
  INode* shadowLight = nullptr;  // the light of a shadow pass; null in the camera's pass
  int frame = 0;
  TimeValue time = 0;
  INode* node = nullptr;
  const Mesh* mesh = nullptr;
  bool meshDeleted = false;
  std::vector<RenderedMap> maps;
};

// Watches a render. Every call may answer false to end the render early
// (render end still follows).
class RenderObserver {
 public:
  virtual ~RenderObserver() = default;
  // A frame begins, after the renderability pass over every node.
  virtual bool FrameBegins(int frame, TimeValue t, const View& view) { (void)frame; (void)t; (void)view; return true; }
  // A shadow-casting light's pass begins or ends: between the two, every
  // renderable node that casts shadows is asked for its mesh with the
  // light's view (NodeRendered with shadowLight set).
  // A renderable node's object was evaluated outside its requests (to find
  // the scene's extent for the shadow maps); what the object did then, it
  // did as that node's.
  virtual void NodeEvaluated(INode* node, TimeValue t) { (void)node; (void)t; }
  virtual bool ShadowPassBegins(int frame, TimeValue t, INode* light, const View& view) {
    (void)frame; (void)t; (void)light; (void)view; return true;
  }
  virtual bool ShadowPassEnds(int frame, TimeValue t, INode* light) { (void)frame; (void)t; (void)light; return true; }
  // One node's render-mesh request is answered and its maps are loaded.
  virtual bool NodeRendered(const RenderedNode& node) { (void)node; return true; }
  // Every node of the frame is done.
  virtual bool FrameEnds(int frame, TimeValue t) { (void)frame; (void)t; return true; }
  // The last frame is done, or the render stops early: called once, before
  // the objects' render end, also after a stop or a failure. False when
  // what the observer still had to do failed.
  virtual bool RenderEnds() { return true; }
};

struct RenderSettings {
  INode* camera = nullptr;  // the render camera's node
  int width = 640;
  int height = 480;
  int firstFrame = 0;
  int lastFrame = 0;
  int frameStep = 1;  // every frameStep-th frame from firstFrame up to lastFrame
  int shadowMapSize = 1024;
};

// Renders frames firstFrame, firstFrame + frameStep, ... up to lastFrame
// through |settings.camera|. The
// active viewport looks through the render camera for the length of the
// render. Every object of the scene (once, also when several nodes share it)
// gets OnRenderBegin before the first frame and OnRenderEnd after the last;
// per frame every geometric node is first asked IsRenderableObject, then each
// renderable one is evaluated, asked for its render mesh, and its material's
// maps are loaded. Before the camera's pass of a frame, every light that
// casts shadows has a pass of its own: each renderable node that casts
// shadows is asked for its render mesh with the light's view, so that a
// figure turns to the light; the camera's pass follows, so every frame's maps
// end pointing at the camera's images. False, with |error| set, when the settings are refused
// (no camera, a size below 1, a backwards frame range, a step below 1:
// nothing is started)
// or the render ended early (an observer's answer, an exception); render end
// has then been given all the same.
bool RenderFrames(const RenderSettings& settings, RenderObserver* observer, std::string* error);

// Loads every bitmap map of |mtl|'s tree (sub-materials, then sub-maps,
// depth first) at |t| and lists them in that order.
std::vector<RenderedMap> LoadMaterialMaps(Mtl* mtl, TimeValue t);
