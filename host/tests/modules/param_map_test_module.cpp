// A module that carries only resources: the rollup templates of the
// parameter-map tests.
#include "platform/module.h"

PLUGIN_EXPORT BOOL DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
