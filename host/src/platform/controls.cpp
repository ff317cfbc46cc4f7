/*
 * Keeps dialog controls as plain Window records and gives them the behavior of the platform's
 * controls. Program code reaches a control through messages, which ControlProc sorts by kind, or
 * through the edit, spinner and image interfaces, which work on the same record and hold no state
 * beyond a pointer to it. ApplyUserChange and PressDialogButton play the user's part: they check
 * that the control could be operated, update the record first and then send the dialog the
 * matching notifications. Setting a state by message does not notify the dialog.
 * CreateControlWindow has to come first, and a spinner shows its value in an edit field only after
 * LinkToEdit.
 */
#include "platform/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window_impl.h"

namespace {

// Both counters only record how often the init functions were called. No control depends on them.
int gCommonControlsInits = 0;
int gCustomControlsInits = 0;

// Liveness is tested first, so the fields of a window that no longer exists are not read.
bool IsKind(const Window* w, ControlKind kind) {
  return IsLiveWindow(w) && w->type == Window::Type::Control && w->kind == kind;
}

int Clamp(int v, int low, int high) { return std::max(low, std::min(high, v)); }

// The value a spinner's edit field shows: integers plainly, other values
// with up to three decimals and at least one.
std::string FormatSpinnerValue(float value, int type) {
  char buffer[64];
  if (type == EDITTYPE_INT) {
    std::snprintf(buffer, sizeof buffer, "%ld", std::lround(value));
    return buffer;
  }
  // 2.5 is printed as 2.500 and trimmed to 2.5, while 3 becomes 3.000 and stops at 3.0 because the
  // zero after the point stays. The largest float has 39 digits before the point, which fits the
  // buffer.
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(value));
  std::string s = buffer;
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

// A number typed into an edit field: blanks around it allowed, nothing else.
bool ParseNumber(const std::string& text, double* value) {
  const char* start = text.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  char* end = nullptr;
  double v = std::strtod(start, &end);
  // strtod leaves end at the start when it finds no number, as with an empty field.
  if (end == start) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Text left after the number fails, so "12 " is accepted and "12 cm" is not. Infinities and NaN
  // are refused, and *value is written only on success.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The one place where a spinner's value is set, which keeps the linked edit field in step. With
// limits 0 to 10 and an integer type, 12.7 is limited to 10 and shown as "10", while 3.6 is
// rounded to 4. The bound of 2.0e9 keeps lround within a 32-bit long.
void SetSpinner(Window* s, float value) {
  value = std::max(s->spinLow, std::min(s->spinHigh, value));
  // Rounded after limiting, so that no value outside the integers is rounded.
  if (s->editType == EDITTYPE_INT && std::fabs(value) < 2.0e9f) value = static_cast<float>(std::lround(value));
  s->spinValue = value;
  if (IsLiveWindow(s->linkedEdit)) s->linkedEdit->text = FormatSpinnerValue(s->spinValue, s->editType);
}

// The low word carries the control id and the high word tells whether a drag is under way. The
// spinner's own window goes along in lparam.
void NotifySpinnerChange(Window* s, bool dragging) {
  SendMessage(s->parent, CC_SPINNER_CHANGE, MAKEWPARAM(static_cast<WORD>(s->id), dragging ? 1 : 0),
              reinterpret_cast<LPARAM>(s));
}

// A view of one edit window, which owns it through editInterface. The text lives in the window, so
// messages and this interface see the same content. SetText changes that text alone: neither a
// linked spinner nor the dialog hears of it.
class CustEditImpl final : public ICustEdit {
 public:
  explicit CustEditImpl(Window* w) : w_(w) {}
  void GetText(char* buffer, int size) override { CopyText(w_->text, buffer, size); }
  void SetText(const char* text) override { w_->text = text != nullptr ? text : ""; }
  void SetText(int value) override { w_->text = std::to_string(value); }
  void SetText(float value, int precision) override {
    char buffer[64];
    // Precision is held to 0 to 9, so even the largest float fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*f", std::max(0, std::min(precision, 9)), static_cast<double>(value));
    w_->text = buffer;
  }
  int GetInt(BOOL* valid) override {
    double v = 0;
    // The range is tested while the number is still a double, because converting an out-of-range
    // value to int is undefined. The fraction is cut off, so "3.9" gives 3 and "-3.9" gives -3.
    bool ok = ParseNumber(w_->text, &v) && v >= INT32_MIN && v <= INT32_MAX;
    if (valid != nullptr) *valid = ok ? TRUE : FALSE;
    // 0 is also a valid entry, so a caller who must tell the two apart has to pass valid.
    return ok ? static_cast<int>(v) : 0;
  }
  float GetFloat(BOOL* valid) override {
    double v = 0;
    bool ok = ParseNumber(w_->text, &v);
    if (valid != nullptr) *valid = ok ? TRUE : FALSE;
    return ok ? static_cast<float>(v) : 0.0f;
  }
  HWND GetHwnd() override { return w_; }

 private:
  Window* w_;
};

// A view of one spinner window, owned by it through spinnerInterface. Every change of the value
// goes through SetSpinner, so limits, rounding and the linked text are handled alike.
class SpinnerImpl final : public ISpinnerControl {
 public:
  explicit SpinnerImpl(Window* w) : w_(w) {}
  float GetFVal() override { return w_->spinValue; }
  // Rounds to the nearest integer, halves away from zero: 2.5 gives 3, where GetInt on an edit
  // field showing 2.5 gives 2.
  int GetIVal() override { return static_cast<int>(std::lround(w_->spinValue)); }
  void SetValue(float value, BOOL notify) override {
    SetSpinner(w_, value);
    // The dialog's handler runs inside this call and sees the new value. A handler that sets the
    // same spinner should pass FALSE for notify, or it will be called again.
    if (notify) NotifySpinnerChange(w_, false);
  }
  // Integers take the float path, which is exact up to 16777216 in either direction.
  void SetValue(int value, BOOL notify) override { SetValue(static_cast<float>(value), notify); }
  void SetLimits(float low, float high, BOOL limitCurrent) override {
    // Reversed limits are swapped, since limiting a value relies on low not exceeding high.
    if (high < low) std::swap(low, high);
    w_->spinLow = low;
    w_->spinHigh = high;
    // Without limitCurrent a value outside the new limits stays until the next time it is set.
    if (limitCurrent) SetSpinner(w_, w_->spinValue);
  }
  void SetLimits(int low, int high, BOOL limitCurrent) override {
    SetLimits(static_cast<float>(low), static_cast<float>(high), limitCurrent);
  }
  float GetLimitLow() override { return w_->spinLow; }
  float GetLimitHigh() override { return w_->spinHigh; }
  void SetScale(float scale) override { w_->spinScale = scale; }
  void SetAutoScale(BOOL on) override { w_->spinAutoScale = on != 0; }
  // The link runs both ways: the spinner writes its text to the edit field, and the edit field
  // finds the spinner when a user types a number. The former field is detached first. A handle
  // that is not a live edit field just leaves the spinner unlinked.
  void LinkToEdit(HWND edit, int type) override {
    if (IsLiveWindow(w_->linkedEdit)) w_->linkedEdit->linkedSpinner = nullptr;
    // Set before SetSpinner runs below, because the type decides rounding and format.
    w_->editType = type;
    w_->linkedEdit = IsKind(edit, ControlKind::CustEdit) ? edit : nullptr;
    if (w_->linkedEdit != nullptr) {
      w_->linkedEdit->linkedSpinner = w_;
      SetSpinner(w_, w_->spinValue);
    }
  }
  int GetEditType() override { return w_->editType; }
  HWND GetHwnd() override { return w_; }

 private:
  Window* w_;
};

// Only records which image to show. The image list is kept as a handle and is not freed here.
class CustImageImpl final : public ICustImage {
 public:
  explicit CustImageImpl(Window* w) : w_(w) {}
  void SetImage(HIMAGELIST list, int index, int width, int height) override {
    w_->imageList = list;
    w_->imageIndex = index;
    w_->imageWidth = width;
    w_->imageHeight = height;
  }
  HIMAGELIST GetImageList() override { return w_->imageList; }
  int GetImageIndex() override { return w_->imageIndex; }
  HWND GetHwnd() override { return w_; }

 private:
  Window* w_;
};

// Combo boxes and list boxes use different message numbers and error codes for the same
// operations, so one body serves both and picks the numbers by kind. The selection is either -1 or
// the index of an existing item, and each change to the items has to keep it so.
LRESULT ListProc(Window* w, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool combo = w->kind == ControlKind::ComboBox;
  const LRESULT err = combo ? CB_ERR : LB_ERR;
  const int count = static_cast<int>(w->items.size());
  // Goes through a signed type of pointer size, so that -1 passed in wparam arrives as -1.
  const int index = static_cast<int>(static_cast<std::intptr_t>(wparam));
  auto is = [combo, message](UINT cb, UINT lb) { return message == (combo ? cb : lb); };
  if (is(CB_ADDSTRING, LB_ADDSTRING)) {
    w->items.emplace_back(lparam != 0 ? reinterpret_cast<const char*>(lparam) : "");
    // count was taken before the item was added, so it is the new item's index: 0 for the first.
    return count;
  }
  if (is(CB_DELETESTRING, LB_DELETESTRING)) {
    if (index < 0 || index >= count) return err;
    w->items.erase(w->items.begin() + index);
    // The selection follows its item. With item 3 selected, deleting item 1 moves it to 2, and
    // deleting item 3 itself leaves nothing selected.
    if (w->selection == index) {
      w->selection = -1;
    } else if (w->selection > index) {
      --w->selection;
    }
    return count - 1;
  }
  if (is(CB_RESETCONTENT, LB_RESETCONTENT)) {
    w->items.clear();
    w->selection = -1;
    return combo ? TRUE : 0;
  }
  if (is(CB_GETCOUNT, LB_GETCOUNT)) return count;
  if (is(CB_GETCURSEL, LB_GETCURSEL)) return w->selection >= 0 ? w->selection : err;
  if (is(CB_SETCURSEL, LB_SETCURSEL)) {
    // An index outside the list removes the selection, as on the platform.
    if (index < 0 || index >= count) {
      w->selection = -1;
      return err;
    }
    w->selection = index;
    return index;
  }
  if (is(CB_GETLBTEXTLEN, LB_GETTEXTLEN)) {
    if (index < 0 || index >= count) return err;
    return static_cast<LRESULT>(w->items[static_cast<std::size_t>(index)].size());
  }
  if (is(CB_GETLBTEXT, LB_GETTEXT)) {
    // The platform's contract: the caller's buffer holds the item's length
    // (CB_GETLBTEXTLEN / LB_GETTEXTLEN) plus the terminator.
    if (index < 0 || index >= count || lparam == 0) return err;
    const std::string& item = w->items[static_cast<std::size_t>(index)];
    std::memcpy(reinterpret_cast<char*>(lparam), item.c_str(), item.size() + 1);
    return static_cast<LRESULT>(item.size());
  }
  // A list box does not take this branch, so its window text is handled by DefaultTextProc.
  if (combo && (message == WM_GETTEXT || message == WM_GETTEXTLENGTH)) {
    // A drop-down list shows its selected item.
    std::string shown = w->selection >= 0 ? w->items[static_cast<std::size_t>(w->selection)] : "";
    if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(shown.size());
    return CopyText(shown, reinterpret_cast<char*>(lparam), static_cast<int>(wparam));
  }
  return DefaultTextProc(w, message, wparam, lparam);
}

// Keeps rangeMin <= pos <= rangeMax whenever one of them is set. Every change of the range
// therefore limits the position again.
LRESULT TrackbarProc(Window* w, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case TBM_GETPOS: return w->pos;
    case TBM_GETRANGEMIN: return w->rangeMin;
    case TBM_GETRANGEMAX: return w->rangeMax;
    case TBM_SETPOS:
      w->pos = Clamp(static_cast<int>(lparam), w->rangeMin, w->rangeMax);
      return 0;
    case TBM_SETRANGE:
      // Both limits travel as 16-bit halves of lparam, and the cast to short restores their sign:
      // 0xFFF6 becomes -10.
      w->rangeMin = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lparam)));
      w->rangeMax = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lparam)));
      if (w->rangeMax < w->rangeMin) std::swap(w->rangeMin, w->rangeMax);
      w->pos = Clamp(w->pos, w->rangeMin, w->rangeMax);
      return 0;
    case TBM_SETRANGEMIN:
      w->rangeMin = static_cast<int>(lparam);
      // A minimum above the maximum takes the maximum along: setting 150 on a range of 0 to 100
      // gives 150 to 150, and the position becomes 150.
      w->rangeMax = std::max(w->rangeMin, w->rangeMax);
      w->pos = Clamp(w->pos, w->rangeMin, w->rangeMax);
      return 0;
    case TBM_SETRANGEMAX:
      w->rangeMax = static_cast<int>(lparam);
      // The mirror case: a maximum below the minimum pulls the minimum down.
      w->rangeMin = std::min(w->rangeMin, w->rangeMax);
      w->pos = Clamp(w->pos, w->rangeMin, w->rangeMax);
      return 0;
    case TBM_SETPAGESIZE: {
      int old = w->pageSize;
      w->pageSize = static_cast<int>(lparam);
      return old;
    }
    case TBM_GETPAGESIZE: return w->pageSize;
    case TBM_SETTICFREQ:
      // At least 1, because the tick count divides by it.
      w->ticFreq = std::max(1, static_cast<int>(wparam));
      return 0;
    case TBM_GETNUMTICS: {
      // The two ends always, and with automatic ticks one every ticFreq
      // between them.
      int span = w->rangeMax - w->rangeMin;
      // Without automatic ticks just the two ends count, and they fall together when the range is
      // empty.
      if ((w->style & TBS_AUTOTICKS) == 0 || span <= 0) return span > 0 ? 2 : 1;
      // Rounds the division up, then adds the starting tick. A span of 10 with a frequency of 3
      // gives 12 / 3 + 1 = 5: ticks at offsets 0, 3, 6, 9 and 10.
      return (span + w->ticFreq - 1) / w->ticFreq + 1;
    }
    default: return DefaultTextProc(w, message, wparam, lparam);
  }
}

}  // namespace

