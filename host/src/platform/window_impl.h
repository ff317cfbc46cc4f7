// The window record behind an HWND. Only the platform layer sees it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/window.h"

// What a modal dialog's caller waits for; owned by DialogBoxParam, so it
// survives a dialog procedure that destroys its own window.
struct ModalState {
  bool ended = false;
  INT_PTR result = 0;
};

struct Window {
  enum class Type { Handler, Dialog, Control };

  WindowHandler handler;  // windows made by CreateHandlerWindow
  Type type = Type::Handler;
  ControlKind kind = static_cast<ControlKind>(0);
  int id = 0;
  std::string text;
  DWORD style = WS_VISIBLE;
  HWND parent = nullptr;
  std::vector<HWND> children;
  RECT rect;
  std::map<int, LONG_PTR> longs;

  // Dispatch bookkeeping: a window destroyed while one of its messages is
  // being handled is freed once that handling returns.
  int depth = 0;
  bool dead = false;
  bool destroying = false;

  // Dialogs.
  DLGPROC proc = nullptr;
  HINSTANCE module = nullptr;
  UINT templateId = 0;
  ModalState* modal = nullptr;

  // Buttons and check boxes.
  UINT check = BST_UNCHECKED;
  // Trackbars.
  int rangeMin = 0, rangeMax = 100, pos = 0, pageSize = 20, ticFreq = 1;
  // Drop-down lists and list boxes.
  std::vector<std::string> items;
  int selection = -1;
  // Spinners and edit fields.
  float spinValue = 0.0f, spinLow = 0.0f, spinHigh = 100.0f, spinScale = 0.1f;
  bool spinAutoScale = false;
  int editType = EDITTYPE_FLOAT;
  HWND linkedEdit = nullptr;     // of a spinner
  HWND linkedSpinner = nullptr;  // of an edit field
  // Image controls.
  HIMAGELIST imageList = nullptr;
  int imageIndex = -1, imageWidth = 0, imageHeight = 0;

  // The control's interface object (ICustEdit, ISpinnerControl or
  // ICustImage), made on first request.
  std::unique_ptr<ICustEdit> editInterface;
  std::unique_ptr<ISpinnerControl> spinnerInterface;
  std::unique_ptr<ICustImage> imageInterface;
};

// Registration of live windows, so that stale handles are answered safely.
void RegisterWindow(Window* window);
bool IsLiveWindow(const Window* window);

// Built-in message handling of controls (controls.cpp) and the text messages
// every window answers.
LRESULT ControlProc(Window* window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT DefaultTextProc(Window* window, UINT message, WPARAM wparam, LPARAM lparam);

// Makes a control window of |kind| in |dialog| (state at the control's
// defaults).
HWND CreateControlWindow(HWND dialog, const ResControl& control, const RECT& rect);

// Copies |text| into a caller's buffer the platform's way: at most size - 1
// characters, terminated when size > 0; returns the count.
int CopyText(const std::string& text, char* buffer, int size);
