/*
 * Builds dialogs from resource templates as window records with child controls, and runs modal
 * ones to completion without waiting for input: a responder's answer supplies the control changes
 * and the button to press. The modal call keeps a ModalState in its own stack frame and links it
 * to the dialog, and EndDialog writes the outcome there while the dialog procedure is handling a
 * message. Modeless dialogs share the building step and WM_INITDIALOG, then go to the caller. The
 * item functions look controls up by id among the dialog's children and work on what they find.
 */
#include "platform/dialog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/controls.h"
#include "responder_impl.h"
#include "window_impl.h"

namespace {

// Dialog units to pixels for the templates' 8-point font: base units of 6 by
// 13 pixels, a dialog unit being a quarter of the width and an eighth of the
// height.
LONG UnitsToX(LONG units) { return units * 6 / 4; }
// Integer division drops the fraction: 14 units high gives 14 * 13 / 8 = 182 / 8 = 22 pixels.
LONG UnitsToY(LONG units) { return units * 13 / 8; }

// Of the template's geometry only the size is used for the dialog itself: a child dialog starts at
// its parent's top left corner, any other at 0,0. Control rectangles include that origin, so they
// share the parent's coordinates. No WM_INITDIALOG is sent here; the callers do that once all
// controls exist.
HWND BuildDialog(HINSTANCE module, const ResDialog& t, HWND parent, DLGPROC proc) {
  auto* d = new Window();
  d->type = Window::Type::Dialog;
  d->text = t.caption != nullptr ? t.caption : "";
  d->style = t.style;
  d->module = module;
  d->templateId = t.id;
  d->proc = proc;
  LONG x = 0, y = 0;
  if ((t.style & WS_CHILD) != 0 && IsLiveWindow(parent)) {
    x = parent->rect.left;
    y = parent->rect.top;
  }
  d->rect = RECT{x, y, x + UnitsToX(t.cx), y + UnitsToY(t.cy)};
  RegisterWindow(d);
  if (IsLiveWindow(parent)) {
    d->parent = parent;
    parent->children.push_back(d);
  }
  for (UINT i = 0; i < t.controlCount; ++i) {
    const ResControl& c = t.controls[i];
    // The far edges convert the sum, not the width, so neighbours meet without a gap. With x = 3
    // and cx = 3 the right edge is UnitsToX(6) = 9, where converting each part would give 4 + 4 =
    // 8.
    RECT r{x + UnitsToX(c.x), y + UnitsToY(c.y), x + UnitsToX(c.x + c.cx), y + UnitsToY(c.y + c.cy)};
    CreateControlWindow(d, c, r);
  }
  return d;
}

// Hidden and disabled controls are passed over. With no candidate the result is null, and
// WM_INITDIALOG then carries a zero WPARAM.
HWND FirstTabStop(HWND dialog) {
  for (HWND c : dialog->children) {
    if ((c->style & WS_TABSTOP) != 0 && (c->style & WS_VISIBLE) != 0 && (c->style & WS_DISABLED) == 0) return c;
  }
  return nullptr;
}

// What a user sees in a dialog: its control texts, in template order.
std::string DialogTexts(HWND dialog) {
  std::string out;
  for (HWND c : dialog->children) {
    if ((c->style & WS_VISIBLE) == 0) continue;
    char buffer[512];
    GetWindowText(c, buffer, sizeof buffer);
    if (buffer[0] == '\0') continue;
    if (!out.empty()) out += " | ";
    out += buffer;
  }
  return out;
}

// Text takes precedence over the number: id 5 with text abc gives set 5 = "abc", while an empty
// text with value 3 gives set 5 = 3.
std::string Describe(const ControlChange& change) {
  std::string out = "set " + std::to_string(change.id) + " = ";
  if (!change.text.empty()) return out + "\"" + change.text + "\"";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", change.value);
  return out + buffer;
}

}  // namespace