void InitCommonControls() { ++gCommonControlsInits; }
void InitCustomControls(HINSTANCE /*module*/) { ++gCustomControlsInits; }
int CommonControlsInitCount() { return gCommonControlsInits; }
int CustomControlsInitCount() { return gCustomControlsInits; }

// Gives the value 0, converted to the enum, for a window that is gone or is not a control.
ControlKind GetControlKind(HWND window) {
  return IsLiveWindow(window) && window->type == Window::Type::Control ? window->kind : static_cast<ControlKind>(0);
}

// The dialog has to exist already, since the new control is linked to it as its parent and
// appended to its children, which therefore stay in order of creation.
HWND CreateControlWindow(HWND dialog, const ResControl& control, const RECT& rect) {
  auto* w = new Window();
  w->type = Window::Type::Control;
  w->kind = control.kind;
  w->id = control.id;
  w->text = control.text != nullptr ? control.text : "";
  w->style = control.style;
  w->rect = rect;
  // A spinner works with decimals until LinkToEdit sets another type.
  if (control.kind == ControlKind::Spinner) w->editType = EDITTYPE_FLOAT;
  RegisterWindow(w);
  w->parent = dialog;
  dialog->children.push_back(w);
  return w;
}

LRESULT ControlProc(Window* w, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (w->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
      if (message == BM_GETCHECK) return w->check;
      if (message == BM_SETCHECK) {
        // Push buttons accept the message but keep their state. For a check box any value other
        // than BST_CHECKED means unchecked.
        if (w->kind == ControlKind::CheckBox) w->check = wparam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
        return 0;
      }
      return DefaultTextProc(w, message, wparam, lparam);
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
      return ListProc(w, message, wparam, lparam);
    case ControlKind::Trackbar:
      return TrackbarProc(w, message, wparam, lparam);
    default:
      return DefaultTextProc(w, message, wparam, lparam);
  }
}

