#include "figure_module.h"

#include <new>

#include "content_catalog.h"
#include "debug.h"
#include "platform/resources.h"

namespace {

// The module of this load; set by the entry point. A plain pointer: the
// host may detach the module while the process exits, after the module's
// own static destructors have run, and the module must still be there.
FigureModule* gModule = nullptr;

// |text| with its first "%s" replaced by |value|.
std::string WithValue(const char* text, const std::string& value) {
  std::string out(text);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

FigureModule::FigureModule(HINSTANCE instance) : instance_(instance) {}

FigureModule::~FigureModule() = default;

void FigureModule::Install(std::unique_ptr<FigureModule> module) {
  delete gModule;
  gModule = module.release();
}

bool FigureModule::Installed() { return gModule != nullptr; }

FigureModule& TheFigureModule() {
  assert1(gModule != nullptr);
  return *gModule;
}

const char* FigureModule::String(UINT id) {
  if (id >= strings_.size()) return "";
  CachedString& s = strings_[id];
  if (!s.loaded && instance_ != nullptr) {
    s.loaded = LoadString(instance_, id, s.text, kStringRoom) > 0;
  }
  return s.text;
}

void FigureModule::ClassValuesFromSettings() {
  classValues_.castReflections = ReadCastReflectionsSetting(settings_);
  classValues_.fixJitter = ReadJitterFixSetting(settings_);
}

void FigureModule::StartCatalog() {
  if (catalog_ == nullptr) catalog_.reset(new (std::nothrow) ContentCatalog());
  // Rebuild: on the new, empty catalogue the same as a scan; a second start
  // does not list every file twice.
  if (catalog_ != nullptr) catalog_->Rebuild();
}

const char* FigureModule::NoContentMessage() {
  const char* first = String(IDS_NO_CONTENT);
  if (catalog_ == nullptr) return first;
  try {
    noContentText_ = first;
    for (const MissingMapDir& missing : catalog_->MissingMapDirs()) {
      const UINT line = missing.reason == MissingMapDir::kNotAFolder ? IDS_MAP_PATH_NOT_FOLDER : IDS_MAP_PATH_MISSING;
      noContentText_ += '\n';
      noContentText_ += WithValue(String(line), missing.dir);
    }
  } catch (const std::bad_alloc&) {
    return first;  // the first line alone says what matters
  }
  return noContentText_.c_str();
}
