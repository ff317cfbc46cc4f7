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

namespace {

// Repoints one map at image |index| (an index of N or more is taken minus
// N): with |mint| MintProxy(buffer, index, keepCurrent, alpha, fallback),
// after ReplaceMissingName(buffer, fallback) when keepCurrent, otherwise
// ResolveProxy(buffer, fallback); the map then names the buffer's text,
// drops its kept image (PROPID_FLUSH_BITMAP), reloads its file for time 0
// and tells its dependents (message 0x50, all time, all parts). |buffer|
// holds the map's file name on entry (the caller copies it there).
void UpdateBitmapMap(const TextureWalk& walk, BitmapTex* map, ProxyPath& buffer, int mint, int index, int alpha) {
  if (map == nullptr) return;
  // The images cover a full turn: the image after N - 1 is image 0.
  if (index >= walk.values.angleCount) index -= walk.values.angleCount;
  if (mint) {
    // The first update keeps the map's own name, except one whose file is no
    // longer there: content moved to another map folder since the material
    // was made is shown from where the catalogue finds it now, from the
    // first frame on (later updates resolve such a name the same way).
    if (walk.keepCurrent) ReplaceMissingName(buffer, walk.fallback);
    MintProxy(buffer, index, walk.keepCurrent, alpha, walk.fallback);
  } else {
    ResolveProxy(buffer, walk.fallback);
  }
  map->SetMapName(buffer);
  map->SetProperty(PROPID_FLUSH_BITMAP, nullptr);
  map->LoadMapFiles(0);
  map->NotifyDependents(Interval(TIME_NegInfinity, TIME_PosInfinity), kMapChangedParts, kMapChangedMessage,
                        NOTIFY_ALL, TRUE, nullptr);
}

// Puts a blend in place of map |m| in |parent|'s sub-map slot |slot|: a new
// mix map over |m| (image trunc(x)) and a copy of |m| made before |m| is
// updated (image trunc(x) + 1), mix amount x - trunc(x) at time 0, marked
// as a blend (IsMadeBlend). When the parent's slot does not hold |m|, or the
// blend cannot be made or marked, |m| is updated in place at RoundIndex(x)
// instead.
void MakeBlend(const TextureWalk& walk, BitmapTex* m, MtlBase* parent, ProxyPath& buffer, int alpha, int slot) {
  if (m == nullptr) return;
  const float x = walk.x;
  MultiTex* blend = nullptr;
  if (parent != nullptr && parent->GetSubTexmap(slot) == m) blend = NewDefaultMixTex();
  // An unmarked blend would pass for a mix of the user's and stay in the
  // material after the render: without the mark there is no blend.
  if (blend != nullptr && !MarkAsBlend(blend)) {
    blend->DeleteThis();
    blend = nullptr;
  }
  if (blend == nullptr) {
    UpdateBitmapMap(walk, m, buffer, walk.mint, RoundIndex(x), alpha);
    return;
  }
  blend->SetNumSubTexmaps(2);
  blend->SetSubTexmap(0, m);
  // The copy is made before |m| is updated, so it starts with |m|'s old name.
  auto* copy = dynamic_cast<BitmapTex*>(NoRemap().CloneRef(m));
  if (copy == nullptr) {
    blend->DeleteThis();  // lets go of |m|, which its parent still holds
    UpdateBitmapMap(walk, m, buffer, walk.mint, RoundIndex(x), alpha);
    return;
  }
  blend->SetSubTexmap(1, copy);
  const int f = TruncIndex(x);
  blend->SetMixAmount(x - static_cast<float>(f), 0);
  UpdateBitmapMap(walk, m, buffer, walk.mint, f, alpha);
  if (!CopyName(buffer, copy->GetMapName())) buffer[0] = '\0';
  UpdateBitmapMap(walk, copy, buffer, walk.mint, f + 1, alpha);
  // The blend takes |m|'s place; |m| stays alive through the blend.
  parent->SetSubTexmap(slot, blend);
}

// Takes blend |b| out of |parent|'s slot |slot| again: the copy (sub-map 1)
// is resolved back to its OVL file, the replaced map (sub-map 0) updated at
// RoundIndex(x) with the walk's mint, and the replaced map put back into the
// slot (the blend and the copy are freed when nothing else refers to them).
// Without a parent the two maps are updated and the blend stays.
void RemoveBlend(const TextureWalk& walk, MultiTex* b, MtlBase* parent, ProxyPath& buffer, int alpha, int slot) {
  if (b == nullptr) return;
  const int index = RoundIndex(walk.x);
  if (auto* copy = dynamic_cast<BitmapTex*>(b->GetSubTexmap(1))) {
    CopyName(buffer, copy->GetMapName());
    UpdateBitmapMap(walk, copy, buffer, 0, index, alpha);
  }
  auto* replaced = dynamic_cast<BitmapTex*>(b->GetSubTexmap(0));
  if (replaced != nullptr) {
    CopyName(buffer, replaced->GetMapName());
    UpdateBitmapMap(walk, replaced, buffer, walk.mint, index, alpha);
  }
  // The replaced map is registered in the slot before the blend lets go of
  // it, so it survives the blend and the copy being freed.
  if (parent != nullptr && replaced != nullptr && parent->GetSubTexmap(slot) == b) {
    parent->SetSubTexmap(slot, replaced);
  }
}

// Deals with one node of the material tree (see WalkMaterialTree). 1 when
// the node was dealt with completely (the walk does not go into it), 0 when
// the walk must still descend.
int UpdateTreeNode(const TextureWalk& walk, MtlBase* m, MtlBase* parent, int slot, int alpha) {
  const float x = walk.x;
  const char* fallback = walk.fallback;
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
      if (PassingBitmap(mix->GetSubTexmap(0), buffer, fallback) != nullptr && (walk.smallStep == 0 || walk.mint == 0) &&
          parent != nullptr) {
        RemoveBlend(walk, mix, parent, buffer, alpha, slot);
        return 1;
      }
      for (int j = 0; j < 2; ++j) {
        if (BitmapTex* map = PassingBitmap(mix->GetSubTexmap(j), buffer, fallback)) {
          UpdateBitmapMap(walk, map, buffer, walk.mint, TruncIndex(x + static_cast<float>(j)), alpha);
        }
      }
      mix->SetMixAmount(x - static_cast<float>(TruncIndex(x)), 0);
    } else {
      const int index = RoundIndex(x);
      for (int i = 0; i < mix->NumSubTexmaps(); ++i) {
        if (BitmapTex* map = PassingBitmap(mix->GetSubTexmap(i), buffer, fallback)) {
          UpdateBitmapMap(walk, map, buffer, walk.mint, index, alpha);
        }
      }
    }
    return 0;
  }
  if (IsClass(m, BITMAP_TEX_CLASS_ID) && AsMixMap(parent) == nullptr) {
    BitmapTex* map = PassingBitmap(dynamic_cast<Texmap*>(m), buffer, fallback);
    if (map == nullptr) return 0;
    if (walk.mint && walk.smallStep && walk.values.fixJitter) {
      MakeBlend(walk, map, parent, buffer, alpha, slot);
    } else {
      UpdateBitmapMap(walk, map, buffer, walk.mint, RoundIndex(x), alpha);
    }
    return 1;
  }
  return 0;
}

