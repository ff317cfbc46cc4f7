/*
 * Keeps windows as heap records and answers the window calls on them. The public calls consult a
 * set of live pointers before dereferencing a handle, so a stale or null one gets zero or FALSE.
 * Text travels as messages through SendMessage, which picks the receiver by window type, while
 * style and position are changed in the record directly. SendMessage and DestroyWindow raise a
 * depth count around the code they call, so a window destroyed inside its own handler is deleted
 * by the outermost of them.
 */
#include "platform/window.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/dialog.h"
#include "window_impl.h"

namespace {

std::unordered_set<const Window*>& LiveWindows() {
  static std::unordered_set<const Window*> live;
  return live;
}

void Unregister(Window* window) { LiveWindows().erase(window); }

// Frees a dead window once nothing is dispatching to it.
void FreeIfDone(Window* window) {
  // At depth 2 a dispatch is nested and the outer call still needs the record. Callers must not
  // touch the window after this call.
  if (window->dead && window->depth == 0) delete window;
}

void Detach(Window* window) {
  // A child that refused destruction while its parent went down still holds the old parent
  // pointer; the register check keeps that pointer from being followed.
  if (window->parent != nullptr && IsLiveWindow(window->parent)) {
    auto& siblings = window->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
  }
  window->parent = nullptr;
}

void OffsetTree(Window* window, LONG dx, LONG dy) {
  window->rect.left += dx;
  window->rect.right += dx;
  window->rect.top += dy;
  window->rect.bottom += dy;
  for (Window* child : window->children) OffsetTree(child, dx, dy);
}

// The end of every window: its children destroyed (a child that refuses is
// dropped from the list), the window taken from its parent and from the
// register, and marked dead. The memory goes once no call is inside it.
void TakeDown(HWND window) {
  // Each pass shortens the list: a destroyed child erases itself through Detach, which needs this
  // window still registered, and a refusing one is popped.
  while (!window->children.empty()) {
    HWND child = window->children.back();
    if (!DestroyWindow(child)) window->children.pop_back();
  }
  Detach(window);
  Unregister(window);
  window->dead = true;
}

}  // namespace

void RegisterWindow(Window* window) { LiveWindows().insert(window); }

bool IsLiveWindow(const Window* window) {
  return window != nullptr && LiveWindows().count(window) != 0;
}

