#include "image_dialogs.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap.h"
#include "interface.h"
#include "platform/responder.h"

namespace {

struct IOObject {
  ClassDesc* cd = nullptr;
  std::unique_ptr<BitmapIO> io;
};

bool MakeIOObject(const std::string& extension, IOObject* out, std::string* error) {
  out->cd = TheManager->FindIOClassForExtension(extension.c_str());
  if (out->cd == nullptr) {
    *error = "no I/O plug-in owns the extension '" + extension + "'";
    return false;
  }
  out->io.reset(TheManager->CreateIOInstance(out->cd));
  if (out->io == nullptr) {
    *error = "the I/O plug-in of '" + extension + "' made no object";
    return false;
  }
  return true;
}

// The controls as the user saw them when answering, keyed by control id:
// a value where the control has one (trackbar position, check state, list
// selection, spinner value), its text otherwise.
nlohmann::json AnsweredStateJson(const ResponderRecord& record) {
  nlohmann::json state = nlohmann::json::object();
  for (const ControlSnapshot& c : record.answeredState) {
    nlohmann::json entry = {{"text", c.text}};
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

nlohmann::json RecordJson(const ResponderRecord& record) {
  return {{"caption", record.caption},
          {"controls", AnsweredStateJson(record)},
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

std::uint32_t ReadLe(const std::vector<BYTE>& b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// The object's settings as it hands them out (SaveConfig). The reader
// plug-in's 12-byte block is shown field by field; any other block as hex.
nlohmann::json SettingsJson(const std::string& extension, BitmapIO& io) {
  const DWORD size = io.ConfigSize();
  if (size == 0 || size > kBmmMaxConfigSize) return nullptr;
  std::vector<BYTE> block(size, 0);
  if (!io.SaveConfig(block.data())) return nullptr;
  if (extension == "ovl" && size == 12) {
    return {{"settingsVersion", static_cast<std::int32_t>(ReadLe(block, 0, 4))},
            {"quality", ReadLe(block, 4, 1)},
            {"smoothing", ReadLe(block, 5, 1)},
            {"arithmeticCoding", ReadLe(block, 6, 2)}};
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (BYTE b : block) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return {{"block", hex}};
}

}  // namespace

bool RunControlPanel(const ControlPanelRequest& request, nlohmann::json* report, std::string* error) {
  IOObject object;
  if (!MakeIOObject(request.extension, &object, error)) return false;

  ResponderAnswer answer;
  if (request.quality) answer.changes.push_back({kQualityTrackbarId, double(*request.quality), ""});
  if (request.smoothing) answer.changes.push_back({kSmoothingTrackbarId, double(*request.smoothing), ""});
  answer.button = request.cancel ? IDCANCEL : IDOK;
  ClearResponderAnswers();
  QueueResponderAnswer(answer);

  INT_PTR result = 0;
  HWND parent = GetCOREInterface()->GetMainHWnd();
  const ResponderRecord* record =
      ShowAndRecord([&] { return object.io->ShowControlPanel(parent, 0); }, &result);
  ClearResponderAnswers();
  if (record == nullptr) {
    *error = "the I/O plug-in of '" + request.extension + "' showed no settings dialog";
    return false;
  }
  // A host keeps the block of a dialog closed with OK for later objects.
  if (result == 1) TheManager->SaveIOConfig(object.cd, object.io.get());
  *report = {{"result", result},
             {"dialog", RecordJson(*record)},
             {"settings", SettingsJson(request.extension, *object.io)}};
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
    *error = "the I/O plug-in of '" + extension + "' showed no About box";
    return false;
  }
  *report = {{"result", result}, {"dialog", RecordJson(*record)}};
  return true;
}
