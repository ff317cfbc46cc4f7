// The "OVL Image Control" dialog (quality, file size, smoothing) and the
// About box, both from the module's dialog templates.
#include <cstdio>

#include "ovl_image_io.h"
#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/window.h"

namespace {

// The object the open control dialog edits, and the guard of the two linked
// trackbars: moving one moves the other, whose notification must not move
// the first back. One control dialog is open at a time.
OvlImageIO* gDialogObject = nullptr;
int gLinkGuard = 0;

// The file-size trackbar mirrors the quality trackbar: positions q and
// 101 - q.
constexpr int kMirrorSum = 101;

struct TrackbarSetup {
  int id;
  int low, high;
};

constexpr TrackbarSetup kTrackbars[] = {
    {IDC_QUALITY, 1, 100},
    {IDC_FILE_SIZE, 1, 100},
    {IDC_SMOOTHING, 0, 100},
};
constexpr int kPageSize = 5;
constexpr int kTickEvery = 5;

int TrackbarPosition(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, TBM_GETPOS, 0, 0));
}

void SetTrackbarPosition(HWND dialog, int id, int position) {
  SendDlgItemMessage(dialog, id, TBM_SETPOS, TRUE, position);
}

void RefreshLabels(HWND dialog) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", TrackbarPosition(dialog, IDC_QUALITY));
  SetDlgItemText(dialog, IDC_QUALITY_LABEL, text);
  std::snprintf(text, sizeof text, "%d", TrackbarPosition(dialog, IDC_SMOOTHING));
  SetDlgItemText(dialog, IDC_SMOOTHING_LABEL, text);
}

// The buttons both dialogs close with: OK ends the dialog with 1, Cancel
// with 0. FALSE for any other command.
INT_PTR EndOnOkOrCancel(HWND dialog, WPARAM wparam) {
  if (LOWORD(wparam) == IDOK) {
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wparam) == IDCANCEL) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

INT_PTR ControlDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    if (message == WM_INITDIALOG) gDialogObject = reinterpret_cast<OvlImageIO*>(lparam);
    if (gDialogObject == nullptr) return FALSE;
    return gDialogObject->HandleControlMessage(dialog, message, wparam, lparam);
  } catch (...) {
    return FALSE;
  }
}

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  (void)lparam;
  switch (message) {
    case WM_INITDIALOG:
      CenterWindow(dialog, GetParent(dialog));
      return TRUE;
    case WM_COMMAND:
      return EndOnOkOrCancel(dialog, wparam);
    default:
      return FALSE;
  }
}

}  // namespace

INT_PTR OvlImageIO::HandleControlMessage(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      CenterWindow(dialog, GetParent(dialog));
      InitCommonControls();
      if (settings_.saved == 0) ReadSettingsFile();
      const int positions[] = {settings_.quality, kMirrorSum - settings_.quality, settings_.smoothing};
      for (std::size_t i = 0; i < sizeof kTrackbars / sizeof kTrackbars[0]; ++i) {
        const TrackbarSetup& t = kTrackbars[i];
        SendDlgItemMessage(dialog, t.id, TBM_SETRANGE, TRUE,
                           MAKELPARAM(static_cast<WORD>(t.low), static_cast<WORD>(t.high)));
        SendDlgItemMessage(dialog, t.id, TBM_SETPAGESIZE, 0, kPageSize);
        SendDlgItemMessage(dialog, t.id, TBM_SETTICFREQ, kTickEvery, 0);
        SetTrackbarPosition(dialog, t.id, positions[i]);
      }
      RefreshLabels(dialog);
      return TRUE;
    }
    case WM_HSCROLL: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
      if (id == IDC_QUALITY || id == IDC_FILE_SIZE) {
        if (gLinkGuard != 0) {
          gLinkGuard = 0;
          return TRUE;
        }
        gLinkGuard = 1;
        const int other = id == IDC_QUALITY ? IDC_FILE_SIZE : IDC_QUALITY;
        SetTrackbarPosition(dialog, other, kMirrorSum - TrackbarPosition(dialog, id));
        RefreshLabels(dialog);
        return TRUE;
      }
      if (id == IDC_SMOOTHING) {
        RefreshLabels(dialog);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        // OK keeps the trackbars' settings before the dialog ends.
        settings_.quality = static_cast<std::uint8_t>(TrackbarPosition(dialog, IDC_QUALITY));
        settings_.smoothing = static_cast<std::uint8_t>(TrackbarPosition(dialog, IDC_SMOOTHING));
        WriteSettingsFile();
      }
      return EndOnOkOrCancel(dialog, wparam);
    default:
      return FALSE;
  }
}

int OvlImageIO::ShowControlPanel(HWND parent, int flag) {
  (void)flag;
  INT_PTR result = 0;
  try {
    result = DialogBoxParam(ModuleInstance(), IDD_IMAGE_CONTROL, parent, ControlDialogProc,
                            reinterpret_cast<LPARAM>(this));
  } catch (...) {
    result = 0;
  }
  // The object may be deleted once the dialog is closed; nothing may reach
  // it through the static afterwards.
  gDialogObject = nullptr;
  return result == 1 ? 1 : 0;
}

INT_PTR OvlImageIO::ShowAboutBox(HWND parent) {
  try {
    return DialogBoxParam(ModuleInstance(), IDD_ABOUT, parent, AboutDialogProc, 0);
  } catch (...) {
    return 0;
  }
}
