// Parameter maps: a rollup of the command panel whose controls are bound to
// values. Each ParamUIDesc binds one value of a parameter block (at the
// current time of the editing interface) or of any IParamArray (a plug-in's
// record of class-wide values) to a spinner with its edit field or to a
// single check box. A change a user makes through a control sets the bound
// value at once; a refresh reads every bound value back into its control.
#pragma once

#include "command_panel.h"
#include "iparamb.h"
#include "platform/controls.h"
#include "platform/types.h"

class Interface;
class IParamMap;

// Kinds of controls a descriptor binds.
enum ControlType {
  TYPE_SPINNER = 0,         // spinner with its edit field
  TYPE_SINGLECHECKBOX = 2,  // one check box: 0 or 1
};

// The value kind of a spinner: EDITTYPE_INT (integer), EDITTYPE_FLOAT, or
// EDITTYPE_UNIVERSE (a world-distance float) of platform/controls.h.
using EditSpinnerType = int;

// Step scale that lets the spinner choose its step from the value.
constexpr float SPIN_AUTOSCALE = -1.0f;

// One bound control.
class ParamUIDesc {
 public:
  // A spinner (|idSpin|) with its edit field (|idEdit|) for value |index|,
  // kept within [lowLim, highLim]; |scale| is the step per spinner click, or
  // SPIN_AUTOSCALE. The spinner shows dim->Convert(value).
  ParamUIDesc(int index, EditSpinnerType spinType, int idEdit, int idSpin, float lowLim, float highLim,
              float scale, ParamDimension* dim = defaultDim)
      : index(index), ctrlType(TYPE_SPINNER), spinType(spinType), idEdit(idEdit), idSpin(idSpin),
        lowLim(lowLim), highLim(highLim), scale(scale), dim(dim) {}
  // A single check box |id| for value |index| (checked: 1).
  ParamUIDesc(int index, ControlType type, int id)
      : index(index), ctrlType(type), idEdit(id) {}

  int index;             // the value's index in the block or array
  ControlType ctrlType;
  EditSpinnerType spinType = EDITTYPE_FLOAT;
  int idEdit;            // the edit field, or the check box
  int idSpin = 0;
  float lowLim = 0.0f;
  float highLim = 0.0f;
  float scale = SPIN_AUTOSCALE;
  ParamDimension* dim = nullptr;
};

// A procedure of the plug-in's own that sees every message of a parameter
// map's rollup after the map has handled it.
class ParamMapUserDlgProc {
 public:
  // 1. A message of the rollup dialog |hWnd| at time |t|. TRUE when handled
  //    (for WM_INITDIALOG: TRUE).
  virtual INT_PTR DlgProc(TimeValue t, IParamMap* map, HWND hWnd, UINT msg, WPARAM wParam,
                          LPARAM lParam) = 0;
  // 2. Frees the procedure; the map calls it when it no longer needs it.
  virtual void DeleteThis() = 0;
  // 3. The map now edits |target| (the new block or array).
  virtual void SetThing(void* target) { (void)target; }

 protected:
  virtual ~ParamMapUserDlgProc() = default;
};

class IParamMap {
 public:
  // Reads every bound value (at the editing interface's current time) into
  // its control now.
  virtual void Invalidate() = 0;
  // The same at time |t|.
  virtual void UpdateUI(TimeValue t) = 0;
  // Binds the controls to |pb| (a parameter block or another array) instead,
  // tells the user procedure (SetThing) and refreshes. Null is ignored.
  virtual void SetParamBlock(IParamArray* pb) = 0;
  virtual IParamArray* GetParamBlock() = 0;
  // Installs |proc| (the map owns it; the one before is freed with its
  // DeleteThis) and sends it WM_INITDIALOG, so a procedure installed after
  // the map was made still initialises the rollup. Null removes the
  // procedure.
  virtual void SetUserDlgProc(ParamMapUserDlgProc* proc) = 0;
  virtual ParamMapUserDlgProc* GetUserDlgProc() = 0;
  // The rollup's dialog window.
  virtual HWND GetHWnd() = 0;

 protected:
  virtual ~IParamMap() = default;
};

// Makes a parameter map: the rollup |title| from the dialog template
// |dlgTemplate| (MAKEINTRESOURCE(id)) of |hInst|, added to the command
// panel's current panel (closed with APPENDROLL_CLOSED in |flags|), its
// |count| descriptors (copied; |desc| may be null when count is 0) bound to
// |pb|, every control set up (limits, scale, linked edit field) and showing
// its value. |ip| gives the current time (the core interface when null).
// Null when the template is missing, |pb| is null or count < 0; a descriptor
// whose control the template lacks is skipped with a DebugPrint line.
IParamMap* CreateCPParamMap(const ParamUIDesc* desc, int count, IParamArray* pb, Interface* ip,
                            HINSTANCE hInst, const char* dlgTemplate, const char* title, DWORD flags);

// Removes the map's rollup (the user procedure gets WM_DESTROY), frees the
// user procedure with its DeleteThis and frees the map. Null is ignored.
void DestroyCPParamMap(IParamMap* map);
