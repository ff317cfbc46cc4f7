// The host's small rasteriser: draws the render meshes of one frame as the
// render camera sees them. Perspective projection with clipping at the near
// plane, a depth buffer, perspective-correct texture coordinates with
// bilinear sampling, the node's material resolved per face (a
// multi-material by the face's material index; a standard material's
// diffuse colour and map, opacity and opacity map, self-illumination and
// two-sidedness; a mix map blended by its amount), flat diffuse lighting by
// the scene's lights with their exclusion and inclusion lists. Surfaces that
// are not fully opaque (a figure cut out by its mask) are kept as fragments
// and composited far to near over what stands behind them when the frame is
// finished, so the order in which meshes are drawn does not matter.
// Deterministic: the same meshes give the same pixels, however many threads
// draw them. A frame is drawn by several threads, each owning its own rows,
// while the caller goes on preparing the next meshes. Triangles are also
// clipped to a guard band far outside the picture, so one of any size,
// however near the camera, is drawn where it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "color.h"
#include "matrix3.h"
#include "object.h"

class INode;
class LightObject;
class Mesh;
class Mtl;
class Texmap;

// A light as the rasteriser uses it, in world space.
struct RenderLight {
  enum class Kind { kOmni, kDirectional };
  Kind kind = Kind::kOmni;
  Point3 position;                     // omni lights
  Point3 direction = Point3(0, 0, -1);  // directional lights: where the light travels
  Color color = Color(1, 1, 1);        // colour times multiplier
  LightObject* light = nullptr;        // for its exclusion or inclusion list (null: lights all)
};

// The lights of the scene at |t| that are switched on. A spot light is taken
// as an omni light at its place (no cone).
std::vector<RenderLight> SceneLights(TimeValue t);

// The light a scene without lights is shown with: a white key light from
// above the camera's left shoulder (in world space, for |view|).
RenderLight DefaultKeyLight(const View& view);

// What a face is drawn with, as the rasteriser reads it from the face's
// material: a standard material's diffuse colour, opacity,
// self-illumination and two-sidedness, and its diffuse and opacity maps
// where they are enabled, each with its amount (0 to 1). The maps' images
// are read by whoever draws the face. Any other material gives its diffuse
// colour alone; no material, the default grey.
struct FaceMaterial {
  Color diffuse = Color(0.7f, 0.7f, 0.7f);
  Texmap* diffuseMap = nullptr;
  float diffuseAmount = 1;
  Texmap* opacityMap = nullptr;
  float opacityAmount = 1;
  float opacity = 1;
  float selfIllum = 0;
  bool twoSided = false;
};

// The face material of material index |id| of |mtl| at |t|: a
// multi-material's sub-material by the index modulo its count.
FaceMaterial ResolveFaceMaterial(Mtl* mtl, MtlID id, TimeValue t);

// A rendered frame: 8-bit RGB, rows top to bottom, and for a frame drawn
// without a background its coverage: one straight (not premultiplied)
// alpha value a pixel, 0 where only the background shows.
struct FrameImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> alpha;  // empty: an opaque frame
  const std::uint8_t* At(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// A light's shadow map: the depth of what stops the light, drawn from the
// light's view with the same meshes and materials as a frame (a cut-out
// stops the light where its mask is more than half opaque).
class ShadowMap {
 public:
  explicit ShadowMap(const View& lightView);
  ~ShadowMap();
  ShadowMap(const ShadowMap&) = delete;
  ShadowMap& operator=(const ShadowMap&) = delete;
  // Draws |mesh| of |node| (a shadow caster) into the map.
  void DrawMesh(INode* node, const Mesh& mesh, const Matrix3& objectToWorld, TimeValue t);
  // How much of the light reaches world point |p|: 1 fully lit, 0 in shadow,
  // between at an edge. Points outside the light's view are lit. |slope| is
  // the tangent of the angle between the surface there and the light's
  // direction: a surface the light grazes needs more room before it counts
  // as shadowing itself.
  float Lit(const Point3& world, float slope = 0.0f) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For tests and benchmarks: frames made from now on are drawn by at most
// |count| threads (0: as many as the machine has, up to eight).
void SetDrawingThreadLimit(unsigned count);

// The most samples a side of a pixel a frame takes.
constexpr int kMaxFrameSamples = 8;

// How a frame samples its pixels.
struct FrameSampling {
  // samples x samples positions on a regular grid within each pixel, their
  // mean the pixel (1 to kMaxFrameSamples; 1 is the pixel's centre alone).
  int samples = 1;
  // Whether the frame keeps its coverage (FrameImage::alpha) instead of
  // showing the background.
  bool coverage = false;
};

class Rasteriser {
 public:
  // A frame of view.screenW x view.screenH pixels (at least 1 x 1) cleared
  // to |background| (unless |sampling| keeps coverage), lit by |lights| plus
  // |ambient| everywhere. Each sample a pixel takes costs about one frame of
  // one sample more; the memory is that of one frame and one sum a pixel.
  Rasteriser(const View& view, Color background, std::vector<RenderLight> lights, Color ambient,
             FrameSampling sampling = {});
  ~Rasteriser();
  Rasteriser(const Rasteriser&) = delete;
  Rasteriser& operator=(const Rasteriser&) = delete;

  // Draws |mesh| of |node| at |t|, placed by |objectToWorld|, with the node's
  // material as it is now (its maps' images are read during the call, so a
  // map repointed afterwards does not change what was drawn). Faces naming a
  // missing vertex are skipped.
  void DrawMesh(INode* node, const Mesh& mesh, const Matrix3& objectToWorld, TimeValue t);

  // Shadows |light| casts, for meshes drawn from now on: where |map| says
  // the light is stopped, that light's part is taken out (on nodes that
  // receive shadows). |map| must outlive Finish, or the rasteriser when it
  // is dropped unfinished.
  void SetShadowMap(LightObject* light, const ShadowMap* map);

  // Waits for the drawing, composites the kept fragments and hands out the
  // frame; called once, after the last DrawMesh.
  FrameImage Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
