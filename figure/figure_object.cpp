/*
 * Builds figure objects and keeps their state in step with the module, the scene node and the
 * host. A new object makes its parameter block and fills it from the class-wide values; edits then
 * go to the block, and StoreIntoClassValues carries them back for later objects. The IParamArray
 * accessors bypass the block and reach the shared values directly. RefreshNode searches the
 * dependents and stores the result in node_, which NodeFromRenderStart later checks again instead
 * of searching anew. The module must be installed before an object is constructed.
 */
#include "figure_object.h"

#include <new>
#include <string>

#include "content_material.h"
#include "debug.h"
#include "entry_guard.h"
#include "figure_class_values.h"
#include "figure_material.h"
#include "figure_module.h"
#include "figure_params.h"
#include "inode.h"
#include "interface.h"
#include "light_exclusion.h"
#include "mtl.h"

namespace {

// Ends the enumeration at the first dependent that is a node. One that reports the node superclass
// but fails the cast is passed over and the search goes on.
class FirstNodeProc : public DependentEnumProc {
 public:
  INode* found = nullptr;
  int proc(ReferenceMaker* maker) override {
    if (maker != nullptr && maker->SuperClassIdentity() == BASENODE_CLASS_ID) {
      found = dynamic_cast<INode*>(maker);
      if (found != nullptr) return DEP_ENUM_HALT;
    }
    return DEP_ENUM_CONTINUE;
  }
};

}  // namespace

// ---- Construction.

FigureObject::FigureObject() {
  ParamVersionDesc* current = FigureCurrentBlockVersion();
  IParamBlock* block = CreateParameterBlock(current->desc, current->count, current->version);
  // Reference 0 is pblock, so this call is what sets it. Without a block pblock stays null, which
  // the assertion catches before SeedBlock dereferences it.
  if (block != nullptr) MakeRefByID(FOREVER, 0, block);
  assert1(pblock != nullptr);
  TheFigureModule().ClassValues().SeedBlock(*pblock);
}

FigureObject::~FigureObject() {
  if (previewImageList_ != nullptr) ImageList_Destroy(previewImageList_);
}

// ---- Names.

const char* FigureObject::ObjectDisplayName() {
  // The answer points into storage the module owns, and while creating it follows the current
  // selection. The callers below copy it into a CStr at once.
  FigureModule& module = TheFigureModule();
  return creating_ ? module.Selection().objectName : module.String(IDS_AMBREL);
}

void FigureObject::ClassNameText(CStr& s) {
  GuardEntry("ClassNameText", [&] { s = ObjectDisplayName(); });
}

void FigureObject::InitialNodeName(CStr& s) {
  GuardEntry("InitialNodeName", [&] { s = ObjectDisplayName(); });
}

CStr FigureObject::ParameterName(int i) {
  return GuardEntry("ParameterName", CStr(), [&] {
    // The sign is tested before the cast, because -1 as size_t would become a huge index.
    if (i < 0 || i >= static_cast<int>(kFigureParams.size())) return CStr();
    return CStr(TheFigureModule().String(kFigureParams[static_cast<std::size_t>(i)].nameString));
  });
}

ParamDimension* FigureObject::ParameterDimension(int i) {
  // All four parameters, not only Height, take the world-distance dimension.
  return i >= 0 && i < static_cast<int>(kFigureParams.size()) ? stdWorldDim : defaultDim;
}

// ---- What the rollups and the creation handler change.

void FigureObject::ApplyContentParameters(float height, int brightness) {
  // Only the block changes here; the class-wide values follow when StoreIntoClassValues runs.
  pblock->SetValue(kParamHeight, 0, height);
  pblock->SetValue(kParamBrightness, 0, brightness);
}

void FigureObject::SetStartHeight(float height) { pblock->SetValue(kParamHeight, 0, height); }

void FigureObject::StoreIntoClassValues(TimeValue t) {
  TheFigureModule().ClassValues().TakeFromBlock(*pblock, t, kEveryBlockParam);
}

