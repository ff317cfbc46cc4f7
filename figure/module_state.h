// Module-wide state of ambrel.dlo that every part of the plug-in reaches:
// the module instance handle (recorded by the entry point at every call) and
// the texts of the module's string table.
#pragma once

#include "platform/types.h"

HINSTANCE FigureModuleInstance();
void SetFigureModuleInstance(HINSTANCE instance);

// String |id| of the module's string table. Each string is loaded once into
// a buffer of its own, so texts handed to the host stay valid while the
// module is loaded. "" when the module or the string is missing.
const char* FigureString(UINT id);
