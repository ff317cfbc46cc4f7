// Parameter maps: rollups whose spinners and check boxes are bound to the
// values of a parameter block or another IParamArray.
#include "iparamm.h"

#include <new>
#include <vector>

#include "debug.h"
#include "interface.h"
#include "platform/dialog.h"
#include "platform/window.h"

namespace {

// Turns a stored value into the units the spinner shows; without a dimension the number passes
// unchanged. Unconvert is the way back, so the two must be used as a pair.
float Convert(ParamDimension* dim, float v) { return dim ? dim->Convert(v) : v; }
float Unconvert(ParamDimension* dim, float v) { return dim ? dim->Unconvert(v) : v; }

// Binds one rollup dialog to an IParamArray. Messages enter through Handle, which stores control
// changes with Store and writes values back to the controls with Show. The object owns its user
// procedure but not the parameter array, the interface or the panel.
class ParamMap : public IParamMap {
 public:
  ParamMap(const ParamUIDesc* desc, int count, IParamArray* pb, Interface* ip)
      : descs_(desc, desc + count), pb_(pb), ip_(ip) {}

  ~ParamMap() override {
    if (proc_) proc_->DeleteThis();
  }

  void Invalidate() override { UpdateUI(Now()); }

  void UpdateUI(TimeValue t) override {
    if (!dialog_) return;
    for (std::size_t i = 0; i < descs_.size(); ++i) Show(i, t);
  }

  void SetParamBlock(IParamArray* pb) override {
    // A null block is ignored because Show and Store use pb_ without checking it. The user
    // procedure is told of the new block before the controls are refreshed from it.
    if (!pb) return;
    pb_ = pb;
    if (proc_) proc_->SetThing(pb);
    Invalidate();
  }
  IParamArray* GetParamBlock() override { return pb_; }

  void SetUserDlgProc(ParamMapUserDlgProc* proc) override {
    // Setting the same procedure again must stop here, or the next line would delete the object
    // that is about to be kept.
    if (proc == proc_) return;
    if (proc_) proc_->DeleteThis();
    proc_ = proc;
    // The dialog got its own WM_INITDIALOG while the map was being created, before a user
    // procedure could be set, so the procedure is sent one here.
    if (proc_ && dialog_) proc_->DlgProc(Now(), this, dialog_, WM_INITDIALOG, 0, 0);
  }
  ParamMapUserDlgProc* GetUserDlgProc() override { return proc_; }

  HWND GetHWnd() override { return dialog_; }

  void SetPanel(RollupPanel* panel) { panel_ = panel; }
  RollupPanel* Panel() const { return panel_; }

  INT_PTR Handle(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const TimeValue t = Now();
    switch (msg) {
      case WM_INITDIALOG:
        // dialog_ is set first because SetUpControls and UpdateUI both look up their controls
        // through it.
        dialog_ = hWnd;
        SetUpControls();
        UpdateUI(t);
        break;
      case CC_SPINNER_CHANGE:
        SpinnerChanged(static_cast<int>(LOWORD(wParam)), t);
        break;
      case WM_CUSTEDIT_ENTER:
        EditEntered(static_cast<int>(wParam), t);
        break;
      case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) CheckBoxClicked(static_cast<int>(LOWORD(wParam)), t);
        break;
      default:
        break;
    }
    INT_PTR result = msg == WM_INITDIALOG ? TRUE : FALSE;
    // The user procedure runs after the map's own handling, so on a spinner change it already
    // finds the new value in the block. Its answer becomes the dialog's answer.
    if (proc_ && msg != WM_INITDIALOG) result = proc_->DlgProc(t, this, hWnd, msg, wParam, lParam);
    // Cleared only after the user procedure has seen WM_DESTROY; from then on UpdateUI does
    // nothing and DestroyCPParamMap leaves the panel alone.
    if (msg == WM_DESTROY) dialog_ = nullptr;
    return result;
  }

 private:
  TimeValue Now() const {
    Interface* ip = ip_ ? ip_ : GetCOREInterface();
    return ip->GetTime();
  }

