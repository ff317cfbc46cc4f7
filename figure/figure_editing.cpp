// FigureObject's parameter editing: the rollups it opens and closes, and the
// creation handler it hands the host.
#include <new>
#include <vector>

#include "ambrel_resource_ids.h"
#include "content_catalog.h"
#include "content_rollup.h"
#include "entry_guard.h"
#include "figure_module.h"
#include "figure_object.h"
#include "interface.h"
#include "iparamm.h"
#include "platform/msgbox.h"

void FigureObject::BeginEditParams(Interface* ip, ULONG flags, Animatable* prev) {
  const bool done = GuardEntry("BeginEditParams", false, [&] {
    BeginEdit(ip, flags, prev);
    return true;
  });
  // An edit that fails half way leaves no rollup of this plug-in open.
  if (!done) GuardEntry("BeginEditParams", [] { CloseRollups(); });
}

void FigureObject::BeginEdit(Interface* ip, ULONG flags, Animatable* prev) {
  const bool creatingNow = (flags & BEGIN_EDIT_CREATE) != 0;
  if (creatingNow) creating_ = 1;
  SimpleObject::BeginEditParams(ip, flags, prev);
  FigureModule& module = TheFigureModule();
  FigureRollupState& state = module.Rollups();
  state.editInterface = ip;

  ContentCatalog* catalog = module.Catalog();
  if (catalog != nullptr && catalog->categoryCount() == 0) catalog->Rebuild();
  if (catalog == nullptr || catalog->categoryCount() == 0) {
    Interface* owner = ip != nullptr ? ip : GetCOREInterface();
    MessageBox(owner->GetMainHWnd(), module.NoContentMessage(), module.String(IDS_AMBREL), MB_OK);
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
      ReplacePreviewImageList(before->previewImageList_);
      before->previewImageList_ = nullptr;
    }
    state.contentMap->SetParamBlock(this);
    state.parametersMap->SetParamBlock(pblock);
    if (state.randomizeMap != nullptr) state.randomizeMap->SetParamBlock(this);
  } else {
    HINSTANCE instance = module.Instance();
    const std::vector<ParamUIDesc>& parameters = module.Descriptors().parameters;
    const std::vector<ParamUIDesc>& randomize = module.Descriptors().randomize;
    if (creatingNow) {
      state.contentMap = CreateCPParamMap(nullptr, 0, this, ip, instance, MAKEINTRESOURCE(IDD_CONTENT_TYPE),
                                          module.String(IDS_CONTENT_TYPE_TITLE), 0);
    }
    state.parametersMap =
        CreateCPParamMap(parameters.data(), static_cast<int>(parameters.size()), pblock, ip, instance,
                         MAKEINTRESOURCE(IDD_PARAMETERS), module.String(IDS_PARAMETERS_TITLE), 0);
    if (creatingNow) {
      state.randomizeMap = CreateCPParamMap(randomize.data(), static_cast<int>(randomize.size()), this, ip, instance,
                                            MAKEINTRESOURCE(IDD_RANDOMIZE), module.String(IDS_RANDOMIZE_TITLE),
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
  GuardEntry("EndEditParams", [&] { EndEdit(ip, flags, next); });
}

void FigureObject::EndEdit(Interface* ip, ULONG flags, Animatable* next) {
  SimpleObject::EndEditParams(ip, flags, next);
  FigureRollupState& state = TheFigureModule().Rollups();
  state.editInterface = nullptr;
  // The edit opened no rollups (empty catalogue): nothing to close or store.
  if (state.parametersMap == nullptr) return;
  if ((flags & END_EDIT_REMOVEUI) != 0) CloseRollups();
  creating_ = 0;
  const TimeValue t = ip != nullptr ? ip->GetTime() : GetCOREInterface()->GetTime();
  StoreIntoClassValues(t);
}

void FigureObject::CloseRollups() {
  FigureRollupState& state = TheFigureModule().Rollups();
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
  FigureModule& module = TheFigureModule();
  module.Placement().object = this;
  return module.CreationHandler();
}

void FigureObject::InvalidateParamUI() {
  IParamMap* map = TheFigureModule().Rollups().parametersMap;
  if (map != nullptr) map->Invalidate();
}
