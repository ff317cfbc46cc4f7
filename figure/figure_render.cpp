// FigureObject around a render: render start reshapes the node's material
// (the two-sided switch off, the reflection copy with Cast Reflections on),
// render end walks it in restore mode and reshapes it back.
#include "entry_guard.h"
#include "figure_class_values.h"
#include "figure_module.h"
#include "figure_object.h"
#include "inode.h"
#include "mtl.h"
#include "proxy_files.h"
#include "stdmat.h"
#include "texture_update.h"

namespace {

// The node's multi/sub-object material when it has exactly |count|
// sub-materials, else null.
MultiMtl* MultiMaterialWith(INode* node, int count) {
  Mtl* m = node != nullptr ? node->GetMtl() : nullptr;
  if (!IsClass(m, MULTI_MTL_CLASS_ID)) return nullptr;
  auto* multi = dynamic_cast<MultiMtl*>(m);
  return multi != nullptr && multi->NumSubMtls() == count ? multi : nullptr;
}

// The two-sided switch of a standard sub-material; other materials have none.
void SetTwoSided(Mtl* m, BOOL on) {
  if (auto* std = dynamic_cast<StdMat*>(m)) std->SetTwoSided(on);
}

}  // namespace

int FigureObject::ReadCastReflections(TimeValue t) {
  FigureClassValues& values = TheFigureModule().ClassValues();
  values.TakeFromBlock(*pblock, t, BlockParamBit(kParamCastReflections));
  return values.castReflections;
}

int FigureObject::OnRenderBegin(TimeValue t, ULONG flags) {
  (void)flags;
  return GuardEntry("OnRenderBegin", 1, [&] { return RenderBegin(t); });
}

int FigureObject::RenderBegin(TimeValue t) {
  // Every object's render start comes before the render's first request.
  ForgetMintedProxies();
  INode* n = RefreshNode();
  const int castReflections = ReadCastReflections(t);
  if (MultiMtl* multi = MultiMaterialWith(n, 1)) {
    Mtl* sub = multi->GetSubMtl(0);
    SetTwoSided(sub, FALSE);
    if (castReflections == 1 && sub != nullptr) {
      // The clone is made after the switch is off, so both render with it off.
      auto* reflection = dynamic_cast<Mtl*>(NoRemap().CloneRef(sub));
      if (reflection != nullptr) {
        multi->SetNumSubMtls(2);
        multi->SetSubMtl(0, sub);
        multi->SetSubMtl(1, reflection);
        n->SetMtl(multi);
      }
    }
  }
  renderPending_ = 1;
  rendering_ = 1;
  return 0;
}

int FigureObject::OnRenderEnd(TimeValue t) {
  return GuardEntry("OnRenderEnd", 1, [&] { return RenderEnd(t); });
}

int FigureObject::RenderEnd(TimeValue t) {
  FigureModule& module = TheFigureModule();
  INode* n = NodeFromRenderStart();
  Mtl* material = n != nullptr ? n->GetMtl() : nullptr;
  // Restore mode uses only the fallback, for a map whose file cannot be
  // opened: the object's own OVL file where the catalogue knows it, not the
  // file of whichever object was rendered last. Content the catalogue does
  // not know was never updated in this render (renderPending still set), and
  // its maps, which may name the missing file, are left as they are rather
  // than pointed at another object's file.
  const char* fallback = ContentPath();
  if (material != nullptr && (fallback != nullptr || renderPending_ == 0)) {
    const ContentSelection& selection = module.Selection();
    const FigureClassValues& shared = module.ClassValues();
    if (fallback == nullptr) fallback = selection.path;
    RestoreMaterialTree(TextureUpdateValues{selection.angleCount, shared.fixJitter, shared.castReflections}, material,
                        fallback);
  }
  const int castReflections = ReadCastReflections(t);
  if (castReflections == 1) {
    if (MultiMtl* multi = MultiMaterialWith(n, 2)) {
      // Dropping the slot releases the reflection copy; nothing else holds
      // it, so it is freed here, once.
      multi->SetNumSubMtls(1);
      SetTwoSided(multi->GetSubMtl(0), TRUE);
    }
  } else if (MultiMtl* multi = MultiMaterialWith(n, 1)) {
    SetTwoSided(multi->GetSubMtl(0), TRUE);
  }
  rendering_ = 0;
  return 0;
}