int GetTrackbarTicFrequency(HWND trackbar) { return IsKind(trackbar, ControlKind::Trackbar) ? trackbar->ticFreq : 0; }

// The interface object is made on the first request and kept in the window, so later calls return
// the same pointer. It lives no longer than the control.
ICustEdit* GetICustEdit(HWND control) {
  if (!IsKind(control, ControlKind::CustEdit)) return nullptr;
  if (!control->editInterface) control->editInterface = std::make_unique<CustEditImpl>(control);
  return control->editInterface.get();
}
// Nothing to free, as the window owns the interface. The same holds for the two release functions
// below.
void ReleaseICustEdit(ICustEdit* /*edit*/) {}

ISpinnerControl* GetISpinner(HWND control) {
  if (!IsKind(control, ControlKind::Spinner)) return nullptr;
  if (!control->spinnerInterface) control->spinnerInterface = std::make_unique<SpinnerImpl>(control);
  return control->spinnerInterface.get();
}
void ReleaseISpinner(ISpinnerControl* /*spinner*/) {}

ICustImage* GetICustImage(HWND control) {
  if (!IsKind(control, ControlKind::CustImage)) return nullptr;
  if (!control->imageInterface) control->imageInterface = std::make_unique<CustImageImpl>(control);
  return control->imageInterface.get();
}
void ReleaseICustImage(ICustImage* /*image*/) {}

