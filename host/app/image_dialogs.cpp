#include "image_dialogs.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "bitmap.h"
#include "cli.h"
#include "interface.h"
#include "message_value.h"
#include "module_loader.h"
#include "platform/resources.h"
#include "platform/responder.h"

namespace {

struct IOObject {
  ClassDesc* cd = nullptr;
  std::unique_ptr<BitmapIO> io;
};

bool MakeIOObject(const std::string& extension, IOObject* out, std::string* error) {
  out->cd = TheManager->FindIOClassForExtension(extension.c_str());
  if (out->cd == nullptr) {
    *error = "no I/O plug-in owns the extension '" + MessageValue(extension) + "'";
    return false;
  }
  out->io.reset(TheManager->CreateIOInstance(out->cd));
  if (out->io == nullptr) {
    *error = "the I/O plug-in of '" + MessageValue(extension) + "' made no object";
    return false;
  }
  return true;
}

// The module that provides |cd|, or null for a class of the host itself.
HINSTANCE ModuleOfClass(const ClassDesc* cd) {
  for (const LoadedModule& m : TheModuleLoader().Modules()) {
    for (const ClassDesc* c : m.classes) {
      if (c == cd) return m.instance;
    }
  }
  return nullptr;
}

// The id of the control |setting| means, looked up in every dialog template
// of |module|: by the name the module's resource source gave it, or by id.
// The resource compiler keeps a name to one id, so the first match is the
// only one. Throws UsageError when no template has the control.
int ResolveControl(HINSTANCE module, const ControlSetting& setting, const std::string& extension) {
  if (const ResourceTable* table = GetModuleResources(module)) {
    for (UINT d = 0; d < table->dialogCount; ++d) {
      const ResDialog& dialog = table->dialogs[d];
      for (UINT i = 0; i < dialog.controlCount; ++i) {
        const ResControl& c = dialog.controls[i];
        if (c.id == -1) continue;  // never addressed
        if (setting.byName ? c.name != nullptr && setting.control == c.name : c.id == setting.id) return c.id;
      }
    }
  }
  throw UsageError(MessageValue(setting.given) + ": no dialog of the plug-in of '" + MessageValue(extension) +
                   "' has a control " + (setting.byName ? "named " : "") + MessageValue(setting.control));
}

// The names the template of a shown dialog gives its controls, by id.
std::map<int, std::string> ControlNames(HINSTANCE module, const ResponderRecord& record) {
  std::map<int, std::string> names;
  if (const ResDialog* dialog = FindDialogTemplate(module, record.type)) {
    for (UINT i = 0; i < dialog->controlCount; ++i) {
      const ResControl& c = dialog->controls[i];
      if (c.name != nullptr) names[c.id] = c.name;
    }
  }
  return names;
}

// The controls as the user saw them when answering, keyed by control id:
// a value where the control has one (trackbar position, check state, list
// selection, spinner value), its text otherwise, and the name the template
// gives the control, when it gives one.
nlohmann::json AnsweredStateJson(const ResponderRecord& record, const std::map<int, std::string>& names) {
  nlohmann::json state = nlohmann::json::object();
  for (const ControlSnapshot& c : record.answeredState) {
    nlohmann::json entry = {{"text", c.text}};
    const auto name = names.find(c.id);
    if (name != names.end()) entry["name"] = name->second;
    if (c.hasValue) {
      // Positions, states and selections are whole numbers; show them so.
      if (c.value == std::floor(c.value)) {
        entry["value"] = static_cast<long long>(c.value);
      } else {
        entry["value"] = c.value;
      }
    }
    state[std::to_string(c.id)] = entry;
  }
  return state;
}

nlohmann::json RecordJson(const ResponderRecord& record, const std::map<int, std::string>& names = {}) {
  return {{"caption", record.caption},
          {"controls", AnsweredStateJson(record, names)},
          {"text", record.text},
          {"template", record.type},
          {"button", ButtonName(record.button)},
          {"scripted", record.scripted},
          {"actions", record.actions},
          {"notes", record.notes},
          {"log", FormatResponderRecord(record)}};
}

// Runs |show| and returns the responder's record of the dialog it showed, or
// null when none was shown.
template <typename Show>
const ResponderRecord* ShowAndRecord(Show show, INT_PTR* result) {
  const std::size_t before = GetResponderLog().size();
  *result = show();
  const auto& log = GetResponderLog();
  for (std::size_t i = log.size(); i > before; --i) {
    if (log[i - 1].kind == ResponderRecord::Kind::Dialog) return &log[i - 1];
  }
  return nullptr;
}

// The object's settings block as it hands it out (SaveConfig): its size and
// its bytes in hex, in their order. The layout is the plug-in's own; the
// host keeps and hands back the bytes without reading them.
nlohmann::json SettingsJson(BitmapIO& io) {
  const DWORD size = io.ConfigSize();
  if (size == 0 || size > kBmmMaxConfigSize) return nullptr;
  std::vector<BYTE> block(size, 0);
  if (!io.SaveConfig(block.data())) return nullptr;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (BYTE b : block) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return {{"size", size}, {"block", hex}};
}

}  // namespace

bool RunControlPanel(const ControlPanelRequest& request, nlohmann::json* report, std::string* error) {
  IOObject object;
  if (!MakeIOObject(request.extension, &object, error)) return false;
  const HINSTANCE module = ModuleOfClass(object.cd);

  ResponderAnswer answer;
  for (const ControlSetting& setting : request.settings) {
    answer.changes.push_back({ResolveControl(module, setting, request.extension), setting.value, setting.text});
  }
  answer.button = request.cancel ? IDCANCEL : IDOK;
  ClearResponderAnswers();
  QueueResponderAnswer(answer);

  INT_PTR result = 0;
  HWND parent = GetCOREInterface()->GetMainHWnd();
  const ResponderRecord* record =
      ShowAndRecord([&] { return object.io->ShowControlPanel(parent, 0); }, &result);
  ClearResponderAnswers();
  if (record == nullptr) {
    *error = "the I/O plug-in of '" + MessageValue(request.extension) + "' showed no settings dialog";
    return false;
  }
  // A host keeps the block of a dialog closed with OK for later objects.
  if (result == 1) TheManager->SaveIOConfig(object.cd, object.io.get());
  *report = {{"result", result},
             {"dialog", RecordJson(*record, ControlNames(module, *record))},
             {"settings", SettingsJson(*object.io)}};
  if (record->actions.size() != answer.changes.size()) {
    *error = "the dialog refused a change:";
    for (const std::string& note : record->notes) *error += " " + note + ";";
    return false;
  }
  return true;
}

bool RunAboutBox(const std::string& extension, nlohmann::json* report, std::string* error) {
  IOObject object;
  if (!MakeIOObject(extension, &object, error)) return false;
  ClearResponderAnswers();
  INT_PTR result = 0;
  HWND parent = GetCOREInterface()->GetMainHWnd();
  const ResponderRecord* record = ShowAndRecord([&] { return object.io->ShowAboutBox(parent); }, &result);
  if (record == nullptr) {
    *error = "the I/O plug-in of '" + MessageValue(extension) + "' showed no About box";
    return false;
  }
  *report = {{"result", result}, {"dialog", RecordJson(*record)}};
  return true;
}
