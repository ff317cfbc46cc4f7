/*
 * Resolves a material and a face's material ID into a Surface: colour, opacity, self-illumination
 * and samplers for its maps. ResolveSurface takes the plain values from ResolveFaceMaterial, then
 * builds a MapSampler for each map, which finds or makes its image in the TextureCache. Bitmaps
 * and mixes are read from the scene while the sampler is built, so sampling them needs no lock;
 * other maps are evaluated by their own code at each sample.
 */
#include "raster_surface.h"

#include <cstring>
#include <mutex>

#include "bitmap.h"
#include "rasteriser.h"
#include "stdmat.h"

namespace raster {

Texture::Texture(const Bitmap& bm) : width(bm.Width()), height(bm.Height()) {
  BitmapStorage* storage = bm.Storage();
  if (storage != nullptr) {
    // Pixels the storage can share as they are save the copy below.
    rgba = storage->SharePixels32();
    if (rgba) return;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[rowBytes * static_cast<std::size_t>(height)]);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = &copy[static_cast<std::size_t>(y) * rowBytes];
    // A row that cannot be read becomes zeros, since the new buffer starts out uninitialised.
    if (storage == nullptr || !storage->GetStorageRow8(0, y, width, row)) std::memset(row, 0, rowBytes);
  }
  rgba = std::move(copy);
}

MapSampler::MapSampler(Texmap* map, TimeValue t, TextureCache& textures) : map_(map), t_(t) {
  if (auto* bitmapMap = dynamic_cast<BitmapTex*>(map)) {
    kind_ = Kind::kBitmap;
    if (Bitmap* bm = bitmapMap->GetBitmap(t); bm != nullptr && bm->Width() > 0 && bm->Height() > 0) {
      // Maps that use the same bitmap share one Texture. The sampler keeps a bare pointer to it,
      // so the cache must outlive the sampler.
      auto& slot = textures[bm];
      if (!slot) slot = std::make_unique<Texture>(*bm);
      texture_ = slot.get();
    }
  } else if (auto* mix = dynamic_cast<MultiTex*>(map)) {
    kind_ = Kind::kMix;
    amount_ = std::clamp(mix->GetMixAmount(t), 0.0f, 1.0f);
    for (int i = 0; i < 2; ++i) {
      Texmap* sub = mix->NumSubTexmaps() > i ? mix->GetSubTexmap(i) : nullptr;
      if (sub != nullptr) subs_[i] = std::make_unique<MapSampler>(sub, t, textures);
    }
  }
}

Rgba MapSampler::Sample(float u, float v) const {
  switch (kind_) {
    case Kind::kBitmap:
      // A bitmap map without a usable image samples as opaque black, as does a missing half of a
      // mix.
      return texture_ != nullptr ? texture_->Sample(u, v) : Rgba{0, 0, 0, 1};
    case Kind::kMix: {
      const Rgba a = subs_[0] ? subs_[0]->Sample(u, v) : Rgba{0, 0, 0, 1};
      const Rgba b = subs_[1] ? subs_[1]->Sample(u, v) : Rgba{0, 0, 0, 1};
      return Mix(a, b, amount_);
    }
    case Kind::kOther:
      break;
  }
  // A map of another kind is evaluated by its own code, which need not
  // expect the drawing threads to call it at once.
  static std::mutex evaluating;
  // The mutex is static, so it is shared by all samplers. A mix has returned before this point, so
  // sampling its parts does not lock it twice.
  std::lock_guard<std::mutex> lock(evaluating);
  const AColor c = map_->EvalUV(t_, u, v);
  return {c.r, c.g, c.b, c.a};
}

// Describes the map as one bitmap, or as two bitmaps with a mix amount, and leaves the result as
// constructed for anything else, such as a mix with an empty slot.
TextureLayers MapSampler::Layers() const {
  TextureLayers out;
  if (kind_ == Kind::kBitmap && texture_ != nullptr) {
    out.texture[0] = texture_;
    out.count = 1;
  } else if (kind_ == Kind::kMix && subs_[0] && subs_[1]) {
    const Texture* a = subs_[0]->BitmapTexture();
    const Texture* b = subs_[1]->BitmapTexture();
    if (a != nullptr && b != nullptr) {
      out.texture[0] = a;
      out.texture[1] = b;
      out.count = 2;
      out.amount = amount_;
    }
  }
  return out;
}

Surface ResolveSurface(Mtl* mtl, MtlID id, TimeValue t, TextureCache& textures) {
  const FaceMaterial m = ResolveFaceMaterial(mtl, id, t);
  Surface s;
  s.diffuse = m.diffuse;
  s.opacity = m.opacity;
  s.selfIllum = m.selfIllum;
  s.twoSided = m.twoSided;
  if (m.diffuseMap != nullptr) {
    s.diffuseMap = std::make_unique<MapSampler>(m.diffuseMap, t, textures);
    s.diffuseAmount = m.diffuseAmount;
  }
  if (m.opacityMap != nullptr) {
    s.opacityMap = std::make_unique<MapSampler>(m.opacityMap, t, textures);
    s.opacityAmount = m.opacityAmount;
  }
  if (s.diffuseMap && s.opacityMap) {
    s.diffuseLayers = s.diffuseMap->Layers();
    s.opacityLayers = s.opacityMap->Layers();
    // Needs both maps, as the two sets of layers are compared with each other.
    s.layered = s.opacityLayers.SameSize(s.diffuseLayers);
  }
  return s;
}

}  // namespace raster

namespace {

// Map |slot| of |m| where it is enabled, with its amount.
Texmap* EnabledMap(StdMat* m, int slot, TimeValue t, float* amount) {
  Texmap* map = m->GetSubTexmap(slot);
  // |amount| is left untouched when there is no map to use.
  if (map == nullptr || !m->MapEnabled(slot)) return nullptr;
  *amount = std::clamp(m->GetTexmapAmt(slot, t), 0.0f, 1.0f);
  return map;
}

}  // namespace

FaceMaterial ResolveFaceMaterial(Mtl* mtl, MtlID id, TimeValue t) {
  FaceMaterial m;
  if (auto* multi = dynamic_cast<MultiMtl*>(mtl)) {
    const int n = multi->NumSubMtls();
    // IDs wrap round the sub-materials: with 3 of them, ID 5 takes number 2. Having none leaves a
    // null material, which gives the default FaceMaterial.
    mtl = n > 0 ? multi->GetSubMtl(static_cast<int>(id) % n) : nullptr;
  }
  if (mtl == nullptr) return m;
  m.diffuse = mtl->GetDiffuse(t);
  // A material of another kind contributes its diffuse colour only.
  if (auto* sm = dynamic_cast<StdMat*>(mtl)) {
    m.diffuseMap = EnabledMap(sm, ID_DI, t, &m.diffuseAmount);
    m.opacityMap = EnabledMap(sm, ID_OP, t, &m.opacityAmount);
    m.opacity = std::clamp(sm->GetOpacity(t), 0.0f, 1.0f);
    m.selfIllum = std::clamp(sm->GetSelfIllum(t), 0.0f, 1.0f);
    m.twoSided = sm->GetTwoSided() != FALSE;
  }
  return m;
}
