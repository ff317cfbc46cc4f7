#include "figure_object.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ambrel_resource_ids.h"
#include "content_catalog.h"
#include "content_rollup.h"
#include "content_selection.h"
#include "creation_handler.h"
#include "debug.h"
#include "figure_catalog.h"
#include "figure_material.h"
#include "figure_params.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "mesh_building.h"
#include "module_state.h"
#include "platform/msgbox.h"
#include "platform/resources.h"
#include "stdmat.h"
#include "texture_update.h"

// The texture update marks its blends with a chunk of this class; it cannot
// see the class itself, so the two are tied here.
static_assert(kBlendMarkClassID == kFigureClassID && kBlendMarkSuperClassID == kFigureSuperClassID);
static_assert(kBlendMarkChunk != kContentId1Chunk && kBlendMarkChunk != kContentId2Chunk);

namespace {

FigureClassValues gClassValues;
FigureRollupState gRollupState;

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

// Visits every node below |root| and then |root| itself, children in index
// order, the child count asked again after each child. An explicit stack:
// a deep hierarchy cannot exhaust the thread's stack.
template <typename Visit>
void WalkNodesChildrenFirst(INode* root, Visit visit) {
  if (root == nullptr) return;
  std::vector<std::pair<INode*, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto& [n, next] = stack.back();
    if (next < n->NumberOfChildren()) {
      INode* child = n->GetChildNode(next++);
      if (child != nullptr) stack.emplace_back(child, 0);
      continue;
    }
    INode* done = n;
    stack.pop_back();
    visit(done);
  }
}

}  // namespace

FigureClassValues& TheFigureClassValues() { return gClassValues; }
FigureRollupState& TheFigureRollupState() { return gRollupState; }

void WriteContentIdChunk(Animatable* object, DWORD subId, std::uint32_t word) {
  if (object == nullptr) return;
  auto* data = static_cast<unsigned char*>(std::malloc(4));
  if (data == nullptr) return;
  for (int i = 0; i < 4; ++i) data[i] = static_cast<unsigned char>(word >> (8 * i));
  object->RemoveAppDataChunk(kFigureClassID, kFigureSuperClassID, subId);
  object->AddAppDataChunk(kFigureClassID, kFigureSuperClassID, subId, 4, data);
}