  // Links each spinner to its edit field and gives it its limits and step.
  // A descriptor whose control is missing is dropped, so later messages and
  // refreshes never address it.
  void SetUpControls() {
    std::vector<ParamUIDesc> usable;
    for (const ParamUIDesc& d : descs_) {
      if (d.ctrlType == TYPE_SINGLECHECKBOX) {
        if (GetDlgItem(dialog_, d.idEdit)) {
          usable.push_back(d);
        } else {
          DebugPrint("Parameter map: check box %d of value %d is not in the dialog\n", d.idEdit, d.index);
        }
        continue;
      }
      // A descriptor of any other control type also gets a null spinner here and is dropped like
      // one whose control is missing.
      ISpinnerControl* spin = d.ctrlType == TYPE_SPINNER ? GetISpinner(GetDlgItem(dialog_, d.idSpin)) : nullptr;
      if (!spin) {
        DebugPrint("Parameter map: spinner %d of value %d is not in the dialog\n", d.idSpin, d.index);
        continue;
      }
      // The edit field is optional: without it the spinner still works, only with no text to show
      // or type.
      if (HWND edit = GetDlgItem(dialog_, d.idEdit)) spin->LinkToEdit(edit, d.spinType);
      if (d.spinType == EDITTYPE_INT) {
        spin->SetLimits(static_cast<int>(d.lowLim), static_cast<int>(d.highLim), FALSE);
      } else {
        // Limits are given in stored units and converted, since the spinner holds shown units.
        // Integer spinners skip the dimension here, in Show and in Store.
        spin->SetLimits(Convert(d.dim, d.lowLim), Convert(d.dim, d.highLim), FALSE);
      }
      // A negative scale is a marker for automatic steps, not a step size.
      if (d.scale < 0.0f) {
        spin->SetAutoScale(TRUE);
      } else {
        spin->SetScale(d.scale);
      }
      ReleaseISpinner(spin);
      usable.push_back(d);
    }
    descs_ = std::move(usable);
  }

