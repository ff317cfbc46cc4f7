#include "figure_catalog.h"

#include <memory>
#include <new>

#include "content_catalog.h"

namespace {
std::unique_ptr<ContentCatalog> gCatalog;
}  // namespace

ContentCatalog* FigureCatalog() { return gCatalog.get(); }

void StartFigureCatalog() {
  if (gCatalog == nullptr) gCatalog.reset(new (std::nothrow) ContentCatalog());
  // Rebuild: on the new, empty catalogue the same as a scan; a second start
  // does not list every file twice.
  if (gCatalog != nullptr) gCatalog->Rebuild();
}