// Every refusal comes before the control is touched or a message sent, and names its reason in
// *why if the caller asked for one. A true result means that the change was delivered, not that
// the value was taken unaltered: trackbars and spinners limit it. The handlers run during the call
// and may alter or destroy controls.
bool ApplyUserChange(HWND dialog, const ControlChange& change, std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  HWND c = GetDlgItem(dialog, change.id);
  if (c == nullptr || c->type != Window::Type::Control) return fail("the dialog has no control " + std::to_string(change.id));
  if (!IsWindowVisible(c)) return fail("control " + std::to_string(change.id) + " is hidden");
  if (!IsWindowEnabled(c)) return fail("control " + std::to_string(change.id) + " is disabled");
  const WORD id = static_cast<WORD>(change.id);
  const LPARAM self = reinterpret_cast<LPARAM>(c);
  switch (c->kind) {
    case ControlKind::Trackbar: {
      if (!change.text.empty()) return fail("a trackbar takes a number");
      // Limited before rounding, so the result fits an int. On a range of 0 to 100, 250 becomes
      // 100 and 41.6 becomes 42.
      double limited = std::max<double>(c->rangeMin, std::min<double>(c->rangeMax, change.value));
      // Stored before the messages go out, so a handler that asks with TBM_GETPOS gets the final
      // position.
      c->pos = static_cast<int>(std::lround(limited));
      // The end of a drag: the final position, then the end of tracking.
      SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(c->pos)), self);
      SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), self);
      return true;
    }
    case ControlKind::CheckBox: {
      if (!change.text.empty()) return fail("a check box takes 0 or 1");
      UINT wanted = change.value != 0 ? BST_CHECKED : BST_UNCHECKED;
      // A box already in the wanted state sends nothing, because a real click would have toggled
      // it.
      if (c->check != wanted) {
        c->check = wanted;
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), self);
      }
      return true;
    }
    case ControlKind::ComboBox:
    case ControlKind::ListBox: {
      int index = -1;
      if (!change.text.empty()) {
        // Text takes precedence over the number and has to match an item exactly. Among equal
        // items the first is chosen.
        auto it = std::find(c->items.begin(), c->items.end(), change.text);
        if (it == c->items.end()) return fail("no item \"" + change.text + "\" in control " + std::to_string(change.id));
        index = static_cast<int>(it - c->items.begin());
      } else {
        // The number has to be a whole index: 1.5 differs from its floor and is refused, and so is
        // NaN, which compares unequal to itself.
        double v = std::floor(change.value);
        if (v != change.value || v < 0 || v >= static_cast<double>(c->items.size())) {
          return fail("control " + std::to_string(change.id) + " has no item " + std::to_string(change.value) +
                      " (it holds " + std::to_string(c->items.size()) + ")");
        }
        index = static_cast<int>(v);
      }
      c->selection = index;
      // Sent even when the same item is chosen again.
      SendMessage(dialog, WM_COMMAND,
                  MAKEWPARAM(id, c->kind == ControlKind::ComboBox ? CBN_SELCHANGE : LBN_SELCHANGE), self);
      return true;
    }
    case ControlKind::CustEdit: {
      Window* spinner = IsLiveWindow(c->linkedSpinner) ? c->linkedSpinner : nullptr;
      if (spinner != nullptr) {
        // With a spinner attached, the typed number passes through the spinner, which limits it
        // and rewrites the field: "12" on a decimal spinner limited to 0 to 10 leaves "10.0". An
        // empty text is refused here, since change.value is not used for edit fields.
        double v = 0;
        if (!ParseNumber(change.text, &v)) return fail("\"" + change.text + "\" is not a number");
        SetSpinner(spinner, static_cast<float>(v));
        NotifySpinnerChange(spinner, false);
      } else {
        // A field without a spinner takes any text as it is, even an empty one.
        c->text = change.text;
      }
      SendMessage(dialog, WM_CUSTEDIT_ENTER, id, self);
      return true;
    }
    case ControlKind::Spinner: {
      if (!change.text.empty()) return fail("a spinner takes a number");
      // Plays a whole drag: button down, a change marked as dragging, button up. A handler may
      // destroy the spinner at each message, so it is checked again before each use.
      SendMessage(dialog, CC_SPINNER_BUTTONDOWN, MAKEWPARAM(id, 0), self);
      if (IsLiveWindow(c)) SetSpinner(c, static_cast<float>(change.value));
      if (IsLiveWindow(c)) NotifySpinnerChange(c, true);
      SendMessage(dialog, CC_SPINNER_BUTTONUP, MAKEWPARAM(id, 1), self);
      return true;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), self);
      return true;
    default:
      return fail("control " + std::to_string(change.id) + " cannot be changed by a user");
  }
}

// Delivers the same WM_COMMAND as a click on the button. Unlike ApplyUserChange, it also covers OK
// and Cancel in a dialog that has no such button.
bool PressDialogButton(HWND dialog, int id, std::string* why) {
  if (!IsLiveWindow(dialog)) {
    if (why != nullptr) *why = "the dialog is gone";
    return false;
  }
  HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) {
    // Enter and Escape press OK and Cancel without a button.
    if (id == IDOK || id == IDCANCEL) {
      // lparam is 0 because no control stands behind the command.
      SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
      return true;
    }
    if (why != nullptr) *why = "the dialog has no button " + std::to_string(id);
    return false;
  }
  // Other kinds are refused, as a BN_CLICKED from them would not mean a pressed button.
  if (button->kind != ControlKind::PushButton && button->kind != ControlKind::DefPushButton) {
    if (why != nullptr) *why = "control " + std::to_string(id) + " is not a push button";
    return false;
  }
  if (!IsWindowVisible(button) || !IsWindowEnabled(button)) {
    if (why != nullptr) *why = "button " + std::to_string(id) + " is hidden or disabled";
    return false;
  }
  // The handler may close the dialog, so neither window is touched after this.
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return true;
}
