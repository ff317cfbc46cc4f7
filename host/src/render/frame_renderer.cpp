/*
 * Turns the renderer's callbacks into finished images, overlapping the finishing of one frame with
 * the drawing of the next. FrameBegins sets up a rasteriser, shadow passes fill one map per light,
 * and NodeRendered draws meshes into either. FrameEnds starts finishing on another thread, so an
 * image reaches onFrame one frame late: frame 0's goes out in frame 1's FrameEnds, the last one's
 * in RenderEnds.
 */
#include "frame_renderer.h"

#include "inode.h"
#include "light.h"

bool FrameRenderer::FrameBegins(int frame, TimeValue t, const View& view) {
  if (onFrameBegins) onFrameBegins(frame);
  std::vector<RenderLight> lights = SceneLights(t);
  Color ambient(0.15f, 0.15f, 0.15f);
  // A scene without lights is shown as the host's viewports show it: a key
  // light over the camera's shoulder and more ambient light.
  if (lights.empty()) {
    lights.push_back(DefaultKeyLight(view));
    ambient = Color(0.35f, 0.35f, 0.35f);
  }
  // The rasteriser holds plain pointers into the shadow maps, so it goes first.
  raster_.reset();
  shadows_.clear();
  raster_ = std::make_unique<Rasteriser>(view, background_, std::move(lights), ambient, sampling_);
  return true;
}

void FrameRenderer::NodeEvaluated(INode* node, TimeValue) {
  if (onNodeEvaluated) onNodeEvaluated(node);
}

bool FrameRenderer::ShadowPassBegins(int, TimeValue, INode* light, const View& view) {
  shadows_[light] = std::make_unique<ShadowMap>(view);
  return true;
}

bool FrameRenderer::ShadowPassEnds(int, TimeValue, INode* light) {
  auto it = shadows_.find(light);
  if (it != shadows_.end() && raster_) {
    raster_->SetShadowMap(dynamic_cast<LightObject*>(light->GetObjectRef()), it->second.get());
  }
  return true;
}

bool FrameRenderer::NodeRendered(const RenderedNode& n) {
  if (n.mesh != nullptr) {
    const Matrix3 tm = n.node->GetObjectTM(n.time);
    // A mesh of a shadow pass goes only into that light's map, never into the picture.
    if (n.shadowLight != nullptr) {
      auto it = shadows_.find(n.shadowLight);
      if (it != shadows_.end()) it->second->DrawMesh(n.node, *n.mesh, tm, n.time);
    } else if (raster_) {
      raster_->DrawMesh(n.node, *n.mesh, tm, n.time);
    }
  }
  return !onNode || onNode(n);
}

FrameRenderer::~FrameRenderer() {
  // A render that ended without RenderEnds: the finishing frame is waited
  // for, not handed on.
  if (finishing_ && finishing_->image.valid()) finishing_->image.wait();
}

bool FrameRenderer::HandOnFinished() {
  if (!finishing_) return true;
  // Taken out of the member first, so that a throw below leaves no frame pending.
  std::unique_ptr<Finishing> done = std::move(finishing_);
  const int frame = done->frame;
  const FrameImage image = done->image.get();  // a failure to finish is thrown here
  done.reset();
  return !onFrame || onFrame(frame, image);
}

bool FrameRenderer::FrameEnds(int frame, TimeValue) {
  if (!raster_) return true;
  // A false here is onFrame's answer to the previous frame; the one just drawn is then dropped
  // unfinished.
  if (!HandOnFinished()) {
    raster_.reset();
    shadows_.clear();
    return false;
  }
  auto next = std::make_unique<Finishing>();
  next->frame = frame;
  next->raster = std::move(raster_);
  // The maps move along with the rasteriser, which may still read them while it finishes.
  next->shadows = std::move(shadows_);
  shadows_.clear();
  Rasteriser* raster = next->raster.get();
  next->image = std::async(std::launch::async, [raster] { return raster->Finish(); });
  finishing_ = std::move(next);
  return true;
}

bool FrameRenderer::RenderEnds() {
  raster_.reset();
  shadows_.clear();
  return HandOnFinished();
}
