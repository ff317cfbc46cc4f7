// FigureObject's meshes: the object mesh, its icon mesh scaled by Height,
// and the billboard of a render request, built after the texture update has
// pointed the node's maps at the image of the view.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "content_catalog.h"
#include "content_identity.h"
#include "content_selection.h"
#include "entry_guard.h"
#include "figure_class_values.h"
#include "figure_module.h"
#include "figure_object.h"
#include "mesh_building.h"
#include "texture_update.h"

const ContentEntry* FigureObject::CatalogEntry(int* categoryIndex, int* entryIndex) {
  return FindContentEntry(this, TheFigureModule().Catalog(), categoryIndex, entryIndex);
}

const char* FigureObject::ContentPath() {
  const ContentEntry* entry = CatalogEntry(nullptr, nullptr);
  return entry != nullptr && std::strlen(entry->path) <= kMaxRenderedPathLength ? entry->path : nullptr;
}

Mesh* FigureObject::RenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) {
  (void)inode;
  needDelete = FALSE;
  return GuardEntry("RenderMesh", static_cast<Mesh*>(nullptr), [&] { return Billboard(t, view, needDelete); });
}

Mesh* FigureObject::Billboard(TimeValue t, View& view, BOOL& needDelete) {
  if (!rendering_) return &mesh;
  std::unique_ptr<Mesh> billboard(new (std::nothrow) Mesh());
  if (billboard == nullptr) return nullptr;
  const auto handOver = [&] {
    needDelete = TRUE;
    return billboard.release();
  };
  const ContentEntry* entry = CatalogEntry(nullptr, nullptr);
  if (entry == nullptr) return handOver();
  // Content the billboard cannot carry renders as nothing, before anything
  // is written. So does content moved to a path longer than a render's proxy
  // files carry; the user is told, as for content that is not found.
  if (!IsRenderableContent(entry->angleCount, entry->width, entry->height)) return handOver();
  if (std::strlen(entry->path) > kMaxRenderedPathLength) {
    ReportMissingContentOnce();
    return handOver();
  }
  FigureModule& module = TheFigureModule();
  ContentSelection& selection = module.Selection();
  selection.height = entry->height;
  selection.width = entry->width;
  selection.angleCount = entry->angleCount;
  SetSelectionPath(selection, entry->path);
  BillboardParams params;
  params.subjectWidth = entry->width;
  params.subjectHeight = entry->height;
  params.centerOffset = entry->centerOffset;

  pblock->GetValue(kParamHeight, t, params.height, FOREVER);
  FigureClassValues& shared = module.ClassValues();
  shared.TakeFromBlock(*pblock, t, kRenderBlockParams);
  if (!std::isfinite(params.height)) return handOver();

  const TextureUpdateValues values{selection.angleCount, shared.fixJitter, shared.castReflections};
  params.viewAngle = UpdateForView(values, RefreshNode(), t, view, renderPending_, selection.path);
  params.castReflections = shared.castReflections == 1;
  BuildBillboard(params, *billboard);
  return handOver();
}

void FigureObject::LoadIconMesh(int categoryIndex, int entryIndex, const char* path) {
  double centerOffset = 0.0;
  if (LoadIconMeshFile(path, iconMesh_, &centerOffset) != IconMeshLoad::kLoaded) return;
  if (ContentCatalog* catalog = TheFigureModule().Catalog()) {
    catalog->SetEntryCenterOffset(categoryIndex, entryIndex, centerOffset);
  }
}

void FigureObject::BuildObjectMesh(TimeValue t) {
  GuardEntry("BuildObjectMesh", [&] { BuildMesh(t); });
}

void FigureObject::BuildMesh(TimeValue t) {
  float h = 0.0f;
  pblock->GetValue(kParamHeight, t, h, FOREVER);
  // Before the object is shown by a node there is no material to look at;
  // the first build with a node does it.
  if (!materialChecked_ && RefreshNode() != nullptr) CheckMaterialOnce();
  if (iconMesh_.getNumVerts() == 0) {
    if (!HasContentIdentity(this)) return;
    int category = -1;
    int entry = -1;
    if (const ContentEntry* found = CatalogEntry(&category, &entry)) {
      LoadIconMesh(category, entry, found->path);
    } else {
      ReportMissingContentOnce();
    }
  }
  BuildObjectMeshFromIcon(iconMesh_, h, mesh);
}

BOOL FigureObject::IsDisplayableAt(TimeValue t) {
  float h = 0.0f;
  pblock->GetValue(kParamHeight, t, h, FOREVER);
  return h != 0.0f ? TRUE : FALSE;
}
