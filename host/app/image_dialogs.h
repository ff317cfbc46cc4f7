// The dialogs of I/O plug-ins, shown to the host's responder: the settings
// dialog (ShowControlPanel) and the About box (ShowAboutBox) of a new object
// of the plug-in that owns an extension.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// One control to change in a dialog, as the user named it.
struct ControlSetting {
  std::string given;    // as written, for messages: "--set IDC_QUALITY=30"
  std::string control;  // the control: its id ("1003") or its name ("IDC_QUALITY")
  bool byName = false;  // |control| is a name
  int id = 0;           // the id, when not by name
  double value = 0;     // the value to set, unless |text| is given
  std::string text;     // the text to set (edit fields, list items by text)
};

// What the user does in the settings dialog.
struct ControlPanelRequest {
  std::string extension;                // the plug-in that owns it ("ovl")
  std::vector<ControlSetting> settings;  // made in this order
  bool cancel = false;                  // press Cancel instead of OK
};

// Opens the settings dialog of a new object of the plug-in owning
// |request.extension| with the responder scripted as asked, and fills
// |report| with the dialog's result, the responder's record of it (each
// control's state by id, with its name where the template gives one) and
// the object's settings block afterwards, as hex bytes.
//
// Controls are found in the dialog templates of the module that provides
// the plug-in's class: a name as the module's resource source gives it, an
// id as any of its templates has it. Before anything is shown, a setting
// whose control no template of the module has throws UsageError naming it.
// Returns false with |error| set when no plug-in owns the extension, the
// object cannot be made, the dialog was not shown (|report| is then left
// null), or the dialog refused one of the requested changes (|report| is
// filled).
bool RunControlPanel(const ControlPanelRequest& request, nlohmann::json* report, std::string* error);

// Shows the About box of a new object of the plug-in owning |extension| and
// fills |report| with the responder's record of it. Returns false with
// |error| set when no plug-in owns the extension or no box was shown.
bool RunAboutBox(const std::string& extension, nlohmann::json* report, std::string* error);