void WalkNode(const TextureWalk& walk, MtlBase* m, MtlBase* parent, int slot, int alpha) {
  if (m == nullptr) return;
  if (UpdateTreeNode(walk, m, parent, slot, alpha)) return;
  // A map may be swapped for a blend (or back) in its slot while the loop
  // runs; |m| itself stays.
  for (int i = 0; i < m->NumSubTexmaps(); ++i) {
    Texmap* sub = m->GetSubTexmap(i);
    if (sub == nullptr) continue;
    const int subAlpha = i == kAlphaMapSlot && (parent == nullptr || IsMultiMaterial(parent)) ? 1 : 0;
    WalkNode(walk, sub, m, i, subAlpha);
  }
  auto* mtl = m->SuperClassIdentity() == MATERIAL_CLASS_ID ? dynamic_cast<Mtl*>(m) : nullptr;
  if (mtl == nullptr) return;
  const int count = mtl->NumSubMtls();
  for (int j = 0; j < count && j < mtl->NumSubMtls(); ++j) {
    Mtl* sub = mtl->GetSubMtl(j);
    if (sub == nullptr) continue;
    if (walk.values.castReflections == 1 && IsMultiMaterial(mtl) && count == 2 && j == 1 &&
        walk.values.angleCount > 0) {
      // The reflection material shows the view from the opposite side.
      TextureWalk opposite = walk;
      opposite.x = OppositeIndex(walk.x, walk.values.angleCount);
      WalkNode(opposite, sub, mtl, 1, alpha);
    } else {
      WalkNode(walk, sub, mtl, j, alpha);
    }
  }
}

}  // namespace

void WalkMaterialTree(const TextureWalk& walk, MtlBase* m) { WalkNode(walk, m, nullptr, 0, 0); }

void RestoreMaterialTree(const TextureUpdateValues& values, MtlBase* material, const char* fallback) {
  TextureWalk walk;
  walk.values = values;
  walk.fallback = fallback;
  WalkMaterialTree(walk, material);
}

float UpdateForView(const TextureUpdateValues& values, INode* node, TimeValue t, const View& view,
                    int& renderPending, const char* fallback) {
  const char* name = node != nullptr ? node->GetName() : "";
  DebugPrint("Updating... %s   ...  Frame %d\n", name, t / GetTicksPerFrame());
  const FrameView frame = ViewForFrame(node, t, view, values.angleCount);
  DebugPrint("Updating... %s   ...  Angle %f\n", name, static_cast<double>(frame.index));
  if (Mtl* material = node != nullptr ? node->GetMtl() : nullptr) {
    TextureWalk walk;
    walk.values = values;
    walk.x = frame.index;
    walk.mint = 1;
    walk.keepCurrent = renderPending;
    walk.smallStep = frame.smallStep;
    walk.fallback = fallback;
    WalkMaterialTree(walk, material);
    renderPending = 0;
  }
  return frame.angle;
}
