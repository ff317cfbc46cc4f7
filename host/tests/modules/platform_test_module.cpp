// A module that carries nothing but resources (and, built as
// platform_bare_module, not even those): the platform tests load it to reach
// its string table, dialog templates and bitmaps through its instance handle.
#include "platform/module.h"

PLUGIN_EXPORT BOOL DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
