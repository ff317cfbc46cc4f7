// Baking a model's views into OVL content (ovlpack bake): the model
// (model_import.h) drawn by the host's rasteriser from every direction of a
// ring, as the figure object shows them.
//
// Views: a ring of N steps is N + 1 images whose last repeats the first
// (content_images.h), image i seen from 450 - i * 360 / N degrees
// counter-clockwise from +X: image 0 the back, N/4 the model's left (from
// +X), N/2 its front (from -Y).
//
// Camera: orthographic (parallel rays) and level, so that every view of the
// model has one scale, as the flat card the figure object turns towards the
// camera does. The model turns about the vertical axis through the middle of
// its box in plan, which is the middle of the images (centre offset 0); its
// lowest point is on the images' bottom edge. One scale for every view: the
// model's height fills the images' height, unless its widest view (twice
// the farthest distance of any point from the axis) would not fit their
// width; then that fills the width, the model stands on the bottom edge with
// room above it, and the header's height grows by as much, so that the
// model itself keeps its height in the scene.
//
// Light: one white directional key light from above the camera's left
// shoulder (from (-0.5, 0.5, 1) in the camera's frame: left, up, towards
// the camera) at 0.75 and an ambient term of 0.3. The light turns with the
// camera, as on a turntable: every view is lit alike. Shading is the
// rasteriser's: flat per face, the base colour times its texture; every
// face is drawn from both sides, so a model whose faces wind either way
// shows no holes.
//
// Mask and anti-aliasing: each image is drawn once, at its own size, by the
// rasteriser sampling every pixel |supersample| x |supersample| times on a
// regular grid and keeping the coverage: the mask is the coverage, the
// colour the straight (unpremultiplied) colour, so edges do not darken
// towards the background. Colour where the mask is clear is taken from the
// nearest covered pixels, a few pixels out, so that a cut-out's edge does
// not blend in black. A view's memory is one frame of the image's size
// however many samples it takes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content_images.h"
#include "content_pack.h"
#include "model_import.h"
#include "ovl_writer.h"

// The most ring steps a bake takes.
constexpr int kMaxBakeViews = 3600;
// The largest image side.
constexpr int kMaxBakeImageSide = 4096;
// Samples per pixel along each axis unless asked otherwise, and at most.
constexpr int kDefaultSupersample = 4;
constexpr int kMaxSupersample = 8;

struct BakeOptions {
  int views = 360;                // N: the ring has N + 1 images
  int width = 256, height = 512;  // each image, in pixels
  int supersample = kDefaultSupersample;  // samples per pixel along each axis
  int quality = 90;  // JPEG quality of the colour images (masks use 95)
};

// Checks |options| (counts and sizes against the limits above); false with
// |error| naming the option.
bool CheckBakeOptions(const BakeOptions& options, std::string* error);

// How a model stands in every view.
struct ModelFraming {
  double axisX = 0, axisY = 0;  // the turning axis
  double bottom = 0;            // the model's lowest z
  double modelHeight = 0;       // in the model's units
  double radius = 0;            // the farthest distance of a point from the axis
  double pixelsPerUnit = 0;     // in the images
  double subjectShare = 1;      // the model's height over the images' height
};

// Frames |model| for images of |width| x |height|. False with |error| when
// the model has no height or no width to show.
bool FrameModel(const Model& model, int width, int height, ModelFraming* framing, std::string* error);

// Draws views of one model: its mesh and materials are set up once in the
// host's scene (textures handed to the host's bitmap maps through PNG files
// in the process's own temporary folder, removed again once loaded) and
// taken away again when the renderer goes.
class ModelViewRenderer {
 public:
  // Views of |width| x |height| with |supersample| x |supersample| samples
  // a pixel (1 to kMaxSupersample). False with |error| when a texture
  // cannot be handed to the host.
  static std::unique_ptr<ModelViewRenderer> Create(const Model& model, const ModelFraming& framing, int width,
                                                   int height, int supersample, std::string* error);
  ~ModelViewRenderer();
  ModelViewRenderer(const ModelViewRenderer&) = delete;
  ModelViewRenderer& operator=(const ModelViewRenderer&) = delete;

  // The view from the horizontal direction |degrees| (from +X,
  // counter-clockwise): |colour| RGB, |mask| grey (255 covered).
  void Render(double degrees, Picture* colour, Picture* mask);

  // The views from each of |degrees|, handed to |take| with their index:
  // several are drawn at a time (as many as fit a memory budget), and
  // |take| is called on threads of its own, for several views at once and
  // in any order. True when every |take| returned true. Called on the
  // thread that made the renderer.
  using TakeView = std::function<bool(int index, Picture& colour, Picture& mask)>;
  bool RenderViews(const std::vector<double>& degrees, const TakeView& take);

 private:
  struct Impl;
  explicit ModelViewRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Bakes the content of |model| (read from |modelPath|): the ring's views,
// the preview from the front view, the icon mesh from the outlines of the
// front view and the view from +X, and the header and texts from |settings|
// (ApplySubjectSettings in content_pack.h: "height" is the model's height in
// the scene, by default its own height in its units; "name" by default the
// model file's stem; "line3" by default where it was baked from). False with
// |report| set: badInput when the model shows nothing or a setting is wrong.
bool BakeModelContent(const Model& model, const std::string& modelPath, const nlohmann::json& settings,
                      const BakeOptions& options, OvlContent* content, PackReport* report);
