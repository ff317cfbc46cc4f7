// Rendered frames for the tests of the render path: one frame through a
// camera with the host's frame renderer, and the width of a shadow on the
// ground read back from it. For tests that link the host (host_private).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frame_renderer.h"
#include "render_loop.h"

namespace ovltest {

// Frame 0 through |camera| at |width| x |height| on a black background;
// |view| receives the view it was seen with.
inline FrameImage RenderOneFrame(INode* camera, int width, int height, View* view, int shadowMapSize = 1024) {
  FrameRenderer renderer(Color(0, 0, 0));
  FrameImage out;
  renderer.onFrame = [&](int, const FrameImage& img) {
    out = img;
    return true;
  };
  RenderSettings settings;
  settings.camera = camera;
  settings.width = width;
  settings.height = height;
  settings.shadowMapSize = shadowMapSize;
  std::string error;
  EXPECT_TRUE(RenderFrames(settings, &renderer, &error)) << error;
  ViewFromCamera(camera, 0, width, height, *view);
  return out;
}

// How wide along Y, in units, the ground (z = 0) is dark at |x|: its lit
// white reads bright, its shadowed parts only the ambient light. Sampled
// every |step| from -|reach| to |reach|.
inline float ShadowWidthAlongY(const FrameImage& img, View& view, float x, float reach, float step) {
  float from = 1e9f, to = -1e9f;
  for (float y = -reach; y <= reach; y += step) {
    const Point2 p = view.ViewToScreen(Point3(x, y, 0) * view.worldToView);
    const int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
    if (px < 0 || py < 0 || px >= img.width || py >= img.height) continue;
    if (img.At(px, py)[1] < 100) {
      from = std::min(from, y);
      to = std::max(to, y);
    }
  }
  return to >= from ? to - from : 0.0f;
}

}  // namespace ovltest
