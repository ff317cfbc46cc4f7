// Message boxes. Every box is answered by the host application's responder
// (platform/responder.h), which logs its caption, text and answer.
#pragma once

#include "platform/dialog.h"
#include "platform/types.h"

// Button sets (low 4 bits of the type).
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
// Icons and options; they change nothing but the log.
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_TASKMODAL = 0x2000;

// Shows a modal message box owned by |owner| and returns the button the
// responder pressed (IDOK, IDCANCEL, IDYES, IDNO, ...; always one of the
// box's buttons). A type with an unknown button set is shown as MB_OK.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
