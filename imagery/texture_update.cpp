#include "texture_update.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "debug.h"
#include "inode.h"
#include "interval.h"
#include "object.h"
#include "ref.h"
#include "stdmat.h"
#include "view_angle.h"

namespace {

// The message and part a repointed map sends its dependents.
constexpr RefMessage kMapChangedMessage = 0x50;
constexpr PartID kMapChangedParts = 0xFFF;

// x truncated toward zero; -1 (no image) when that is not an int.
int TruncIndex(float x) {
  if (!std::isfinite(x) || x <= static_cast<float>(INT_MIN) || x >= static_cast<float>(INT_MAX)) return -1;
  return static_cast<int>(x);
}

// Copies |name| into |buffer|; false, leaving it empty, when the name does
// not fit (a cut name would name another file).
bool CopyName(ProxyPath& buffer, const char* name) {
  buffer[0] = '\0';
  if (name == nullptr) return true;
  const std::size_t length = std::strlen(name);
  if (length >= kProxyPathSize) return false;
  std::memcpy(buffer, name, length + 1);
  return true;
}

// Whether |m| is a bitmap map whose file name, copied into |buffer|, is an
// OVL map name (IsOvlMapName: an unusable name is replaced by the fallback in
// the buffer). The map itself is not changed.
BitmapTex* PassingBitmap(Texmap* m, ProxyPath& buffer, const char* fallback) {
  if (!IsClass(m, BITMAP_TEX_CLASS_ID)) return nullptr;
  auto* map = dynamic_cast<BitmapTex*>(m);
  if (map == nullptr || !CopyName(buffer, map->GetMapName())) return nullptr;
  return IsOvlMapName(buffer, fallback) ? map : nullptr;
}

MultiTex* AsMixMap(MtlBase* m) {
  return IsClass(m, MIX_TEX_CLASS_ID) ? dynamic_cast<MultiTex*>(m) : nullptr;
}

bool IsMultiMaterial(MtlBase* m) { return IsClass(m, MULTI_MTL_CLASS_ID); }

// Puts the blend mark on |blend|; false when it could not be attached.
bool MarkAsBlend(MultiTex* blend) {
  auto* data = static_cast<unsigned char*>(std::malloc(4));
  if (data == nullptr) return false;
  for (int i = 0; i < 4; ++i) data[i] = static_cast<unsigned char>(kBlendMarkWord >> (8 * i));
  blend->AddAppDataChunk(kBlendMarkClassID, kBlendMarkSuperClassID, kBlendMarkChunk, 4, data);
  return IsMadeBlend(blend);
}

// The index of the opposite view for the reflection material.
float OppositeIndex(float x, int angleCount) {
  float xr = (x / static_cast<float>(angleCount)) * 360.0f - 180.0f;
  if (xr < 0.0f) xr += 360.0f;
  return static_cast<float>(static_cast<double>(xr) * angleCount * 0.002777777777777778);
}

}  // namespace

bool IsMadeBlend(MtlBase* m) {
  MultiTex* mix = AsMixMap(m);
  AppDataChunk* chunk =
      mix != nullptr ? mix->GetAppDataChunk(kBlendMarkClassID, kBlendMarkSuperClassID, kBlendMarkChunk) : nullptr;
  if (chunk == nullptr || chunk->data == nullptr || chunk->length != 4) return false;
  const auto* b = static_cast<const unsigned char*>(chunk->data);
  const std::uint32_t word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                             static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return word == kBlendMarkWord;
}

int RoundIndex(float x) {
  const int r = TruncIndex(x);
  if (!std::isfinite(x)) return -1;
  if (x - static_cast<float>(r) > 0.5f) return TruncIndex(x + 1.0f);
  return r;
}

void UpdateBitmapMap(const TextureUpdateValues& values, BitmapTex* map, ProxyPath& buffer, int mint, int index,
                     int keepCurrent, int alpha, const char* fallback) {
  if (map == nullptr) return;
  // The images cover a full turn: the image after N - 1 is image 0.
  if (index >= values.angleCount) index -= values.angleCount;
  if (mint) {
    // The first update keeps the map's own name, except one whose file is no
    // longer there: content moved to another map folder since the material
    // was made is shown from where the catalogue finds it now, from the
    // first frame on (later updates resolve such a name the same way).
    if (keepCurrent) ReplaceMissingName(buffer, fallback);
    MintProxy(buffer, index, keepCurrent, alpha, fallback);
  } else {
    ResolveProxy(buffer, fallback);
  }
  map->SetMapName(buffer);
  map->SetProperty(PROPID_FLUSH_BITMAP, nullptr);
  map->LoadMapFiles(0);
  map->NotifyDependents(Interval(TIME_NegInfinity, TIME_PosInfinity), kMapChangedParts, kMapChangedMessage,
                        NOTIFY_ALL, TRUE, nullptr);
}

