// The headless window system: windows are objects that carry a message
// handler; messages are delivered synchronously.
#pragma once

#include <functional>

#include "platform/types.h"

// A message handler: (window, message, first parameter, second parameter).
using WindowHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Creates a window with no parent whose messages go to |handler|.
HWND CreateHandlerWindow(WindowHandler handler);

// Destroys a window made by this layer. Null is ignored.
void DestroyHandlerWindow(HWND window);

// Delivers a message synchronously: the window's handler has run when this
// returns, and its result is returned. A null window, or one without a
// handler, answers 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
