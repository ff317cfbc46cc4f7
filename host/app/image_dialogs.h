// The dialogs of I/O plug-ins, shown to the host's responder: the settings
// dialog (ShowControlPanel) and the About box (ShowAboutBox) of a new object
// of the plug-in that owns an extension.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Control ids of the reader plug-in's settings dialog that the command moves.
constexpr int kQualityTrackbarId = 1003;
constexpr int kSmoothingTrackbarId = 1005;

// What the user does in the settings dialog.
struct ControlPanelRequest {
  std::string extension;         // the plug-in that owns it ("ovl")
  std::optional<int> quality;    // move the quality trackbar to this
  std::optional<int> smoothing;  // move the smoothing trackbar to this
  bool cancel = false;           // press Cancel instead of OK
};

// Opens the settings dialog of a new object of the plug-in owning
// |request.extension| with the responder scripted as asked, and fills
// |report| with the dialog's result, the responder's record of it and the
// object's settings afterwards. Returns false with |error| set when no
// plug-in owns the extension, the object cannot be made, the dialog was not
// shown (|report| is then left null), or the dialog refused one of the
// requested changes (|report| is filled).
bool RunControlPanel(const ControlPanelRequest& request, nlohmann::json* report, std::string* error);

// Shows the About box of a new object of the plug-in owning |extension| and
// fills |report| with the responder's record of it. Returns false with
// |error| set when no plug-in owns the extension or no box was shown.
bool RunAboutBox(const std::string& extension, nlohmann::json* report, std::string* error);