void MakeBlend(const TextureUpdateValues& values, BitmapTex* m, MtlBase* parent, ProxyPath& buffer,
               const char* fallback, int mint, int keepCurrent, float x, int alpha, int slot) {
  if (m == nullptr) return;
  MultiTex* blend = nullptr;
  if (parent != nullptr && parent->GetSubTexmap(slot) == m) blend = NewDefaultMixTex();
  // An unmarked blend would pass for a mix of the user's and stay in the
  // material after the render: without the mark there is no blend.
  if (blend != nullptr && !MarkAsBlend(blend)) {
    blend->DeleteThis();
    blend = nullptr;
  }
  if (blend == nullptr) {
    UpdateBitmapMap(values, m, buffer, mint, RoundIndex(x), keepCurrent, alpha, fallback);
    return;
  }
  blend->SetNumSubTexmaps(2);
  blend->SetSubTexmap(0, m);
  // The copy is made before |m| is updated, so it starts with |m|'s old name.
  auto* copy = dynamic_cast<BitmapTex*>(NoRemap().CloneRef(m));
  if (copy == nullptr) {
    blend->DeleteThis();  // lets go of |m|, which its parent still holds
    UpdateBitmapMap(values, m, buffer, mint, RoundIndex(x), keepCurrent, alpha, fallback);
    return;
  }
  blend->SetSubTexmap(1, copy);
  const int f = TruncIndex(x);
  blend->SetMixAmount(x - static_cast<float>(f), 0);
  UpdateBitmapMap(values, m, buffer, mint, f, keepCurrent, alpha, fallback);
  if (!CopyName(buffer, copy->GetMapName())) buffer[0] = '\0';
  UpdateBitmapMap(values, copy, buffer, mint, f + 1, keepCurrent, alpha, fallback);
  // The blend takes |m|'s place; |m| stays alive through the blend.
  parent->SetSubTexmap(slot, blend);
}

void RemoveBlend(const TextureUpdateValues& values, MultiTex* b, MtlBase* parent, ProxyPath& buffer,
                 const char* fallback, int mint, int keepCurrent, float x, int alpha, int slot) {
  if (b == nullptr) return;
  const int index = RoundIndex(x);
  if (auto* copy = dynamic_cast<BitmapTex*>(b->GetSubTexmap(1))) {
    CopyName(buffer, copy->GetMapName());
    UpdateBitmapMap(values, copy, buffer, 0, index, keepCurrent, alpha, fallback);
  }
  auto* replaced = dynamic_cast<BitmapTex*>(b->GetSubTexmap(0));
  if (replaced != nullptr) {
    CopyName(buffer, replaced->GetMapName());
    UpdateBitmapMap(values, replaced, buffer, mint, index, keepCurrent, alpha, fallback);
  }
  // The replaced map is registered in the slot before the blend lets go of
  // it, so it survives the blend and the copy being freed.
  if (parent != nullptr && replaced != nullptr && parent->GetSubTexmap(slot) == b) {
    parent->SetSubTexmap(slot, replaced);
  }
}

