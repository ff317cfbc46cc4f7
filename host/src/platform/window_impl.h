// The window record behind an HWND. Only the platform layer sees it.
#pragma once

#include "platform/window.h"

struct Window {
  WindowHandler handler;
};
