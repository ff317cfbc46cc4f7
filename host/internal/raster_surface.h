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

// For the few small calls made at every drawn pixel.
#define RASTER_PIXEL_INLINE __attribute__((always_inline)) inline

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

  // Where a bilinear sample at (u, v) reads: four texels (as offsets into
  // the pixels, so another image of the same size can be read at the same
  // place) and their weights (over 255).
  struct Footprint {
    std::size_t o00, o10, o01, o11;
    float w00, w10, w01, w11;
    RASTER_PIXEL_INLINE float At(const std::uint8_t* p, int c) const {
      return static_cast<float>(p[o00 + c]) * w00 + static_cast<float>(p[o10 + c]) * w10 +
             static_cast<float>(p[o01 + c]) * w01 + static_cast<float>(p[o11 + c]) * w11;
    }
  };

  // The footprint of (u, v), v = 0 the bottom row; clamped at the edges, so
  // a cut-out does not bleed into the opposite side.
  RASTER_PIXEL_INLINE Footprint At(float u, float v) const {
    const float fx = std::clamp(u, 0.0f, 1.0f) * static_cast<float>(width) - 0.5f;
    const float fy = (1.0f - std::clamp(v, 0.0f, 1.0f)) * static_cast<float>(height) - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const float ax = fx - flx, ay = fy - fly;
    const int x0 = static_cast<int>(flx), y0 = static_cast<int>(fly);
    const int xa = std::clamp(x0, 0, width - 1), xb = std::clamp(x0 + 1, 0, width - 1);
    const int ya = std::clamp(y0, 0, height - 1), yb = std::clamp(y0 + 1, 0, height - 1);
    const std::size_t w = static_cast<std::size_t>(width);
    constexpr float k = 1.0f / 255.0f;
    return {(ya * w + xa) * 4, (ya * w + xb) * 4, (yb * w + xa) * 4, (yb * w + xb) * 4,
            (1.0f - ax) * (1.0f - ay) * k, ax * (1.0f - ay) * k, (1.0f - ax) * ay * k, ax * ay * k};
  }

  // Bilinear sample at (u, v), as At says.
  Rgba Sample(float u, float v) const {
    const Footprint f = At(u, v);
    const std::uint8_t* p = rgba.get();
    return {f.At(p, 0), f.At(p, 1), f.At(p, 2), f.At(p, 3)};
  }
  // Its colour alone (the alpha left at 1).
  Rgba SampleRgb(float u, float v) const {
    const Footprint f = At(u, v);
    const std::uint8_t* p = rgba.get();
    return {f.At(p, 0), f.At(p, 1), f.At(p, 2), 1.0f};
  }
};

// A map that is one texture, or a mix of two of one size, read at a
// footprint of theirs: the colour the map's sampler gives there.
struct TextureLayers {
  const Texture* texture[2] = {nullptr, nullptr};
  int count = 0;     // 0: not such a map
  float amount = 0;  // of the second, when there are two

  RASTER_PIXEL_INLINE void Rgb(const Texture::Footprint& f, float out[3]) const {
    const std::uint8_t* a = texture[0]->rgba.get();
    if (count == 1) {
      for (int c = 0; c < 3; ++c) out[c] = f.At(a, c);
      return;
    }
    const std::uint8_t* b = texture[1]->rgba.get();
    for (int c = 0; c < 3; ++c) {
      const float x = f.At(a, c), y = f.At(b, c);
      out[c] = x + (y - x) * amount;
    }
  }
  // Whether both are such maps, and |other| is read at the same texels.
  bool SameSize(const TextureLayers& other) const {
    if (count == 0 || other.count == 0) return false;
    const Texture* t = texture[0];
    for (const TextureLayers* l : {this, &other}) {
      for (int i = 0; i < l->count; ++i) {
        if (l->texture[i]->width != t->width || l->texture[i]->height != t->height) return false;
      }
    }
    return true;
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
  // The colour of Sample alone (its alpha, which a surface does not use, is
  // left out where that saves work).
  Rgba SampleRgb(float u, float v) const {
    if (kind_ == Kind::kBitmap && texture_ != nullptr) return texture_->SampleRgb(u, v);
    return Sample(u, v);
  }
  // The texture of a bitmap map (null for any other map, or a bitmap map
  // without an image).
  const Texture* BitmapTexture() const { return kind_ == Kind::kBitmap ? texture_ : nullptr; }
  // The map as TextureLayers: a bitmap map with an image, or a mix of two
  // such (count 0 for any other map).
  TextureLayers Layers() const;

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
  // Both maps are bitmaps (or mixes of two bitmaps) of one size: they are
  // read at the same texels.
  bool layered = false;
  TextureLayers diffuseLayers, opacityLayers;

  bool Opaque() const { return opacity >= 1.0f && !opacityMap; }
};

// The surface of material index |id| of |mtl| at |t| (a multi-material by
// the index modulo its count; no material: the default grey). Its maps'
// images are read into |textures|.
Surface ResolveSurface(Mtl* mtl, MtlID id, TimeValue t, TextureCache& textures);

// The surface's opacity at (u, v).
RASTER_PIXEL_INLINE float OpacityAt(const Surface& s, float u, float v) {
  float alpha = s.opacity;
  if (s.opacityMap) {
    const Rgba m = s.opacityMap->SampleRgb(u, v);
    alpha *= 1.0f + ((m.r + m.g + m.b) / 3.0f - 1.0f) * s.opacityAmount;
  }
  return std::clamp(alpha, 0.0f, 1.0f);
}

// The surface's colour at (u, v), before lighting, with |alpha| as its
// opacity.
RASTER_PIXEL_INLINE Rgba ColourAt(const Surface& s, float u, float v, float alpha) {
  Rgba base{s.diffuse.r, s.diffuse.g, s.diffuse.b, 1};
  if (s.diffuseMap) base = Mix(base, s.diffuseMap->SampleRgb(u, v), s.diffuseAmount);
  base.a = alpha;
  return base;
}

// The surface's colour and opacity at (u, v), before lighting; with
// |clearHasNoColour|, where it is fully clear its colour is left unworked.
RASTER_PIXEL_INLINE Rgba SurfaceAt(const Surface& s, float u, float v, bool clearHasNoColour = false) {
  if (s.layered) {
    const Texture::Footprint f = s.opacityLayers.texture[0]->At(u, v);
    float m[3];
    s.opacityLayers.Rgb(f, m);
    float alpha = s.opacity;
    alpha *= 1.0f + ((m[0] + m[1] + m[2]) / 3.0f - 1.0f) * s.opacityAmount;
    Rgba base{s.diffuse.r, s.diffuse.g, s.diffuse.b, std::clamp(alpha, 0.0f, 1.0f)};
    if (clearHasNoColour && base.a <= 0.0f) return base;
    float d[3];
    s.diffuseLayers.Rgb(f, d);
    const float a = base.a;
    base = Mix(base, Rgba{d[0], d[1], d[2], 1.0f}, s.diffuseAmount);
    base.a = a;
    return base;
  }
  const float alpha = OpacityAt(s, u, v);
  if (clearHasNoColour && alpha <= 0.0f) return Rgba{s.diffuse.r, s.diffuse.g, s.diffuse.b, alpha};
  return ColourAt(s, u, v, alpha);
}

}  // namespace raster
