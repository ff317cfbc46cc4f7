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
  Mtl* material = node != nullptr ? node->GetMtl() : nullptr;
  const char* name = material != nullptr ? material->GetName().c_str() : node != nullptr ? node->GetName() : "";
  const std::string message = MissingContentText(name);
  MessageBox(GetCOREInterface()->GetMainHWnd(), message.c_str(), FigureString(IDS_MISSING_CAPTION), MB_OK);
}
