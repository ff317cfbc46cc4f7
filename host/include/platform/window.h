// The headless window system: windows are objects that carry a message
// handler, an id, a text, a parent and children; messages are delivered
// synchronously. Dialogs and controls (platform/dialog.h, platform/controls.h)
// are windows of this system. Nothing is drawn; every state a user could see
// is kept and can be read back.
#pragma once

#include <functional>

#include "platform/types.h"

using LONG_PTR = std::intptr_t;

// A message handler: (window, message, first parameter, second parameter).
using WindowHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_USER = 0x0400;

// Packing of message parameters.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr DWORD MAKELONG(WORD low, WORD high) {
  return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return MAKELONG(low, high); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(MAKELONG(low, high)); }

// Rectangles in pixels of the virtual screen.
struct RECT {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};

// Size of the virtual screen in pixels (the desktop a window without a parent
// is centred on).
constexpr LONG kScreenWidth = 1920;
constexpr LONG kScreenHeight = 1080;

// Creates a window with no parent whose messages go to |handler|.
HWND CreateHandlerWindow(WindowHandler handler);

// Destroys a window made by this layer. Null is ignored.
void DestroyHandlerWindow(HWND window);

// Delivers a message synchronously: the window's handler has run when this
// returns, and its result is returned. A null or destroyed window, or one
// without a handler, answers 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// True while |window| is a live window of this system.
BOOL IsWindow(HWND window);

// Destroys a window and its children: WM_DESTROY goes to the window (for a
// dialog, to its dialog procedure) before its children are destroyed.
BOOL DestroyWindow(HWND window);

HWND GetParent(HWND window);

// Window texts. Set/GetWindowText on a control act on the control's text.
BOOL SetWindowText(HWND window, const char* text);
// Copies at most size - 1 characters, always terminated when size > 0;
// returns the number copied.
int GetWindowText(HWND window, char* buffer, int size);
int GetWindowTextLength(HWND window);

// Slots of GetWindowLongPtr/SetWindowLongPtr. GWLP_USERDATA is free for the
// window's owner; DWLP_USER is free for a dialog's procedure.
constexpr int GWLP_USERDATA = -21;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_USER = 16;

// Reads a slot (0 when never set). Setting returns the previous value;
// GWLP_ID and GWL_STYLE change the window's id and style.
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);

// Visibility and enabling.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// Position and size in screen pixels.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// Centres |window| on |parent| (on the screen when parent is null), keeping
// its size. Returns TRUE when the window was moved.
BOOL CenterWindow(HWND window, HWND parent);
