// The module's one content catalogue: made and scanned by the module's
// start-up, alive until the module is unloaded.
#pragma once

class ContentCatalog;

// The catalogue; null before the start-up has made it.
ContentCatalog* FigureCatalog();

// Makes the catalogue (once) and fills it from the host's map paths (clear,
// then scan). A catalogue that cannot be made leaves FigureCatalog() null.
void StartFigureCatalog();
