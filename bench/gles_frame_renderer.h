// A second renderer for the host's render loop, for the frame benchmark to
// measure the host's rasteriser against: it draws every frame's render
// meshes with OpenGL ES 2 through EGL without a window (the surfaceless
// platform), on Mesa's llvmpipe software renderer, into an off-screen
// framebuffer (RGBA8 colour and a depth buffer) and reads each finished
// frame back.
//
// What it draws matches the host's frame renderer where the two can match:
// the same view and perspective projection (horizontal field of view,
// near plane 0.01), the same flat diffuse light per face from the scene's lights and
// ambient light (a key light over the camera's shoulder when the scene has
// none), self-illumination, the standard material's diffuse colour, diffuse
// map, opacity and opacity map (the map's grey level), two-sidedness, and
// bilinear sampling clamped at the edges. Every frame, each drawn mesh's
// maps' images (a figure's colour and mask) are uploaded again as RGBA
// textures, as the host's renderer reads the maps' images afresh each
// frame: a 32-bit image's own bytes as they are, any other made into RGBA
// (a mix map, as a figure shows between two views, mixed first).
//
// Where it differs: a cut-out is drawn with an alpha test (fragments below
// half cover are discarded) and the depth test, not the host's soft edges
// composited far to near; no shadow maps (the lights' passes are ignored);
// a map of a kind other than bitmap and mix maps is left out.
//
// One renderer at a time in a process, used from the thread that opened it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "color.h"
#include "render_loop.h"

class GlesFrameRenderer : public RenderObserver {
 public:
  // Chooses llvmpipe (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER) with |threads|
  // rasterising threads of its own (LP_NUM_THREADS; 0: it rasterises on
  // the calling thread), opens the surfaceless EGL display, makes an OpenGL
  // ES 2 context current and a |width| x |height| framebuffer. Null, with
  // |error| saying which step failed, when any of it cannot be had or the
  // renderer that answers is not llvmpipe.
  static std::unique_ptr<GlesFrameRenderer> Open(int width, int height, int threads, Color background,
                                                 std::string* error);
  ~GlesFrameRenderer() override;
  GlesFrameRenderer(const GlesFrameRenderer&) = delete;
  GlesFrameRenderer& operator=(const GlesFrameRenderer&) = delete;

  bool FrameBegins(int frame, TimeValue t, const View& view) override;
  bool NodeRendered(const RenderedNode& node) override;
  bool FrameEnds(int frame, TimeValue t) override;

  // The last frame read back as 8-bit RGB, rows top to bottom (as the
  // host's FrameImage); made from the read-back pixels when first asked for,
  // outside the frame's time. And the GL_RENDERER string of the context.
  const std::vector<std::uint8_t>& LastFrameRgb();
  const std::string& RendererName() const { return rendererName_; }
  // The textures uploaded since the renderer was opened, and the seconds
  // spent on three of its steps: making the textures of the maps' images,
  // handing them to the driver (glTexImage2D, glTexSubImage2D) and reading
  // the frames back (glReadPixels, which waits for the frame's drawing).
  struct StepSeconds {
    double textures = 0, uploads = 0, readBack = 0;
  };
  long long TexturesUploaded() const { return uploads_; }
  const StepSeconds& Steps() const { return steps_; }

 private:
  struct Gl;
  GlesFrameRenderer(int width, int height, Color background);

  int width_;
  int height_;
  Color background_;
  std::unique_ptr<Gl> gl_;
  std::string rendererName_;
  std::vector<std::uint8_t> rgba_;  // the read-back buffer, rows bottom to top
  std::vector<std::uint8_t> rgb_;   // LastFrameRgb's, empty until asked for
  long long uploads_ = 0;
  StepSeconds steps_;
};
