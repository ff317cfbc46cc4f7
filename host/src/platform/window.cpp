#include "platform/window.h"

#include "window_impl.h"

HWND CreateHandlerWindow(WindowHandler handler) {
  auto* w = new Window();
  w->handler = std::move(handler);
  return w;
}

void DestroyHandlerWindow(HWND window) { delete window; }

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window == nullptr || !window->handler) return 0;
  return window->handler(window, message, wparam, lparam);
}