void FigureObject::SetContentIdentity(std::uint32_t contentId1, std::uint32_t contentId2) {
  WriteContentIdChunk(this, kContentId1Chunk, contentId1);
  WriteContentIdChunk(this, kContentId2Chunk, contentId2);
}

void FigureObject::ReplacePreviewImageList(HIMAGELIST list) {
  // The new list is stored before the old one is destroyed, so the member does not name a
  // destroyed handle. Passing the list already held keeps it, and passing null just drops it.
  HIMAGELIST replaced = previewImageList_;
  previewImageList_ = list;
  if (replaced != nullptr && replaced != list) ImageList_Destroy(replaced);
}

// ---- The node.

INode* FigureObject::RefreshNode() {
  FirstNodeProc find;
  EnumDependents(&find);
  // Overwrites node_ even when nothing was found, so a stale node is forgotten. If several nodes
  // show the object, the first one enumerated is taken.
  node_ = find.found;
  return node_;
}

INode* FigureObject::NodeFromRenderStart() {
  if (node_ == nullptr) return nullptr;
  // The stored pointer is only compared with the present dependents, not dereferenced, because the
  // node may have been deleted since it was stored.
  for (ReferenceMaker* m : Dependents()) {
    if (m == node_) return node_;
  }
  // The node no longer shows this object (or is gone): nothing to reshape.
  node_ = nullptr;
  return nullptr;
}

void FigureObject::CheckMaterialOnce() {
  if (materialChecked_) return;
  // Set before the work, so an evaluation triggered by the changes below returns at once. A
  // material assigned after this first look is not examined.
  materialChecked_ = 1;
  INode* node = RefreshNode();
  if (!HasUserMaterial(node)) return;
  // A material the user assigned: the object starts again from the user's
  // rendering defaults.
  FigureModule& module = TheFigureModule();
  FigureClassValues& values = module.ClassValues();
  // The defaults go into the class-wide values as well as this object's block, so objects created
  // next start from them too.
  values.fixJitter = module.Settings().jitterFix;
  values.castReflections = module.Settings().castReflections;
  pblock->SetValue(kParamFixJitter, 0, values.fixJitter);
  pblock->SetValue(kParamCastReflections, 0, values.castReflections);
  WrapInMultiMaterial(node);
}

void FigureObject::ReportMissingContentOnce() {
  if (missingReported_) return;
  missingReported_ = 1;
  ReportMissingContent(RefreshNode());
}

// ---- Persistence and copies.

IOResult FigureObject::Load(ILoad* iload) {
  return GuardEntry("Load", IO_ERROR, [&] {
    if (iload != nullptr) {
      // The conversion has to wait until loading is over, when the block has been read. The final
      // 0 is the reference index of that block.
      iload->RegisterPostLoadCallback(new ParamBlockPLCB(FigureOldBlockVersions(), kFigureOldBlockVersionCount,
                                                         FigureCurrentBlockVersion(), this, 0));
    }
    return IO_OK;
  });
}

bool FigureObject::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  if (i == 0 && target == nullptr) {
    expected = "a parameter block";
    return false;
  }
  return SimpleObject::AcceptsReference(i, target, expected);
}