// Reads the control records directly, so taking a snapshot sends no messages to the dialog
// procedure. Nested dialogs and controls with an id of zero or below are left out, and kinds
// without a numeric state leave hasValue as it was constructed.
std::vector<ControlSnapshot> SnapshotDialogControls(HWND dialog) {
  std::vector<ControlSnapshot> out;
  for (HWND c : dialog->children) {
    if (c->type != Window::Type::Control || c->id <= 0) continue;
    ControlSnapshot s;
    s.id = c->id;
    s.kind = c->kind;
    s.text = c->text;
    switch (c->kind) {
      case ControlKind::Trackbar:
        s.hasValue = true;
        s.value = c->pos;
        break;
      case ControlKind::CheckBox:
        s.hasValue = true;
        s.value = c->check;
        break;
      case ControlKind::ComboBox:
      case ControlKind::ListBox:
        s.hasValue = true;
        s.value = c->selection;
        break;
      case ControlKind::Spinner:
        s.hasValue = true;
        s.value = c->spinValue;
        break;
      default:
        break;
    }
    out.push_back(std::move(s));
  }
  return out;
}

INT_PTR DialogBoxParam(HINSTANCE module, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
  const ResDialog* t = FindDialogTemplate(module, name);
  // This check comes before the responder is asked, so a dialog that cannot open uses up no
  // scripted answer.
  if (t == nullptr || proc == nullptr) return -1;

  // The answer is taken when the dialog appears, so that boxes the dialog
  // opens itself come after it in the script, as they do on screen.
  bool scripted = false;
  ResponderAnswer answer = TakeResponderAnswer(t->caption != nullptr ? t->caption : "", &scripted);
  ResponderRecord start;
  start.kind = ResponderRecord::Kind::Dialog;
  start.caption = t->caption;
  start.type = t->id;
  start.owner = owner;
  start.scripted = scripted;
  // The record is held as an index and looked up again at each use, because the dialog procedure
  // may open boxes that begin records of their own in between.
  std::size_t record = BeginResponderRecord(start);

  ModalState state;
  HWND dialog = BuildDialog(module, *t, owner, proc);
  // Must be linked before WM_INITDIALOG: a procedure may call EndDialog while initialising, and
  // without the link that result would be lost.
  dialog->modal = &state;
  dialog->style |= WS_VISIBLE;  // a modal dialog is shown whatever its template says
  SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(dialog)), param);
  // Taken after initialisation so that texts the procedure has just filled in are included. The
  // window is checked first because the procedure may have destroyed it.
  if (IsWindow(dialog)) ResponderRecordAt(record).text = DialogTexts(dialog);

  for (const ControlChange& change : answer.changes) {
    // Checked before each change, since the previous one may have led the procedure to end or
    // destroy the dialog.
    if (state.ended || !IsWindow(dialog)) break;
    std::string why;
    if (ApplyUserChange(dialog, change, &why)) {
      ResponderRecordAt(record).actions.push_back(Describe(change));
    } else {
      ResponderRecordAt(record).notes.push_back(Describe(change) + " refused: " + why);
    }
  }
  int button = answer.button != 0 ? answer.button : IDOK;
  // The snapshot belongs between the last change and the button press; after the press the window
  // may be gone.
  if (!state.ended && IsWindow(dialog)) ResponderRecordAt(record).answeredState = SnapshotDialogControls(dialog);
  if (!state.ended && IsWindow(dialog)) {
    std::string why;
    if (!PressDialogButton(dialog, button, &why)) {
      ResponderRecordAt(record).notes.push_back("pressing " + ButtonName(button) + " refused: " + why);
    }
  }
  ResponderRecordAt(record).button = button;
  // Also reached when the procedure destroyed the window without calling EndDialog.
  if (!state.ended) {
    // A procedure that never ends its dialog would hang a real user's
    // session until they gave up; here the dialog ends with the default.
    state.ended = true;
    state.result = IDOK;
    ResponderRecordAt(record).notes.push_back("the dialog procedure did not end the dialog; ended with OK (1)");
  }
  if (IsWindow(dialog)) {
    // Unlinked before destruction, so an EndDialog call made while the window goes down cannot
    // alter the result, and no pointer to this stack frame outlives the call.
    dialog->modal = nullptr;
    DestroyWindow(dialog);
  }
  ResponderRecordAt(record).result = state.result;
  return state.result;
}

