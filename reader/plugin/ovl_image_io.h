// The reader object of ovl.bmi: the bitmap manager's I/O plug-in for names
// ending in "ovl". It loads one image of an OVL file (a proxy name chooses
// the set and the image; a plain OVL name gives image 180 of the colour set)
// and writes rendered frames as plain JFIF files.
//
// Every failed request is handed to BitmapIO::ProcessImageIOError with a
// numeric code or a text of the module's string table, and the host's answer
// is the request's result. Nothing is shown by the plug-in itself, no file
// stays open and no buffer is kept between requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bitmap.h"
#include "jpeg_bridge.h"
#include "ovl_format.h"
// String, dialog and control ids (IDS_*, IDD_*, IDC_*), generated from the
// names in resources/ovl.res.
#include "ovl_resource_ids.h"

// The settings record, also the exact 12-byte layout (little-endian) of
// "jpeg.cfg" and of the configuration block handed to the host.
struct JpegSettings {
  std::int32_t settingsVersion = 100;  // a stored block must carry 100
  std::uint8_t quality = 75;           // 1 (worst) to 100 (best)
  std::uint8_t smoothing = 0;          // 0 (none) to 100
  std::uint16_t arithmeticCoding = 0;  // nonzero makes every write fail
  std::int32_t saved = 0;              // 1 once loaded from or handed to a store
};

constexpr std::int32_t kJpegSettingsVersion = 100;
constexpr std::size_t kJpegSettingsSize = 12;
constexpr const char* kSettingsFileName = "jpeg.cfg";

// The 12 bytes of |settings|, and back. UnpackJpegSettings reads any 12
// bytes; the caller checks the version word.
void PackJpegSettings(const JpegSettings& settings, std::uint8_t* out);
JpegSettings UnpackJpegSettings(const std::uint8_t* bytes);

// Error codes the plug-in reports.
constexpr int kErrorMemory = 3;           // BMMRES_MEMORYERROR
constexpr int kErrorNumberedName = 11;    // BMMRES_NUMBEREDFILENAMEERROR
constexpr int kErrorInternal = 12;        // BMMRES_INTERNALERROR
constexpr int kErrorBadHeader = 13;       // BMMRES_BADFILEHEADER


// The largest image a load request decodes: width x height pixels, whatever
// the component count (256 Mi pixels by default). A forged header cannot make
// the plug-in allocate more; such a load fails with code 3 before anything is
// allocated. The environment variable OVL_READER_PIXEL_BUDGET (a decimal
// count of pixels above 0) replaces the default for the requests that follow.
constexpr std::uint64_t kDefaultPixelBudget = std::uint64_t{256} << 20;
std::uint64_t DecodePixelBudget();

// The outcome of ResolveImageName: the OVL file, open for binary reading
// (the caller closes it), the set and the image index.
struct ResolvedImage {
  std::FILE* file = nullptr;
  std::int64_t fileSize = -1;  // bytes, as the file was when it opened
  ImageSet set = ImageSet::kColor;
  int imageIndex = kPlainNameImageIndex;
};

// Resolves a requested name. A proxy file holds the OVL path as its first
// line (with no line end); its name's eighth character from the end chooses
// the set ('a': alpha, else colour) and the three characters in front of the
// extension the image index. Any other name that opens is read as an OVL
// file: colour set, image 180. False when neither opens.
bool ResolveImageName(const char* name, ResolvedImage* out);

class OvlImageIO : public BitmapIO {
 public:
  OvlImageIO() = default;
  ~OvlImageIO() override = default;

  int ExtensionCount() override;
  const char* ExtensionText(int index) override;
  const char* LongDescription() override;
  const char* ShortDescription() override;
  const char* AuthorText() override;
  const char* NoticeText() override;
  unsigned int VersionNumber() override;
  int CapabilityFlags() override;
  INT_PTR ShowAboutBox(HWND parent) override;
  int ShowControlPanel(HWND parent, int flag) override;
  DWORD ConfigSize() override;
  int LoadConfig(void* block) override;
  int SaveConfig(void* block) override;
  BMMRES ReadImageInfo(BitmapInfo* bi) override;
  BitmapStorage* LoadImage(BitmapInfo* bi, Bitmap* map, BMMRES* status) override;
  BMMRES OpenForOutput(BitmapInfo* bi, Bitmap* map) override;
  BMMRES WriteFrame(int frame) override;
  int CloseOutput(int flag) override;

  const JpegSettings& Settings() const { return settings_; }

  // Reads "jpeg.cfg": 1 when it was read whole and accepted; 0 otherwise,
  // the settings then reset to the defaults unless the file did not open.
  int ReadSettingsFile();
  // Writes the settings (as SaveConfig hands them out) to "jpeg.cfg", whole
  // or not at all. Failures are silent.
  void WriteSettingsFile();
  // The full path of "jpeg.cfg" in the plug-in configuration directory, into
  // |out| of kMaxPath bytes. False when it does not fit.
  static bool SettingsFilePath(char* out);

  // The control dialog's handler for the dialog's messages.
  INT_PTR HandleControlMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  BitmapStorage* LoadImageUnguarded(BitmapInfo* bi, Bitmap* map, BMMRES* status);
  BMMRES WriteFrameUnguarded(int frame);

  JpegSettings settings_;
};

// The module's instance handle, recorded by the entry point (null before
// attach and after detach).
HINSTANCE ModuleInstance();

// Loads string |id| of the module's string table into the one shared
// 256-character buffer and returns it; null when the module handle is not
// known or the table has no such string. Each call overwrites the buffer.
const char* LoadModuleString(unsigned id);

// The module-wide job record shared by the loader and the writer.
CodecJob& ModuleCodecJob();