int CopyText(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // One place is kept for the terminator: size 4 and the text "window" store "win" and return 3.
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

LRESULT DefaultTextProc(Window* window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETTEXT:
      window->text = lparam != 0 ? reinterpret_cast<const char*>(lparam) : "";
      return TRUE;
    case WM_GETTEXT:
      return CopyText(window->text, reinterpret_cast<char*>(lparam), static_cast<int>(wparam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    default:
      return 0;
  }
}

HWND CreateHandlerWindow(WindowHandler handler) {
  auto* w = new Window();
  w->handler = std::move(handler);
  w->rect = RECT{0, 0, kScreenWidth, kScreenHeight};
  RegisterWindow(w);
  return w;
}

void DestroyHandlerWindow(HWND window) {
  if (!IsLiveWindow(window)) return;
  // A handler window is released without messages, as it always was; its
  // children (dialogs placed on it) are destroyed properly.
  TakeDown(window);
  FreeIfDone(window);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!IsLiveWindow(window)) return 0;
  ++window->depth;
  LRESULT result = 0;
  switch (window->type) {
    case Window::Type::Handler:
      if (window->handler) result = window->handler(window, message, wparam, lparam);
      break;
    case Window::Type::Dialog:
      // Zero counts as unhandled. A procedure that destroyed its own window left it dead, and its
      // text is then not consulted.
      if (window->proc != nullptr) result = window->proc(window, message, wparam, lparam);
      // What the procedure leaves alone the dialog manager answers.
      if (result == 0 && !window->dead) result = DefaultTextProc(window, message, wparam, lparam);
      break;
    case Window::Type::Control:
      result = ControlProc(window, message, wparam, lparam);
      break;
  }
  --window->depth;
  FreeIfDone(window);
  return result;
}

BOOL IsWindow(HWND window) { return IsLiveWindow(window) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND window) {
  if (!IsLiveWindow(window) || window->destroying) return FALSE;
  // The window stays live while WM_DESTROY runs, so the procedure can still
  // read its controls; a second DestroyWindow from inside is refused.
  window->destroying = true;
  // Without this count a DestroyHandlerWindow made by the handler would free the record while the
  // steps below still use it.
  ++window->depth;
  if (window->type == Window::Type::Dialog && window->proc != nullptr) {
    window->proc(window, WM_DESTROY, 0, 0);
  } else if (window->type == Window::Type::Handler && window->handler) {
    window->handler(window, WM_DESTROY, 0, 0);
  }
  // Lets the waiting caller of a modal dialog go on; the result already stored is left as it is.
  if (window->modal != nullptr && !window->modal->ended) window->modal->ended = true;
  TakeDown(window);
  --window->depth;
  FreeIfDone(window);
  return TRUE;
}

HWND GetParent(HWND window) { return IsLiveWindow(window) ? window->parent : nullptr; }

// A handler window has no default text handling, so success there depends on its handler returning
// nonzero for WM_SETTEXT.
BOOL SetWindowText(HWND window, const char* text) {
  if (!IsLiveWindow(window)) return FALSE;
  return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowText(HWND window, char* buffer, int size) {
  // Emptied first, so the buffer holds a valid string even for a stale handle or a handler that
  // ignores WM_GETTEXT.
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  if (!IsLiveWindow(window)) return 0;
  return static_cast<int>(SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND window) {
  return static_cast<int>(SendMessage(window, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR GetWindowLongPtr(HWND window, int index) {
  if (!IsLiveWindow(window)) return 0;
  if (index == GWLP_ID) return window->id;
  if (index == GWL_STYLE) return static_cast<LONG_PTR>(window->style);
  auto it = window->longs.find(index);
  return it != window->longs.end() ? it->second : 0;
}

// Returns the previous value, so 0 can also mean a stale handle or an unset index. Writing
// GWL_STYLE replaces the visible and disabled bits too.
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value) {
  if (!IsLiveWindow(window)) return 0;
  LONG_PTR old = GetWindowLongPtr(window, index);
  if (index == GWLP_ID) {
    window->id = static_cast<int>(value);
  } else if (index == GWL_STYLE) {
    window->style = static_cast<DWORD>(value);
  } else {
    window->longs[index] = value;
  }
  return old;
}

// Reports the earlier visibility, not success; every command but SW_HIDE shows the window.
BOOL ShowWindow(HWND window, int command) {
  if (!IsLiveWindow(window)) return FALSE;
  BOOL wasVisible = (window->style & WS_VISIBLE) != 0 ? TRUE : FALSE;
  if (command == SW_HIDE) {
    window->style &= ~WS_VISIBLE;
  } else {
    window->style |= WS_VISIBLE;
  }
  return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
  for (HWND w = window; w != nullptr; w = w->parent) {
    if (!IsLiveWindow(w) || (w->style & WS_VISIBLE) == 0) return FALSE;
  }
  return IsLiveWindow(window) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  if (!IsLiveWindow(window)) return FALSE;
  BOOL wasDisabled = (window->style & WS_DISABLED) != 0 ? TRUE : FALSE;
  if (enable) {
    window->style &= ~WS_DISABLED;
  } else {
    window->style |= WS_DISABLED;
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
  return IsLiveWindow(window) && (window->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (!IsLiveWindow(window) || rect == nullptr) return FALSE;
  *rect = window->rect;
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL /*repaint*/) {
  if (!IsLiveWindow(window) || width < 0 || height < 0) return FALSE;
  // Children move with their window; their sizes stay.
  OffsetTree(window, x - window->rect.left, y - window->rect.top);
  // The shift already put left and top at x and y. A window at {10, 10, 110, 60} moved to (30, 20)
  // with size 200 by 100 shifts its children by (20, 10) and ends as {30, 20, 230, 120}.
  window->rect.right = x + width;
  window->rect.bottom = y + height;
  return TRUE;
}

BOOL CenterWindow(HWND window, HWND parent) {
  if (!IsLiveWindow(window)) return FALSE;
  RECT area{0, 0, kScreenWidth, kScreenHeight};
  if (IsLiveWindow(parent)) area = parent->rect;
  LONG width = window->rect.right - window->rect.left;
  LONG height = window->rect.bottom - window->rect.top;
  // An area 800 wide and a window 200 wide leave 300 on the left. A window wider than its area
  // gets a negative offset and sticks out on both sides.
  LONG x = area.left + ((area.right - area.left) - width) / 2;
  LONG y = area.top + ((area.bottom - area.top) - height) / 2;
  return MoveWindow(window, x, y, width, height, TRUE);
}
