// The "image" commands: requests to the bitmap manager and to the I/O
// plug-ins it chose by extension.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bitmap.h"
#include "commands.h"
#include "host_session.h"
#include "image_dialogs.h"
#include "message_value.h"
#include "ovl_inspect.h"
#include "platform/file_io.h"

namespace {

// Dumps |value| without indentation, so each report is a single line, and writes it with its
// newline in one call. dump throws on a string that is not valid UTF-8.
void PrintJson(const nlohmann::json& value) {
  std::fputs((value.dump() + "\n").c_str(), stdout);
}

// Prints the failure the plug-in reported to the bitmap manager about
// |name|; |fallback| when nothing was recorded (for example when no plug-in
// owns the name).
int ReportFailure(const char* command, BMMRES code, const std::string& name, const std::string& fallback) {
  // The manager keeps this text between requests, so callers clear it before they start one;
  // otherwise an earlier failure could be printed for |name|.
  std::string text = TheManager->LastErrorText();
  if (text.empty()) text = fallback + " (code " + std::to_string(code) + ")";
  std::fprintf(stderr, "minihost: %s: %s\n", command, MessageAbout(name, text).c_str());
  // Returned so that a caller can print and leave in one statement; RunInfo ignores it because it
  // may have a second line to print.
  return kExitFailed;
}

// For commands that need no check of their own; the table wants a check function in every entry.
void CheckNothing(const ParsedArgs&) {}

// --- image info ---

int RunInfo(const ParsedArgs& args, HostSession&) {
  // The operand is read without a test: the table entry asks for exactly one.
  const std::string& name = args.operands[0];
  BitmapInfo info;
  info.SetName(name.c_str());
  TheManager->ClearLastError();
  const BMMRES result = TheManager->GetImageInfo(&info);
  if (result != BMMRES_SUCCESS) {
    ReportFailure("image info", result, name, "no image information");
    // A frame a render wrote as .ovl is a plain JPEG file, which the
    // reader refuses by its header: say so.
    if (std::FILE* f = result == BMMRES_BADFILEHEADER ? OpenRegularFileForReading(name.c_str()) : nullptr) {
      // Stays empty when the file is no JPEG datastream, and then only the plug-in's own error is
      // printed.
      std::string about;
      if (IsJpegDatastream(f)) about = JpegDatastreamText(ScanJpegDatastream(f, UINT64_MAX));
      std::fclose(f);
      if (!about.empty()) std::fprintf(stderr, "minihost: image info: %s is %s\n", MessageValue(name).c_str(), about.c_str());
    }
    return kExitFailed;
  }
  PrintJson({{"width", info.Width()},
             {"height", info.Height()},
             {"type", info.Type()},
             {"aspect", info.Aspect()},
             {"firstFrame", info.FirstFrame()},
             {"lastFrame", info.LastFrame()}});
  return kExitOk;
}

// --- image load ---

bool EndsInPng(const std::string& name) {
  // Needed before the substr below: the size is unsigned, so size() - 4 would wrap around for a
  // shorter name. "a.PNG" gives ".PNG", then ".png", and passes.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast to unsigned char.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// RunLoad dereferences the value of -o without a null test and so depends on this check having
// passed. The extension matters because WriteBitmap lets it choose the plug-in: another one would
// produce another format.
void CheckLoad(const ParsedArgs& args) {
  const std::string* out = args.Value("-o");
  if (out == nullptr) throw UsageError("'image load' needs -o OUT.png");
  if (!EndsInPng(*out))
    throw UsageError("the output of 'image load' is a PNG file: '" + MessageValue(*out) + "' does not end in .png");
}

// Writes |map| to |name| through the I/O plug-in its extension chooses.
BMMRES WriteBitmap(Bitmap* map, const std::string& name, int frame) {
  // Only the name, size and type are described here; the pixels come from |map|. |frame| is either
  // BMM_SINGLEFRAME_NUMBER for a single image or the number of a frame in a sequence.
  BitmapInfo info;
  info.SetName(name.c_str());
  info.SetWidth(static_cast<WORD>(map->Width()));
  info.SetHeight(static_cast<WORD>(map->Height()));
  // The 32-bit type asks for alpha along with the colour, whatever type the source image had.
  info.SetType(BMM_TRUE_32);
  return TheManager->Write(map, &info, frame);
}

// Sets every pixel's alpha to full. A colour image's storage keeps alpha 0,
// which most viewers show as a fully transparent picture.
void MakeOpaque(BitmapStorage* storage) {
  // Works in place on the storage, one row at a time through a buffer of one row, leaving the
  // colour channels as they are. A null storage is left alone.
  if (storage == nullptr) return;
  std::vector<BMM_Color_64> row(static_cast<std::size_t>(storage->Width()));
  for (int y = 0; y < storage->Height(); ++y) {
    // A row that cannot be read ends the work: the rows above it are already opaque, those from it
    // on keep their alpha.
    if (!storage->GetStorageRow(0, y, storage->Width(), row.data())) return;
    // Full alpha in a 16-bit channel; its high byte, the part the PNG writer keeps, is 0xFF.
    for (BMM_Color_64& p : row) p.a = 0xFFFF;
    storage->PutStorageRow(0, y, storage->Width(), row.data());
  }
}

int RunLoad(const ParsedArgs& args, HostSession&) {
  const std::string& name = args.operands[0];
  const std::string& out = *args.Value("-o");
  BitmapInfo info;
  info.SetName(name.c_str());
  TheManager->ClearLastError();
  BMMRES result = BMMRES_SUCCESS;
  std::unique_ptr<Bitmap> map(TheManager->Load(&info, &result));
  // Both are tested, so a bitmap returned along with an error code is refused too, and the
  // unique_ptr still frees it.
  if (map == nullptr || result != BMMRES_SUCCESS) {
    return ReportFailure("image load", result, name, "not loaded");
  }
  // Has to come between loading and writing: it changes the bitmap in memory, not the image it was
  // loaded from.
  if (args.Has("--opaque")) MakeOpaque(map->Storage());
  // The host's PNG writer keeps the high byte of each 16-bit channel.
  result = WriteBitmap(map.get(), out, BMM_SINGLEFRAME_NUMBER);
  if (result != BMMRES_SUCCESS) return ReportFailure("image load", result, out, "not written");
  return kExitOk;
}

// --- image write ---

constexpr int kMaxFrame = 999999999;

void CheckWrite(const ParsedArgs& args) {
  const std::string& in = args.operands[0];
  std::error_code ec;
  // With |ec| given, a path that cannot be examined yields false instead of an exception, so it
  // gets this same message.
  if (!std::filesystem::is_regular_file(in, ec)) throw UsageError("input file '" + MessageValue(in) + "' does not exist");
  if (!EndsInPng(in))
    throw UsageError("the input of 'image write' is a PNG file: '" + MessageValue(in) + "' does not end in .png");
  // Parsed only for the error it throws on a bad number; the value is dropped and RunWrite parses
  // the text again.
  if (const std::string* frame = args.Value("--frame")) ParseIntOption("--frame", *frame, 0, kMaxFrame);
}

int RunWrite(const ParsedArgs& args, HostSession&) {
  const std::string& in = args.operands[0];
  const std::string& out = args.operands[1];
  const std::string* frameText = args.Value("--frame");
  // The test is on the pointer, not the number, so --frame 0 means frame 0 of a sequence and only
  // a missing option means a single image.
  const int frame = frameText ? ParseIntOption("--frame", *frameText, 0, kMaxFrame) : BMM_SINGLEFRAME_NUMBER;
  BitmapInfo info;
  info.SetName(in.c_str());
  TheManager->ClearLastError();
  BMMRES result = BMMRES_SUCCESS;
  std::unique_ptr<Bitmap> map(TheManager->Load(&info, &result));
  if (map == nullptr || result != BMMRES_SUCCESS) {
    return ReportFailure("image write", result, in, "not read");
  }
  result = WriteBitmap(map.get(), out, frame);
  if (result != BMMRES_SUCCESS) return ReportFailure("image write", result, out, "not written");
  return kExitOk;
}

// --- image config / image about ---

bool IsControlName(const std::string& text) {
  // A leading digit marks an id, so no text can be read both ways: "IDC_QUALITY" is a name, "1001"
  // is not. "-1" fails on its sign and goes on to the id check, which refuses it.
  if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Reads the value of "--set ID=VALUE": ID a control id (0 to 65535) or a
// name as resource sources write them; VALUE a number or a "text".
ControlSetting ParseSetOption(const std::string& option) {
  // Traced with 1001=75: the control is "1001", not a name, so id becomes 1001 and value 75. With
  // IDC_X="a" byName is set and text becomes a, without its quotes.
  ControlSetting setting;
  // Kept as typed for ResolveControl, which names it when no dialog has the control.
  setting.given = "--set " + option;
  // The first '=' splits the option, so a quoted text may contain more of them.
  const std::size_t eq = option.find('=');
  // Builds the error without throwing it; the throw stands at each call, where the reader can see
  // the function end.
  const auto refuse = [&option](const std::string& why) {
    return UsageError("option '--set' needs ID=VALUE (" + why + "), not '" + MessageValue(option) + "'");
  };
  if (eq == std::string::npos) throw refuse("no '='");
  setting.control = option.substr(0, eq);
  if (IsControlName(setting.control)) {
    setting.byName = true;
  } else {
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would refuse a good id.
    errno = 0;
    char* end = nullptr;
    const long id = std::strtol(setting.control.c_str(), &end, 10);
    // The empty test is needed for "=5": strtol then converts nothing and |end| already points at
    // the terminator. "12x" is caught by the x left over.
    if (setting.control.empty() || *end != '\0' || errno == ERANGE || id < 0 || id > 65535) {
      throw refuse("ID is a control id from 0 to 65535 or a control name");
    }
    setting.id = static_cast<int>(id);
  }
  const std::string value = option.substr(eq + 1);
  // At least two characters, so that a lone quote is not taken as both the opening and the closing
  // one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    setting.text = value.substr(1, value.size() - 2);
    // RunControlPanel hands on value and text side by side with no flag for which was given, so an
    // empty text could not be told from a number.
    if (setting.text.empty()) throw refuse("a text VALUE cannot be empty");
  } else {
    char* end = nullptr;
    setting.value = std::strtod(value.c_str(), &end);
    // strtod also accepts "inf" and "nan" and turns 1e999 into infinity; isfinite refuses all
    // three. "50%" is caught by the character left over.
    if (value.empty() || *end != '\0' || !std::isfinite(setting.value)) {
      throw refuse("VALUE is a number or a \"text\"");
    }
  }
  return setting;
}

// The control changes of an "image config" line: --quality and --smoothing
// (the reader plug-in's trackbars, by the names its resources give them),
// then every --set in the order given. Throws UsageError.
std::vector<ControlSetting> ConfigSettings(const ParsedArgs& args) {
  // Settings are not merged: --quality 80 with --set IDC_QUALITY=60 gives two entries, the --set
  // one second. RunControlPanel queues them in this order.
  std::vector<ControlSetting> settings;
  const auto trackbar = [&settings](const char* option, const std::string& text, int low, int high,
                                    const char* name) {
    ControlSetting setting;
    setting.given = std::string(option) + " " + text;
    setting.control = name;
    setting.byName = true;
    setting.value = ParseIntOption(option, text, low, high);
    settings.push_back(setting);
  };
  if (const std::string* q = args.Value("--quality")) trackbar("--quality", *q, 1, 100, "IDC_QUALITY");
  if (const std::string* s = args.Value("--smoothing")) trackbar("--smoothing", *s, 0, 100, "IDC_SMOOTHING");
  for (const std::string& option : args.Values("--set")) settings.push_back(ParseSetOption(option));
  return settings;
}

// Builds the list only for the errors it throws. Whether a control exists is decided later, by
// ResolveControl, since that needs the plug-in's module.
void CheckConfig(const ParsedArgs& args) { ConfigSettings(args); }

int RunConfig(const ParsedArgs& args, HostSession&) {
  ControlPanelRequest request;
  request.extension = args.operands[0];
  request.settings = ConfigSettings(args);
  request.cancel = args.Has("--cancel");
  nlohmann::json report;
  std::string error;
  const bool ok = RunControlPanel(request, &report, &error);
  // Printed before |ok| is looked at: when the dialog refuses a change, RunControlPanel fails but
  // has already filled the report. Its earlier failures leave it null, and nothing is printed.
  if (!report.is_null()) PrintJson(report);
  if (!ok) {
    std::fprintf(stderr, "minihost: image config: %s\n", error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

int RunAbout(const ParsedArgs& args, HostSession&) {
  nlohmann::json report;
  std::string error;
  // Unlike RunControlPanel, this fills the report only on success, so no null test is needed
  // before printing.
  if (!RunAboutBox(args.operands[0], &report, &error)) {
    std::fprintf(stderr, "minihost: image about: %s\n", error.c_str());
    return kExitFailed;
  }
  PrintJson(report);
  return kExitOk;
}

}  // namespace

const std::vector<Command>& ImageCommands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The check functions take only the arguments and the run functions also a HostSession,
  // so a check must not depend on loaded plug-ins.
  static const std::vector<Command> commands = {
      {{"image info", "NAME", 1, 1,
        "the description of an image, as JSON",
        "Asks the I/O plug-in that owns NAME's extension for the image's description and\n"
        "prints it as one JSON object (width, height, type, aspect, firstFrame, lastFrame).\n"
        "A failed request prints the error the plug-in reported and exits 1.",
        {}},
       CheckNothing, RunInfo},
      {{"image load", "NAME", 1, 1,
        "load an image and write it as a PNG file",
        "Loads the image NAME through the I/O plug-in that owns its extension and writes\n"
        "its storage as an RGBA PNG file (each 16-bit channel reduced to its high byte).",
        {{"-o", "OUT.png", "the PNG file to write (required)"},
         {"--opaque", "", "write every pixel opaque (a colour image's storage alpha is 0)"}}},
       CheckLoad, RunLoad},
      {{"image write", "IN.png OUT", 2, 2,
        "write a PNG image through the plug-in owning OUT",
        "Reads the PNG file IN and writes it through the I/O plug-in that owns OUT's\n"
        "extension, as a single image or as frame N of a numbered sequence.",
        {{"--frame", "N", "write frame N (0 or more) to the numbered name of OUT"}}},
       CheckWrite, RunWrite},
      {{"image config", "EXT", 1, 1,
        "the settings dialog of an I/O plug-in",
        "Opens the settings dialog of a new object of the I/O plug-in that owns EXT\n"
        "(\"ovl\"), sets its controls as asked (--quality, --smoothing, then each --set\n"
        "in order), presses OK (or Cancel) and prints JSON: the dialog's result, every\n"
        "control's state when the button was pressed (by id, with the name the\n"
        "plug-in's resources give it) and the object's settings block in hex.\n"
        "A control is named by its id or by its name in the plug-in module's resource\n"
        "source; one that no dialog template of the module has is refused (exit 2)\n"
        "before anything is shown.",
        {{"--quality", "Q", "set IDC_QUALITY, the quality trackbar, to Q (1 to 100)"},
         {"--smoothing", "S", "set IDC_SMOOTHING, the smoothing trackbar, to S (0 to 100)"},
         {"--set", "ID=VALUE", "set control ID (an id or a name) to a number or a \"text\"; repeatable"},
         {"--cancel", "", "press Cancel instead of OK"}}},
       CheckConfig, RunConfig},
      {{"image about", "EXT", 1, 1,
        "the About box of an I/O plug-in",
        "Shows the About box of the I/O plug-in that owns EXT (\"ovl\") and prints what\n"
        "the dialog showed, as the responder logged it.",
        {}},
       CheckNothing, RunAbout},
  };
  return commands;
}
