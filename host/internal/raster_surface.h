// What the rasteriser draws a face with: the node's material resolved for
// one material index, its maps' images read into textures that the drawing
// threads sample without touching the scene, and the colour and opacity of
// the surface at a texture coordinate.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "color.h"
#include "mtl.h"

class Bitmap;
class Texmap;

namespace raster {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

inline Rgba Mix(const Rgba& x, const Rgba& y, float u) {
  return {x.r + (y.r - x.r) * u, x.g + (y.g - x.g) * u, x.b + (y.b - x.b) * u, x.a + (y.a - x.a) * u};
}

// A map's image as a drawn mesh sees it: 8-bit RGBA, rows top to bottom.
// A 32-bit storage's own bytes are shared (they stay as they are while the
// mesh is drawn, whatever the map loads meanwhile); any other storage is
// read into a copy.
struct Texture {
  int width = 0;
  int height = 0;
  std::shared_ptr<const std::uint8_t[]> rgba;

  explicit Texture(const Bitmap& bm);
  Texture(int w, int h, std::shared_ptr<const std::uint8_t[]> pixels) : width(w), height(h), rgba(std::move(pixels)) {}

  // Bilinear sample at (u, v), v = 0 the bottom row; clamped at the edges,
  // so a cut-out does not bleed into the opposite side.
  Rgba Sample(float u, float v) const {
    const float fx = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(width) - 0.5f;
    const float fy = (1.0f - std::clamp(v, 0.0f, 1.0f)) * static_cast<float>(height) - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const float ax = fx - flx, ay = fy - fly;
    const int x0 = static_cast<int>(flx), y0 = static_cast<int>(fly);
    const int xa = std::clamp(x0, 0, width - 1), xb = std::clamp(x0 + 1, 0, width - 1);
    const int ya = std::clamp(y0, 0, height - 1), yb = std::clamp(y0 + 1, 0, height - 1);
    const std::uint8_t* p00 = &rgba[(static_cast<std::size_t>(ya) * width + xa) * 4];
    const std::uint8_t* p10 = &rgba[(static_cast<std::size_t>(ya) * width + xb) * 4];
    const std::uint8_t* p01 = &rgba[(static_cast<std::size_t>(yb) * width + xa) * 4];
    const std::uint8_t* p11 = &rgba[(static_cast<std::size_t>(yb) * width + xb) * 4];
    constexpr float k = 1.0f / 255.0f;
    const float w00 = (1.0f - ax) * (1.0f - ay) * k, w10 = ax * (1.0f - ay) * k;
    const float w01 = (1.0f - ax) * ay * k, w11 = ax * ay * k;
    auto at = [&](int c) {
      return static_cast<float>(p00[c]) * w00 + static_cast<float>(p10[c]) * w10 + static_cast<float>(p01[c]) * w01 +
             static_cast<float>(p11[c]) * w11;
    };
    return {at(0), at(1), at(2), at(3)};
  }
};

// The textures of one drawn mesh, by the bitmap they were read from, so a
// bitmap that several maps show is read once.
using TextureCache = std::map<const Bitmap*, std::unique_ptr<Texture>>;

// A map tree resolved for one drawn mesh: bitmap maps read into textures,
// mix maps with their amount, any other map through its own evaluation.
class MapSampler {
 public:
  MapSampler(Texmap* map, TimeValue t, TextureCache& textures);

  Rgba Sample(float u, float v) const;

 private:
  enum class Kind { kBitmap, kMix, kOther };
  Kind kind_ = Kind::kOther;
  Texmap* map_;
  TimeValue t_;
  const Texture* texture_ = nullptr;
  float amount_ = 0;
  std::unique_ptr<MapSampler> subs_[2];
};

// What one face is drawn with.
struct Surface {
  Color diffuse = Color(0.7f, 0.7f, 0.7f);
  std::unique_ptr<MapSampler> diffuseMap;
  float diffuseAmount = 1;
  float opacity = 1;
  std::unique_ptr<MapSampler> opacityMap;
  float opacityAmount = 1;
  float selfIllum = 0;
  bool twoSided = false;

  bool Opaque() const { return opacity >= 1.0f && !opacityMap; }
};

// The surface of material index |id| of |mtl| at |t| (a multi-material by
// the index modulo its count; no material: the default grey). Its maps'
// images are read into |textures|.
Surface ResolveSurface(Mtl* mtl, MtlID id, TimeValue t, TextureCache& textures);

// The surface's colour and opacity at (u, v), before lighting.
inline Rgba SurfaceAt(const Surface& s, float u, float v) {
  Rgba base{s.diffuse.r, s.diffuse.g, s.diffuse.b, 1};
  if (s.diffuseMap) base = Mix(base, s.diffuseMap->Sample(u, v), s.diffuseAmount);
  float alpha = s.opacity;
  if (s.opacityMap) {
    const Rgba m = s.opacityMap->Sample(u, v);
    alpha *= 1.0f + ((m.r + m.g + m.b) / 3.0f - 1.0f) * s.opacityAmount;
  }
  base.a = std::clamp(alpha, 0.0f, 1.0f);
  return base;
}

}  // namespace raster
