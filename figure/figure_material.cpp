#include "figure_material.h"

#include <string>

#include "ambrel_resource_ids.h"
#include "figure_module.h"
#include "inode.h"
#include "interface.h"
#include "mtl.h"
#include "platform/msgbox.h"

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

bool HasUserMaterial(INode* node) {
  Mtl* material = node != nullptr ? node->GetMtl() : nullptr;
  return material != nullptr && !IsClass(material, MULTI_MTL_CLASS_ID);
}

std::string MissingContentText(const char* materialName) {
  FigureModule& module = TheFigureModule();
  std::string text = module.String(IDS_MISSING_BEFORE);
  text += materialName != nullptr ? materialName : "";
  text += module.String(IDS_MISSING_AFTER);
  return text;
}

void ReportMissingContent(INode* node) {
  const std::string message = MissingContentText(MaterialNameForUser(node).c_str());
  MessageBox(GetCOREInterface()->GetMainHWnd(), message.c_str(), TheFigureModule().String(IDS_MISSING_CAPTION), MB_OK);
}
