// Pixels for the host's render loop: an observer that rasterises every frame
// of a render as the camera sees it, with the shadow maps of the lights that
// cast shadows drawn in their own passes first, and hands each finished frame
// on. A frame is finished (its drawing completed, its further samples drawn,
// its pixels composited) while the next frame's meshes are requested: frame
// k is handed on when frame k + 1 ends, the last one when the render ends,
// always on the thread that runs the render and in frame order.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>

#include "color.h"
#include "rasteriser.h"
#include "render_loop.h"

class FrameRenderer : public RenderObserver {
 public:
  explicit FrameRenderer(Color background, FrameSampling sampling = {})
      : background_(background), sampling_(sampling) {}
  ~FrameRenderer() override;
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;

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
  bool RenderEnds() override;

 private:
  // A frame being finished: its rasteriser and the shadow maps it reads,
  // until the image is handed on.
  struct Finishing {
    int frame = 0;
    std::unique_ptr<Rasteriser> raster;
    std::map<INode*, std::unique_ptr<ShadowMap>> shadows;
    std::future<FrameImage> image;  // declared last: waited for before the rest goes
  };
  // Hands on the frame being finished, if any. False when onFrame ends the
  // render.
  bool HandOnFinished();

  Color background_;
  FrameSampling sampling_;
  // The shadow maps outlive the frame's rasteriser, whose drawing threads
  // read them until it is finished or dropped.
  std::map<INode*, std::unique_ptr<ShadowMap>> shadows_;
  std::unique_ptr<Rasteriser> raster_;
  std::unique_ptr<Finishing> finishing_;
};
