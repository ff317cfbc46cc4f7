// Pixels for the host's render loop: an observer that rasterises every frame
// of a render as the camera sees it, with the shadow maps of the lights that
// cast shadows drawn in their own passes first, and hands each finished frame
// on.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "color.h"
#include "rasteriser.h"
#include "render_loop.h"

class FrameRenderer : public RenderObserver {
 public:
  explicit FrameRenderer(Color background, FrameSampling sampling = {})
      : background_(background), sampling_(sampling) {}

  // Called with every finished frame; answering false ends the render.
  std::function<bool(int frame, const FrameImage& image)> onFrame;
  // Called after every node's request (both passes); answering false ends
  // the render.
  std::function<bool(const RenderedNode& node)> onNode;
  // Called as every frame begins, before any node's request of the frame.
  std::function<void(int frame)> onFrameBegins;
  // Called after a node's object was evaluated outside its requests.
  std::function<void(INode* node)> onNodeEvaluated;

  bool FrameBegins(int frame, TimeValue t, const View& view) override;
  void NodeEvaluated(INode* node, TimeValue t) override;
  bool ShadowPassBegins(int frame, TimeValue t, INode* light, const View& view) override;
  bool ShadowPassEnds(int frame, TimeValue t, INode* light) override;
  bool NodeRendered(const RenderedNode& node) override;
  bool FrameEnds(int frame, TimeValue t) override;

 private:
  Color background_;
  FrameSampling sampling_;
  // The shadow maps outlive the frame's rasteriser, whose drawing threads
  // read them until it is finished or dropped.
  std::map<INode*, std::unique_ptr<ShadowMap>> shadows_;
  std::unique_ptr<Rasteriser> raster_;
};
