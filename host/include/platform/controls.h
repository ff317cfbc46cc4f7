// Controls of the headless window system: the platform's buttons, static
// texts, drop-down lists, list boxes and trackbars, and the host's custom
// edit field, spinner and image control. Each control keeps the state a user
// would see and answers the messages below; the user actions at the end
// change a control as a user would and send the notification the real
// control sends.
#pragma once

#include <string>

#include "platform/dialog.h"
#include "platform/imagelist.h"
#include "platform/resources.h"
#include "platform/types.h"
#include "platform/window.h"

// Initialisation of the platform's common controls and of the host's custom
// controls. Every control kind works without them; the calls are counted so
// that a caller's start-up can be checked.
void InitCommonControls();
void InitCustomControls(HINSTANCE module);
int CommonControlsInitCount();
int CustomControlsInitCount();

// The kind of a control window (0 cast to ControlKind for other windows).
ControlKind GetControlKind(HWND window);

// ---- Buttons: notifications in WM_COMMAND's high word.
constexpr WORD BN_CLICKED = 0;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;

// ---- Static texts.
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;

// ---- Drop-down lists (combo boxes). Indexes are 0-based; CB_ERR for none.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;
constexpr WORD CBN_SELCHANGE = 1;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;

// ---- List boxes.
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr WORD LBN_SELCHANGE = 1;
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr LRESULT LB_ERR = -1;

// ---- Trackbars. TBM_SETRANGE takes MAKELPARAM(min, max); positions are
// kept inside the range. A user's move sends WM_HSCROLL twice, as the real
// control does at the end of a drag: (TB_THUMBPOSITION, position) in wParam,
// then TB_ENDTRACK; lParam is the trackbar's window both times.
constexpr DWORD TBS_AUTOTICKS = 0x0001;
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_GETNUMTICS = WM_USER + 16;
constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr WORD TB_LINEUP = 0;
constexpr WORD TB_LINEDOWN = 1;
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_TOP = 6;
constexpr WORD TB_BOTTOM = 7;
constexpr WORD TB_ENDTRACK = 8;

// The tick frequency last set with TBM_SETTICFREQ (1 until then); 0 for a
// window that is not a trackbar.
int GetTrackbarTicFrequency(HWND trackbar);

// ---- The host's custom controls. A spinner notifies its dialog with
// CC_SPINNER_BUTTONDOWN, CC_SPINNER_CHANGE (wParam: MAKEWPARAM(id, dragging),
// lParam: the spinner's window) and CC_SPINNER_BUTTONUP (wParam:
// MAKEWPARAM(id, accepted)); a custom
// edit field sends WM_CUSTEDIT_ENTER (wParam: id, lParam: its window) when
// the user confirms a text.
constexpr UINT CC_SPINNER_CHANGE = WM_USER + 600;
constexpr UINT CC_SPINNER_BUTTONDOWN = WM_USER + 601;
constexpr UINT CC_SPINNER_BUTTONUP = WM_USER + 602;
constexpr UINT WM_CUSTEDIT_ENTER = WM_USER + 685;

// Value kinds of a spinner (the edit-type numbers the host's parameter maps
// use: 0 integer, 1 float, 2 world distance).
constexpr int EDITTYPE_INT = 0;
constexpr int EDITTYPE_FLOAT = 1;
constexpr int EDITTYPE_UNIVERSE = 2;

// The custom edit field. Interfaces are handed out by Get... and returned
// with Release...; they stay valid while the control lives.
class ICustEdit {
 public:
  virtual ~ICustEdit() = default;
  virtual void GetText(char* buffer, int size) = 0;
  virtual void SetText(const char* text) = 0;
  virtual void SetText(int value) = 0;
  virtual void SetText(float value, int precision = 3) = 0;
  virtual int GetInt(BOOL* valid = nullptr) = 0;
  virtual float GetFloat(BOOL* valid = nullptr) = 0;
  virtual HWND GetHwnd() = 0;
};

// The spinner: a value with limits, shown in the edit field linked to it.
class ISpinnerControl {
 public:
  virtual ~ISpinnerControl() = default;
  virtual float GetFVal() = 0;
  virtual int GetIVal() = 0;
  // Sets the value (kept inside the limits) and the linked edit field's
  // text. With notify set the dialog gets CC_SPINNER_CHANGE.
  virtual void SetValue(float value, BOOL notify) = 0;
  virtual void SetValue(int value, BOOL notify) = 0;
  virtual void SetLimits(float low, float high, BOOL limitCurrent = TRUE) = 0;
  virtual void SetLimits(int low, int high, BOOL limitCurrent = TRUE) = 0;
  virtual float GetLimitLow() = 0;
  virtual float GetLimitHigh() = 0;
  virtual void SetScale(float scale) = 0;
  virtual void SetAutoScale(BOOL on = TRUE) = 0;
  // Links the edit field that shows the value; type is an EDITTYPE_ value.
  virtual void LinkToEdit(HWND edit, int type) = 0;
  virtual int GetEditType() = 0;
  virtual HWND GetHwnd() = 0;
};

// The image control: shows one image of an image list.
class ICustImage {
 public:
  virtual ~ICustImage() = default;
  // Shows image |index| of |list| at width × height. The control does not own
  // the list; the caller keeps it alive while it is shown.
  virtual void SetImage(HIMAGELIST list, int index, int width, int height) = 0;
  virtual HIMAGELIST GetImageList() = 0;
  virtual int GetImageIndex() = 0;
  virtual HWND GetHwnd() = 0;
};

// Null when |control| is not a control of that kind.
ICustEdit* GetICustEdit(HWND control);
void ReleaseICustEdit(ICustEdit* edit);
ISpinnerControl* GetISpinner(HWND control);
void ReleaseISpinner(ISpinnerControl* spinner);
ICustImage* GetICustImage(HWND control);
void ReleaseICustImage(ICustImage* image);

// ---- User actions: what a user does to a control, with the notification
// the real control sends to its dialog. They act only on visible, enabled
// controls, as a user can; each returns false (and changes nothing) when the
// action does not apply.

// A change a user makes to control |id|, by the control's kind:
//   trackbar   move to |value| (kept inside the range): WM_HSCROLL twice
//   check box  set checked (value != 0): WM_COMMAND BN_CLICKED when it changes
//   drop-down, select item number |value|, or, when |text| is given, the
//   list box   item with that text: WM_COMMAND CBN_SELCHANGE / LBN_SELCHANGE
//   edit field type |text| and confirm: WM_CUSTEDIT_ENTER; when a spinner
//              shows its value, the text must be a number, which becomes the
//              spinner's value first (CC_SPINNER_CHANGE)
//   spinner    set |value| (kept inside the limits): CC_SPINNER_BUTTONDOWN,
//              CC_SPINNER_CHANGE (dragging), CC_SPINNER_BUTTONUP (accepted)
//   button     click: WM_COMMAND BN_CLICKED
struct ControlChange {
  int id = 0;
  double value = 0;
  std::string text;
};

// Applies |change| to the dialog's control. On failure |why| (when given)
// says what stopped it.
bool ApplyUserChange(HWND dialog, const ControlChange& change, std::string* why = nullptr);

// Clicks button |id| of the dialog: WM_COMMAND (id, BN_CLICKED) with the
// button's window. IDOK and IDCANCEL may be pressed without a button of
// that id (Enter and Escape), with a null lParam.
bool PressDialogButton(HWND dialog, int id, std::string* why = nullptr);