ReferenceTarget* FigureObject::Clone(RemapDir& remap) {
  return GuardEntry("Clone", static_cast<ReferenceTarget*>(nullptr), [&]() -> ReferenceTarget* {
    auto* copy = new (std::nothrow) FigureObject();
    if (copy == nullptr) return nullptr;
    // Until it is handed over, a copy whose making fails is let go of here.
    struct Release {
      // Covers the early exits and exceptions between here and the hand-over; the pointer is
      // cleared just before the return.
      FigureObject* held;
      ~Release() {
        if (held != nullptr) held->DeleteThis();
      }
    } release{copy};
    // Takes the place of the block the constructor seeded from the class-wide values. If the clone
    // is not a parameter block, the seeded one stays, so pblock is not left empty.
    if (auto* block = dynamic_cast<IParamBlock*>(remap.CloneRef(pblock))) copy->ReplaceReference(0, block, TRUE);
    copy->ivalid.SetEmpty();
    for (DWORD sub : {kContentId1Chunk, kContentId2Chunk}) {
      std::uint32_t word = 0;
      if (ReadContentIdChunk(this, sub, &word)) WriteContentIdChunk(copy, sub, word);
    }
    INode* n = RefreshNode();
    if (Mtl* material = n != nullptr ? n->GetMtl() : nullptr) {
      // The copied material goes to the node showing the source, not to the new object, which has
      // no node yet.
      if (auto* renamed = dynamic_cast<Mtl*>(remap.CloneRef(material))) {
        renamed->SetName(n->GetName());
        n->SetMtl(renamed);
      }
    }
    BaseClone(this, copy, remap);
    release.held = nullptr;
    return copy;
  });
}

// ---- Renderability: every light with an exclusion list leaves the object out.

int FigureObject::IsRenderableObject() {
  return GuardEntry("IsRenderableObject", 0, [&] {
    INode* n = RefreshNode();
    if (n == nullptr) return 1;
    // The name is copied so that the walk over the lights does not depend on the node's own
    // buffer.
    const std::string name = n->GetName();
    ExcludeFromEveryLight(GetCOREInterface()->GetRootNode(), name.c_str());
    return 1;
  });
}

// ---- Evaluation.

Interval FigureObject::ObjectValidityAt(TimeValue t) {
  // Asking for the validity also brings the mesh up to date for |t|.
  UpdateMesh(t);
  // While rendering the object holds for the instant only, so the host asks
  // again for every rendered frame.
  return rendering_ ? Interval(t, t) : FOREVER;
}

int FigureObject::IntersectRay(TimeValue t, Ray& ray, float& at, Point3& norm) {
  return SimpleObject::IntersectRay(t, ray, at, norm);
}

int FigureObject::CanConvertTo(Class_ID obtype) {
  (void)obtype;
  return 0;
}

Object* FigureObject::ConvertTo(TimeValue t, Class_ID obtype) {
  (void)t;
  (void)obtype;
  return nullptr;
}

// ---- The class-wide values by index.

BOOL FigureObject::SetPoint3Value(int i, TimeValue t, const Point3& v) {
  (void)i; (void)t; (void)v;
  return FALSE;
}

BOOL FigureObject::SetIntValue(int i, TimeValue t, int v) {
  (void)t;
  // Writes the values shared by all instances, so the blocks of existing objects keep theirs. For
  // example, index 6 with 1 turns random height on for the module, not for one object.
  TheFigureModule().ClassValues().SetInt(i, v);
  return TRUE;
}

BOOL FigureObject::SetFloatValue(int i, TimeValue t, float v) {
  (void)t;
  TheFigureModule().ClassValues().SetFloat(i, v);
  return TRUE;
}

BOOL FigureObject::GetPoint3Value(int i, TimeValue t, Point3& v, Interval& ivalid) {
  (void)i; (void)t; (void)v; (void)ivalid;
  return FALSE;
}

BOOL FigureObject::GetIntValue(int i, TimeValue t, int& v, Interval& ivalid) {
  (void)t;
  (void)ivalid;
  // The caller should initialise |v|, since TRUE comes back even when the index leaves it
  // untouched.
  TheFigureModule().ClassValues().GetInt(i, v);
  return TRUE;
}

BOOL FigureObject::GetFloatValue(int i, TimeValue t, float& v, Interval& ivalid) {
  (void)t;
  (void)ivalid;
  TheFigureModule().ClassValues().GetFloat(i, v);
  return TRUE;
}

BOOL FigureObject::KeyFrameAtTime(int i, TimeValue t) {
  (void)i;
  (void)t;
  // The class-wide values hold one value each and no keys.
  return FALSE;
}