int UpdateTreeNode(const TextureUpdateValues& values, MtlBase* m, MtlBase* parent, int slot, float x, int mint,
                   int keepCurrent, int alpha, int smallStep, const char* fallback) {
  ProxyPath buffer;
  buffer[0] = '\0';
  if (MultiTex* mix = AsMixMap(m)) {
    int passing = 0;
    for (int i = 0; i < mix->NumSubTexmaps(); ++i) {
      if (PassingBitmap(mix->GetSubTexmap(i), buffer, fallback) != nullptr) ++passing;
    }
    // Only a blend this object made is updated as one or taken out; a mix
    // map of the user's, over two OVL maps or not, keeps its shape and its
    // amount.
    if (passing == 2 && IsMadeBlend(mix)) {
      if (PassingBitmap(mix->GetSubTexmap(0), buffer, fallback) != nullptr && (smallStep == 0 || mint == 0) &&
          parent != nullptr) {
        RemoveBlend(values, mix, parent, buffer, fallback, mint, keepCurrent, x, alpha, slot);
        return 1;
      }
      for (int j = 0; j < 2; ++j) {
        if (BitmapTex* map = PassingBitmap(mix->GetSubTexmap(j), buffer, fallback)) {
          UpdateBitmapMap(values, map, buffer, mint, TruncIndex(x + static_cast<float>(j)), keepCurrent, alpha,
                          fallback);
        }
      }
      mix->SetMixAmount(x - static_cast<float>(TruncIndex(x)), 0);
    } else {
      const int index = RoundIndex(x);
      for (int i = 0; i < mix->NumSubTexmaps(); ++i) {
        if (BitmapTex* map = PassingBitmap(mix->GetSubTexmap(i), buffer, fallback)) {
          UpdateBitmapMap(values, map, buffer, mint, index, keepCurrent, alpha, fallback);
        }
      }
    }
    return 0;
  }
  if (IsClass(m, BITMAP_TEX_CLASS_ID) && AsMixMap(parent) == nullptr) {
    BitmapTex* map = PassingBitmap(dynamic_cast<Texmap*>(m), buffer, fallback);
    if (map == nullptr) return 0;
    if (mint && smallStep && values.fixJitter) {
      MakeBlend(values, map, parent, buffer, fallback, mint, keepCurrent, x, alpha, slot);
    } else {
      UpdateBitmapMap(values, map, buffer, mint, RoundIndex(x), keepCurrent, alpha, fallback);
    }
    return 1;
  }
  return 0;
}

void WalkMaterialTree(const TextureUpdateValues& values, MtlBase* m, MtlBase* parent, int slot, float x, int mint,
                      int keepCurrent, int alpha, int smallStep, const char* fallback) {
  if (m == nullptr) return;
  if (UpdateTreeNode(values, m, parent, slot, x, mint, keepCurrent, alpha, smallStep, fallback)) return;
  // A map may be swapped for a blend (or back) in its slot while the loop
  // runs; |m| itself stays.
  for (int i = 0; i < m->NumSubTexmaps(); ++i) {
    Texmap* sub = m->GetSubTexmap(i);
    if (sub == nullptr) continue;
    const int subAlpha = i == kAlphaMapSlot && (parent == nullptr || IsMultiMaterial(parent)) ? 1 : 0;
    WalkMaterialTree(values, sub, m, i, x, mint, keepCurrent, subAlpha, smallStep, fallback);
  }
  auto* mtl = m->SuperClassIdentity() == MATERIAL_CLASS_ID ? dynamic_cast<Mtl*>(m) : nullptr;
  if (mtl == nullptr) return;
  const int count = mtl->NumSubMtls();
  for (int j = 0; j < count && j < mtl->NumSubMtls(); ++j) {
    Mtl* sub = mtl->GetSubMtl(j);
    if (sub == nullptr) continue;
    if (values.castReflections == 1 && IsMultiMaterial(mtl) && count == 2 && j == 1 && values.angleCount > 0) {
      // The reflection material shows the view from the opposite side.
      WalkMaterialTree(values, sub, mtl, 1, OppositeIndex(x, values.angleCount), mint, keepCurrent, alpha,
                       smallStep, fallback);
    } else {
      WalkMaterialTree(values, sub, mtl, j, x, mint, keepCurrent, alpha, smallStep, fallback);
    }
  }
}

float UpdateForView(const TextureUpdateValues& values, INode* node, TimeValue t, const View& view,
                    int& renderPending, const char* fallback) {
  const char* name = node != nullptr ? node->GetName() : "";
  DebugPrint("Updating... %s   ...  Frame %d\n", name, t / GetTicksPerFrame());
  const FrameView frame = ViewForFrame(node, t, view, values.angleCount);
  DebugPrint("Updating... %s   ...  Angle %f\n", name, static_cast<double>(frame.index));
  if (Mtl* material = node != nullptr ? node->GetMtl() : nullptr) {
    WalkMaterialTree(values, material, nullptr, 0, frame.index, 1, renderPending, 0, frame.smallStep, fallback);
    renderPending = 0;
  }
  return frame.angle;
}
