// The module's one content catalogue: made and scanned by the module's
// start-up, alive until the module is unloaded.
#pragma once

class ContentCatalog;

// The catalogue; null before the start-up has made it.
ContentCatalog* FigureCatalog();

// Makes the catalogue (once) and fills it from the host's map paths (clear,
// then scan). A catalogue that cannot be made leaves FigureCatalog() null.
void StartFigureCatalog();

// The text of the message the editing start shows when the catalogue has no
// content: "No content available to load!" on the first line, then a line
// for every map path the last scan found no folder at ("map path '<dir>' does
// not exist", or "... is not a folder"). The text stays valid until the next
// call; without memory for it, the first line alone.
const char* NoContentMessage();