bool ReadContentIdChunk(Animatable* object, DWORD subId, std::uint32_t* word) {
  AppDataChunk* chunk =
      object != nullptr ? object->GetAppDataChunk(kFigureClassID, kFigureSuperClassID, subId) : nullptr;
  if (chunk == nullptr || chunk->data == nullptr || chunk->length < 4) return false;
  const auto* b = static_cast<const unsigned char*>(chunk->data);
  *word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
          static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

// ---- Construction.

FigureObject::FigureObject() {
  ParamVersionDesc* current = FigureCurrentBlockVersion();
  IParamBlock* block = CreateParameterBlock(current->desc, current->count, current->version);
  if (block != nullptr) MakeRefByID(FOREVER, 0, block);
  assert1(pblock != nullptr);
  const FigureClassValues& v = gClassValues;
  pblock->SetValue(kParamHeight, 0, v.height);
  pblock->SetValue(kParamCastReflections, 0, v.castReflections);
  pblock->SetValue(kParamFixJitter, 0, v.fixJitter);
  pblock->SetValue(kParamBrightness, 0, v.brightness);
}

FigureObject::~FigureObject() {
  if (previewImageList != nullptr) ImageList_Destroy(previewImageList);
}

// ---- Names.

const char* FigureObject::ObjectDisplayName() {
  return creating ? TheContentSelection().objectName : FigureString(IDS_AMBREL);
}

void FigureObject::ClassNameText(CStr& s) { s = ObjectDisplayName(); }

void FigureObject::InitialNodeName(CStr& s) { ClassNameText(s); }

CStr FigureObject::ParameterName(int i) {
  if (i < 0 || i >= static_cast<int>(kFigureParams.size())) return CStr();
  return CStr(FigureString(kFigureParams[static_cast<std::size_t>(i)].nameString));
}

ParamDimension* FigureObject::ParameterDimension(int i) {
  // All four parameters, not only Height, take the world-distance dimension.
  return i >= 0 && i < static_cast<int>(kFigureParams.size()) ? stdWorldDim : defaultDim;
}

// ---- Editing.

void FigureObject::BeginEditParams(Interface* ip, ULONG flags, Animatable* prev) {
  const bool creatingNow = (flags & BEGIN_EDIT_CREATE) != 0;
  if (creatingNow) creating = 1;
  SimpleObject::BeginEditParams(ip, flags, prev);
  FigureRollupState& state = gRollupState;
  state.editInterface = ip;

  ContentCatalog* catalog = FigureCatalog();
  if (catalog != nullptr && catalog->categoryCount() == 0) catalog->Rebuild();
  if (catalog == nullptr || catalog->categoryCount() == 0) {
    Interface* owner = ip != nullptr ? ip : GetCOREInterface();
    MessageBox(owner->GetMainHWnd(), NoContentMessage(), FigureString(IDS_AMBREL), MB_OK);
    // Rollups still open from the object edited before (the catalogue was
    // emptied while objects were created in a row) would keep editing that
    // object, which the host may drop next: they are closed, so none of this
    // plug-in's rollups stays open.
    CloseRollups();
    return;
  }

  if (state.contentMap != nullptr && state.parametersMap != nullptr) {
    // Created in a row: the open rollups now show and edit this object. The
    // preview list of the object left behind comes along, so the next
    // preview frees it and one list stays alive.
    if (auto* before = dynamic_cast<FigureObject*>(prev); before != nullptr && before != this) {
      if (previewImageList != nullptr) ImageList_Destroy(previewImageList);
      previewImageList = before->previewImageList;
      before->previewImageList = nullptr;
    }
    state.contentMap->SetParamBlock(this);
    state.parametersMap->SetParamBlock(pblock);
    if (state.randomizeMap != nullptr) state.randomizeMap->SetParamBlock(this);
  } else {
    HINSTANCE module = FigureModuleInstance();
    const std::vector<ParamUIDesc>& parameters = ParametersRollupDescriptors();
    const std::vector<ParamUIDesc>& randomize = RandomizeRollupDescriptors();
    if (creatingNow) {
      state.contentMap = CreateCPParamMap(nullptr, 0, this, ip, module, MAKEINTRESOURCE(IDD_CONTENT_TYPE),
                                          FigureString(IDS_CONTENT_TYPE_TITLE), 0);
    }
    state.parametersMap = CreateCPParamMap(parameters.data(), static_cast<int>(parameters.size()), pblock, ip, module,
                                           MAKEINTRESOURCE(IDD_PARAMETERS), FigureString(IDS_PARAMETERS_TITLE), 0);
    if (creatingNow) {
      state.randomizeMap = CreateCPParamMap(randomize.data(), static_cast<int>(randomize.size()), this, ip, module,
                                            MAKEINTRESOURCE(IDD_RANDOMIZE), FigureString(IDS_RANDOMIZE_TITLE),
                                            APPENDROLL_CLOSED);
    }
  }
  if (state.contentMap != nullptr) {
    // The map owns the procedure and sends it WM_INITDIALOG, which fills the
    // rollup for this object.
    if (auto* proc = new (std::nothrow) ContentRollupProc(this)) state.contentMap->SetUserDlgProc(proc);
  }
}

void FigureObject::EndEditParams(Interface* ip, ULONG flags, Animatable* next) {
  SimpleObject::EndEditParams(ip, flags, next);
  FigureRollupState& state = gRollupState;
  state.editInterface = nullptr;
  // The edit opened no rollups (empty catalogue): nothing to close or store.
  if (state.parametersMap == nullptr) return;
  if ((flags & END_EDIT_REMOVEUI) != 0) CloseRollups();
  creating = 0;
  const TimeValue t = ip != nullptr ? ip->GetTime() : GetCOREInterface()->GetTime();
  pblock->GetValue(kParamHeight, t, gClassValues.height, FOREVER);
  pblock->GetValue(kParamCastReflections, t, gClassValues.castReflections, FOREVER);
  pblock->GetValue(kParamFixJitter, t, gClassValues.fixJitter, FOREVER);
  pblock->GetValue(kParamBrightness, t, gClassValues.brightness, FOREVER);
}

void FigureObject::CloseRollups() {
  FigureRollupState& state = gRollupState;
  if (state.parametersMap == nullptr && state.contentMap == nullptr && state.randomizeMap == nullptr) return;
  state.applyOnFill = 1;
  if (state.contentMap != nullptr) DestroyCPParamMap(state.contentMap);
  if (state.randomizeMap != nullptr) DestroyCPParamMap(state.randomizeMap);
  if (state.parametersMap != nullptr) DestroyCPParamMap(state.parametersMap);
  state.contentMap = nullptr;
  state.randomizeMap = nullptr;
  state.parametersMap = nullptr;
}

CreateMouseCallBack* FigureObject::CreationMouseHandler() {
  CreationHandler& handler = TheCreationHandler();
  handler.object = this;
  return &handler;
}

void FigureObject::InvalidateParamUI() {
  if (gRollupState.parametersMap != nullptr) gRollupState.parametersMap->Invalidate();
}

// ---- The node.

INode* FigureObject::RefreshNode() {
  FirstNodeProc find;
  EnumDependents(&find);
  node = find.found;
  return node;
}

INode* FigureObject::NodeFromRenderStart() {
  if (node == nullptr) return nullptr;
  for (ReferenceMaker* m : Dependents()) {
    if (m == node) return node;
  }
  // The node no longer shows this object (or is gone): nothing to reshape.
  node = nullptr;
  return nullptr;
}

int FigureObject::ReadCastReflections(TimeValue t) {
  pblock->GetValue(kParamCastReflections, t, gClassValues.castReflections, FOREVER);
  return gClassValues.castReflections;
}

// ---- Render start and end.

int FigureObject::OnRenderBegin(TimeValue t, ULONG flags) {
  (void)flags;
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
  renderPending = 1;
  rendering = 1;
  return 0;
}

int FigureObject::OnRenderEnd(TimeValue t) {
  INode* n = NodeFromRenderStart();
  Mtl* material = n != nullptr ? n->GetMtl() : nullptr;
  // Restore mode uses only the fallback, for a map whose file cannot be
  // opened: the object's own OVL file where the catalogue knows it, not the
  // file of whichever object was rendered last. Content the catalogue does
  // not know was never updated in this render (renderPending still set), and
  // its maps, which may name the missing file, are left as they are rather
  // than pointed at another object's file.
  const char* fallback = ContentPath();
  if (material != nullptr && (fallback != nullptr || renderPending == 0)) {
    const ContentSelection& selection = TheContentSelection();
    if (fallback == nullptr) fallback = selection.path;
    const TextureUpdateValues values{selection.angleCount, gClassValues.fixJitter, gClassValues.castReflections};
    WalkMaterialTree(values, material, nullptr, 0, -1.0f, 0, 0, 0, 0, fallback);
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
  rendering = 0;
  return 0;
}

// ---- Persistence and copies.

IOResult FigureObject::Load(ILoad* iload) {
  if (iload != nullptr) {
    iload->RegisterPostLoadCallback(new ParamBlockPLCB(FigureOldBlockVersions(), kFigureOldBlockVersionCount,
                                                       FigureCurrentBlockVersion(), this, 0));
  }
  return IO_OK;
}

bool FigureObject::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  if (i == 0 && target == nullptr) {
    expected = "a parameter block";
    return false;
  }
  return SimpleObject::AcceptsReference(i, target, expected);
}

ReferenceTarget* FigureObject::Clone(RemapDir& remap) {
  auto* copy = new (std::nothrow) FigureObject();
  if (copy == nullptr) return nullptr;
  if (auto* block = dynamic_cast<IParamBlock*>(remap.CloneRef(pblock))) copy->ReplaceReference(0, block, TRUE);
  copy->ivalid.SetEmpty();
  for (DWORD sub : {kContentId1Chunk, kContentId2Chunk}) {
    std::uint32_t word = 0;
    if (ReadContentIdChunk(this, sub, &word)) WriteContentIdChunk(copy, sub, word);
  }
  INode* n = RefreshNode();
  if (Mtl* material = n != nullptr ? n->GetMtl() : nullptr) {
    if (auto* renamed = dynamic_cast<Mtl*>(remap.CloneRef(material))) {
      renamed->SetName(n->GetName());
      n->SetMtl(renamed);
    }
  }
  BaseClone(this, copy, remap);
  return copy;
}

// ---- Renderability: every light with an exclusion list leaves the object out.

int FigureObject::IsRenderableObject() {
  INode* n = RefreshNode();
  if (n == nullptr) return 1;
  const std::string name = n->GetName();
  WalkNodesChildrenFirst(GetCOREInterface()->GetRootNode(), [&name](INode* visited) {
    Object* obj = visited->GetObjectRef();
    if (obj == nullptr || obj->SuperClassIdentity() != LIGHT_CLASS_ID) return;
    auto* light = dynamic_cast<LightObject*>(obj);
    if (light == nullptr) return;
    NameTab& list = light->GetExclusionList();
    if (!list.TestFlag(NT_INCLUDE) && list.FindName(name.c_str()) < 0) list.AddName(name.c_str());
  });
  return 1;
}

// ---- Evaluation and geometry.

Interval FigureObject::ObjectValidityAt(TimeValue t) {
  UpdateMesh(t);
  // While rendering the object holds for the instant only, so the host asks
  // again for every rendered frame.
  return rendering ? Interval(t, t) : FOREVER;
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

const ContentEntry* FigureObject::CatalogEntry(int* categoryIndex, int* entryIndex) {
  std::uint32_t id1 = 0;
  std::uint32_t id2 = 0;
  if (!ReadContentIdChunk(this, kContentId1Chunk, &id1) || !ReadContentIdChunk(this, kContentId2Chunk, &id2)) {
    return nullptr;
  }
  const ContentCatalog* catalog = FigureCatalog();
  if (catalog == nullptr) return nullptr;
  const ContentLocation at = catalog->FindByContentId(id1, id2);
  if (!at.found()) return nullptr;
  if (categoryIndex != nullptr) *categoryIndex = at.categoryIndex;
  if (entryIndex != nullptr) *entryIndex = at.entryIndex;
  return catalog->EntryAt(at.categoryIndex, at.entryIndex);
}

const char* FigureObject::ContentPath() {
  const ContentEntry* entry = CatalogEntry(nullptr, nullptr);
  return entry != nullptr && std::strlen(entry->path) <= kMaxRenderedPathLength ? entry->path : nullptr;
}

Mesh* FigureObject::RenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) {
  (void)inode;
  if (!rendering) {
    needDelete = FALSE;
    return &mesh;
  }
  auto* billboard = new (std::nothrow) Mesh();
  if (billboard == nullptr) {
    needDelete = FALSE;
    return nullptr;
  }
  needDelete = TRUE;
  const ContentEntry* entry = CatalogEntry(nullptr, nullptr);
  if (entry == nullptr) return billboard;
  // Content the billboard cannot carry renders as nothing, before anything
  // is written. So does content moved to a path longer than a render's proxy
  // files carry; the user is told, as for content that is not found.
  if (!IsRenderableContent(entry->angleCount, entry->width, entry->height)) return billboard;
  if (std::strlen(entry->path) > kMaxRenderedPathLength) {
    ReportMissingContent(*this);
    return billboard;
  }
  ContentSelection& selection = TheContentSelection();
  selection.height = entry->height;
  selection.width = entry->width;
  selection.angleCount = entry->angleCount;
  SetSelectionPath(selection, entry->path);
  BillboardParams params;
  params.subjectWidth = entry->width;
  params.subjectHeight = entry->height;
  params.centerOffset = entry->centerOffset;

  pblock->GetValue(kParamHeight, t, params.height, FOREVER);
  pblock->GetValue(kParamCastReflections, t, gClassValues.castReflections, FOREVER);
  pblock->GetValue(kParamFixJitter, t, gClassValues.fixJitter, FOREVER);
  if (!std::isfinite(params.height)) return billboard;

  const TextureUpdateValues values{selection.angleCount, gClassValues.fixJitter, gClassValues.castReflections};
  params.viewAngle = UpdateForView(values, RefreshNode(), t, view, renderPending, selection.path);
  params.castReflections = gClassValues.castReflections == 1;
  BuildBillboard(params, *billboard);
  return billboard;
}

void FigureObject::LoadIconMesh(int categoryIndex, int entryIndex, const char* path) {
  double centerOffset = 0.0;
  if (LoadIconMeshFile(path, iconMesh, &centerOffset) != IconMeshLoad::kLoaded) return;
  if (ContentCatalog* catalog = FigureCatalog()) catalog->SetEntryCenterOffset(categoryIndex, entryIndex, centerOffset);
}

void FigureObject::BuildObjectMesh(TimeValue t) {
  float h = 0.0f;
  pblock->GetValue(kParamHeight, t, h, FOREVER);
  // Before the object is shown by a node there is no material to look at;
  // the first build with a node does it.
  if (!materialChecked && RefreshNode() != nullptr) WrapNodeMaterial(*this);
  if (iconMesh.getNumVerts() == 0) {
    std::uint32_t word = 0;
    if (!ReadContentIdChunk(this, kContentId1Chunk, &word) || !ReadContentIdChunk(this, kContentId2Chunk, &word)) {
      return;
    }
    int category = -1;
    int entry = -1;
    if (const ContentEntry* found = CatalogEntry(&category, &entry)) {
      LoadIconMesh(category, entry, found->path);
    } else {
      ReportMissingContent(*this);
    }
  }
  BuildObjectMeshFromIcon(iconMesh, h, mesh);
}

BOOL FigureObject::IsDisplayableAt(TimeValue t) {
  float h = 0.0f;
  pblock->GetValue(kParamHeight, t, h, FOREVER);
  return h != 0.0f ? TRUE : FALSE;
}

// ---- The class-wide values by index.

BOOL FigureObject::SetPoint3Value(int i, TimeValue t, const Point3& v) {
  (void)i; (void)t; (void)v;
  return FALSE;
}

BOOL FigureObject::SetIntValue(int i, TimeValue t, int v) {
  (void)t;
  switch (i) {
    case kClassCastReflections: gClassValues.castReflections = v; break;
    case kClassBrightness: gClassValues.brightness = v; break;
    case kClassFixJitter: gClassValues.fixJitter = v; break;
    case kClassRandomHeight: gClassValues.randomHeight = v; break;
    default: break;
  }
  return TRUE;
}

BOOL FigureObject::SetFloatValue(int i, TimeValue t, float v) {
  (void)t;
  switch (i) {
    case kClassHeight: gClassValues.height = v; break;
    case kClassRandomBetween: gClassValues.randomBetween = v; break;
    case kClassRandomAnd: gClassValues.randomAnd = v; break;
    default: break;
  }
  return TRUE;
}

BOOL FigureObject::GetPoint3Value(int i, TimeValue t, Point3& v, Interval& ivalid) {
  (void)i; (void)t; (void)v; (void)ivalid;
  return FALSE;
}

BOOL FigureObject::GetIntValue(int i, TimeValue t, int& v, Interval& ivalid) {
  (void)t;
  (void)ivalid;
  switch (i) {
    case kClassCastReflections: v = gClassValues.castReflections; break;
    case kClassBrightness: v = gClassValues.brightness; break;
    case kClassFixJitter: v = gClassValues.fixJitter; break;
    case kClassRandomHeight: v = gClassValues.randomHeight; break;
    default: break;
  }
  return TRUE;
}

BOOL FigureObject::GetFloatValue(int i, TimeValue t, float& v, Interval& ivalid) {
  (void)t;
  (void)ivalid;
  switch (i) {
    case kClassHeight: v = gClassValues.height; break;
    case kClassRandomBetween: v = gClassValues.randomBetween; break;
    case kClassRandomAnd: v = gClassValues.randomAnd; break;
    default: break;
  }
  return TRUE;
}

BOOL FigureObject::KeyFrameAtTime(int i, TimeValue t) {
  (void)i;
  (void)t;
  return FALSE;
}
