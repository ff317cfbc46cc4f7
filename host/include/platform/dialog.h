// Dialogs of the headless window system: built from a module's dialog
// template (platform/resources.h), driven by a dialog procedure.
//
// A modal dialog (DialogBoxParam) is shown to the user the host application
// scripts through its responder (platform/responder.h): the dialog is built,
// gets WM_INITDIALOG with the creation parameter, the responder applies its
// control changes as a user would, then presses OK or Cancel; the call
// returns the value given to EndDialog. A modeless dialog (CreateDialogParam,
// used for the host's rollups) stays until DestroyWindow; the host
// application drives it with the user actions of platform/controls.h.
#pragma once

#include "platform/resources.h"
#include "platform/types.h"
#include "platform/window.h"

// A dialog procedure. Answers TRUE for a message it handled (for
// WM_INITDIALOG: TRUE to let the system set the focus).
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Window styles (dialogs and controls).
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_SETFONT = 0x00000040;

// Command identifiers of the standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the modal dialog |name| (MAKEINTRESOURCE(id)) of |module|, owned by
// |owner|, with |param| as the lParam of WM_INITDIALOG. Returns the value
// passed to EndDialog, or -1 when the template is missing or cannot be built.
// A dialog whose procedure does not end it after the responder's button press
// is ended with the responder's default answer (IDOK); the log says so.
INT_PTR DialogBoxParam(HINSTANCE module, const char* name, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParam(HINSTANCE module, UINT id, HWND owner, DLGPROC proc, LPARAM param);

// Creates the modeless dialog |name| of |module| as a child of |parent|
// (visible when its template says so), sends WM_INITDIALOG with |param| and
// returns its window; null when the template is missing.
HWND CreateDialogParam(HINSTANCE module, const char* name, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogParam(HINSTANCE module, UINT id, HWND parent, DLGPROC proc, LPARAM param);

// Ends a modal dialog with |result|; DialogBoxParam returns it once the
// current message has been handled. For a modeless dialog it only hides it.
BOOL EndDialog(HWND dialog, INT_PTR result);

// The dialog's template id and the module it came from (0/null for windows
// that are not dialogs).
UINT GetDialogTemplateId(HWND dialog);
HINSTANCE GetDialogModule(HWND dialog);

// Dialog items.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
// Copies at most size - 1 characters, always terminated; returns the count.
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The item's text as a number; *translated (when given) tells whether it
// was one.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

// Converts a rectangle in dialog units to pixels (8-point font base units:
// 6 × 13 pixels per 4 × 8 units).
BOOL MapDialogRect(HWND dialog, RECT* rect);
