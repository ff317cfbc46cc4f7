#include "figure_material.h"

#include <string>

#include "ambrel_resource_ids.h"
#include "content_material.h"
#include "figure_object.h"
#include "figure_params.h"
#include "inode.h"
#include "interface.h"
#include "module_state.h"
#include "mtl.h"
#include "platform/msgbox.h"
#include "settings.h"

namespace {

// The name the message gives the node's material. The content material's
// multi/sub-object material has no name of its own (the host gives new
// materials none), so an unnamed one is named by its first named
// sub-material, the standard material named after the node; a node without
// material by the node's own name.
std::string MaterialNameForUser(INode* node) {
  if (node == nullptr) return std::string();
  Mtl* material = node->GetMtl();
  if (material == nullptr) return node->GetName();
  if (!material->GetName().empty()) return material->GetName();
  for (int i = 0; i < material->NumSubMtls(); ++i) {
    Mtl* sub = material->GetSubMtl(i);
    if (sub != nullptr && !sub->GetName().empty()) return sub->GetName();
  }
  return std::string();
}

}  // namespace

void WrapNodeMaterial(FigureObject& object) {
  if (object.materialChecked) return;
  object.materialChecked = 1;
  INode* node = object.RefreshNode();
  Mtl* material = node != nullptr ? node->GetMtl() : nullptr;
  if (material == nullptr || IsClass(material, MULTI_MTL_CLASS_ID)) return;
  // A material the user assigned: the object starts again from the user's
  // rendering defaults.
  FigureClassValues& values = TheFigureClassValues();
  values.fixJitter = TheUserSettings().jitterFix;
  values.castReflections = TheUserSettings().castReflections;
  object.pblock->SetValue(kParamFixJitter, 0, values.fixJitter);
  object.pblock->SetValue(kParamCastReflections, 0, values.castReflections);
  WrapInMultiMaterial(node);
}

std::string MissingContentText(const char* materialName) {
  std::string text = FigureString(IDS_MISSING_BEFORE);
  text += materialName != nullptr ? materialName : "";
  text += FigureString(IDS_MISSING_AFTER);
  return text;
}

void ReportMissingContent(FigureObject& object) {
  if (object.missingReported) return;
  object.missingReported = 1;
  INode* node = object.RefreshNode();
  const std::string message = MissingContentText(MaterialNameForUser(node).c_str());
  MessageBox(GetCOREInterface()->GetMainHWnd(), message.c_str(), FigureString(IDS_MISSING_CAPTION), MB_OK);
}