INT_PTR DialogBoxParam(HINSTANCE module, UINT id, HWND owner, DLGPROC proc, LPARAM param) {
  return DialogBoxParam(module, MAKEINTRESOURCE(id), owner, proc, param);
}

// Unlike the modal call, this accepts a null procedure and leaves visibility to the template's
// style. Null is also returned when the procedure destroys the dialog during WM_INITDIALOG.
HWND CreateDialogParam(HINSTANCE module, const char* name, HWND parent, DLGPROC proc, LPARAM param) {
  const ResDialog* t = FindDialogTemplate(module, name);
  if (t == nullptr) return nullptr;
  HWND dialog = BuildDialog(module, *t, parent, proc);
  SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(dialog)), param);
  return IsWindow(dialog) ? dialog : nullptr;
}

HWND CreateDialogParam(HINSTANCE module, UINT id, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogParam(module, MAKEINTRESOURCE(id), parent, proc, param);
}

// Destroys nothing. A modal dialog only has its result noted, a later call replacing an earlier
// one, and DialogBoxParam removes the window afterwards; a modeless dialog is just hidden and
// stays registered.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!IsLiveWindow(dialog) || dialog->type != Window::Type::Dialog) return FALSE;
  if (dialog->modal != nullptr) {
    dialog->modal->ended = true;
    dialog->modal->result = result;
  } else {
    dialog->style &= ~WS_VISIBLE;
  }
  return TRUE;
}

UINT GetDialogTemplateId(HWND dialog) {
  return IsLiveWindow(dialog) && dialog->type == Window::Type::Dialog ? dialog->templateId : 0;
}

HINSTANCE GetDialogModule(HWND dialog) {
  return IsLiveWindow(dialog) && dialog->type == Window::Type::Dialog ? dialog->module : nullptr;
}

// Searches direct children only; if several share an id, the first one wins.
HWND GetDlgItem(HWND dialog, int id) {
  if (!IsLiveWindow(dialog)) return nullptr;
  for (HWND c : dialog->children) {
    if (c->id == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND control) { return IsLiveWindow(control) ? control->id : 0; }

BOOL SetDlgItemText(HWND dialog, int id, const char* text) { return SetWindowText(GetDlgItem(dialog, id), text); }

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  return static_cast<UINT>(GetWindowText(GetDlgItem(dialog, id), buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // Large enough for the longest result, -2147483648, which needs 11 characters and the
  // terminator.
  char buffer[16];
  if (isSigned) {
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  } else {
    std::snprintf(buffer, sizeof buffer, "%u", value);
  }
  return SetDlgItemText(dialog, id, buffer);
}

// Zero is returned both for failure and for a field that holds 0, so a caller that must tell them
// apart has to pass translated. Blanks around the number are allowed, other trailing characters
// are not.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated != nullptr) *translated = FALSE;
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return 0;
  std::string text = item->text;
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  const char* start = text.c_str() + i;
  // strtoll would accept the minus sign, so it is refused here for unsigned reads.
  if (!isSigned && *start == '-') return 0;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  long long v = std::strtoll(start, &end, 10);
  if (end == start || errno == ERANGE) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return 0;
  // The 64-bit value is narrowed only after this check. Unsigned, 4294967295 passes and 4294967296
  // fails; signed, -1 passes and is returned as 4294967295, which the caller casts back to int.
  if (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v > UINT32_MAX)) return 0;
  if (translated != nullptr) *translated = TRUE;
  return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessage(GetDlgItem(dialog, id), message, wparam, lparam);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return FALSE;
  SendMessage(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

// The base units are fixed, so the dialog only has to be live and does not affect the result: 4,
// 8, 44, 24 becomes 6, 13, 66, 39.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!IsLiveWindow(dialog) || rect == nullptr) return FALSE;
  rect->left = UnitsToX(rect->left);
  rect->right = UnitsToX(rect->right);
  rect->top = UnitsToY(rect->top);
  rect->bottom = UnitsToY(rect->bottom);
  return TRUE;
}
