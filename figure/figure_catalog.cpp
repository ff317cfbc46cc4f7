#include "figure_catalog.h"

#include <memory>
#include <new>
#include <string>

#include "ambrel_resource_ids.h"
#include "content_catalog.h"
#include "module_state.h"

namespace {

std::unique_ptr<ContentCatalog> gCatalog;
// The last text NoContentMessage made.
std::string gNoContentText;

// |text| with its first "%s" replaced by |value|.
std::string WithValue(const char* text, const std::string& value) {
  std::string out(text);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

ContentCatalog* FigureCatalog() { return gCatalog.get(); }

void StartFigureCatalog() {
  if (gCatalog == nullptr) gCatalog.reset(new (std::nothrow) ContentCatalog());
  // Rebuild: on the new, empty catalogue the same as a scan; a second start
  // does not list every file twice.
  if (gCatalog != nullptr) gCatalog->Rebuild();
}

const char* NoContentMessage() {
  const char* first = FigureString(IDS_NO_CONTENT);
  if (gCatalog == nullptr) return first;
  try {
    gNoContentText = first;
    for (const MissingMapDir& missing : gCatalog->MissingMapDirs()) {
      const UINT line = missing.reason == MissingMapDir::kNotAFolder ? IDS_MAP_PATH_NOT_FOLDER : IDS_MAP_PATH_MISSING;
      gNoContentText += '\n';
      gNoContentText += WithValue(FigureString(line), missing.dir);
    }
  } catch (const std::bad_alloc&) {
    return first;  // the first line alone says what matters
  }
  return gNoContentText.c_str();
}