  // Reads value |i| into its control.
  void Show(std::size_t i, TimeValue t) {
    const ParamUIDesc& d = descs_[i];
    Interval valid = FOREVER;
    if (d.ctrlType == TYPE_SINGLECHECKBOX) {
      int v = 0;
      // When the block cannot deliver the value, the control keeps what it showed before.
      if (pb_->GetIntValue(d.index, t, v, valid)) {
        CheckDlgButton(dialog_, d.idEdit, v ? BST_CHECKED : BST_UNCHECKED);
      }
      return;
    }
    ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog_, d.idSpin));
    if (!spin) return;
    if (d.spinType == EDITTYPE_INT) {
      int v = 0;
      if (pb_->GetIntValue(d.index, t, v, valid)) spin->SetValue(v, FALSE);
    } else {
      float v = 0.0f;
      // FALSE asks for no change notification, so a refresh does not come back as
      // CC_SPINNER_CHANGE and write the value again.
      if (pb_->GetFloatValue(d.index, t, v, valid)) spin->SetValue(Convert(d.dim, v), FALSE);
    }
    ReleaseISpinner(spin);
  }

  // Stores the value a spinner shows into the bound value.
  void Store(const ParamUIDesc& d, ISpinnerControl* spin, TimeValue t) {
    if (d.spinType == EDITTYPE_INT) {
      pb_->SetIntValue(d.index, t, spin->GetIVal());
    } else {
      pb_->SetFloatValue(d.index, t, Unconvert(d.dim, spin->GetFVal()));
    }
  }

  void SpinnerChanged(int id, TimeValue t) {
    for (const ParamUIDesc& d : descs_) {
      // The loop goes on after a match, so several descriptors sharing one spinner all store its
      // value.
      if (d.ctrlType != TYPE_SPINNER || d.idSpin != id) continue;
      if (ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog_, id))) {
        Store(d, spin, t);
        ReleaseISpinner(spin);
      }
    }
  }

  // A text confirmed in an edit field: the linked spinner takes it (within
  // its limits) and the value follows; a text that is no number puts the
  // value back into the field.
  void EditEntered(int id, TimeValue t) {
    for (std::size_t i = 0; i < descs_.size(); ++i) {
      const ParamUIDesc& d = descs_[i];
      if (d.ctrlType != TYPE_SPINNER || d.idEdit != id) continue;
      ICustEdit* edit = GetICustEdit(GetDlgItem(dialog_, id));
      ISpinnerControl* spin = GetISpinner(GetDlgItem(dialog_, d.idSpin));
      if (edit && spin) {
        BOOL valid = FALSE;
        if (d.spinType == EDITTYPE_INT) {
          const int v = edit->GetInt(&valid);
          if (valid) spin->SetValue(v, FALSE);
        } else {
          const float v = edit->GetFloat(&valid);
          // The typed number is already in shown units and goes in unconverted. Store then reads
          // the spinner rather than the text: with limits 0 to 100, a typed 150 is stored as 100.
          if (valid) spin->SetValue(v, FALSE);
        }
        if (valid) Store(d, spin, t);
      }
      if (edit) ReleaseICustEdit(edit);
      if (spin) ReleaseISpinner(spin);
      Show(i, t);
    }
  }

  void CheckBoxClicked(int id, TimeValue t) {
    for (const ParamUIDesc& d : descs_) {
      if (d.ctrlType != TYPE_SINGLECHECKBOX || d.idEdit != id) continue;
      pb_->SetIntValue(d.index, t, IsDlgButtonChecked(dialog_, id) == BST_CHECKED ? 1 : 0);
    }
  }

  std::vector<ParamUIDesc> descs_;
  IParamArray* pb_;
  Interface* ip_;
  ParamMapUserDlgProc* proc_ = nullptr;
  HWND dialog_ = nullptr;
  RollupPanel* panel_ = nullptr;
};

INT_PTR ParamMapDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The map's address travels as the creation parameter and is kept in the dialog, where later
  // messages find it.
  if (msg == WM_INITDIALOG) SetWindowLongPtr(hWnd, DWLP_USER, lParam);
  auto* map = reinterpret_cast<ParamMap*>(GetWindowLongPtr(hWnd, DWLP_USER));
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no map is attached
  // yet.
  if (!map) return FALSE;
  const INT_PTR result = map->Handle(hWnd, msg, wParam, lParam);
  // Detaches the map, so a message that follows WM_DESTROY cannot reach an object that may be
  // deleted by then.
  if (msg == WM_DESTROY) SetWindowLongPtr(hWnd, DWLP_USER, 0);
  return result;
}

}  // namespace

IParamMap* CreateCPParamMap(const ParamUIDesc* desc, int count, IParamArray* pb, Interface* ip,
                            HINSTANCE hInst, const char* dlgTemplate, const char* title, DWORD flags) {
  if (!pb || count < 0 || (count > 0 && !desc)) return nullptr;
  auto* map = new (std::nothrow) ParamMap(desc, count, pb, ip);
  if (!map) return nullptr;
  RollupPanel& panel = GetCommandPanel().Current();
  // The dialog is created inside this call, so the map handles WM_INITDIALOG before its panel is
  // set.
  if (!panel.AddRollupPage(hInst, dlgTemplate, ParamMapDlgProc, title, reinterpret_cast<LPARAM>(map),
                           flags)) {
    delete map;
    return nullptr;
  }
  map->SetPanel(&panel);
  return map;
}

void DestroyCPParamMap(IParamMap* map) {
  if (!map) return;
  auto* impl = static_cast<ParamMap*>(map);
  // The rollup goes before the map, because WM_DESTROY still runs through the map and its user
  // procedure. If the panel has already closed the rollup, the handle is null and only the map is
  // deleted.
  if (HWND dialog = impl->GetHWnd()) impl->Panel()->DeleteRollupPage(dialog);
  delete impl;
}
