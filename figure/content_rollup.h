// The "Content Type" rollup (dialog 101) while a figure object is being
// created: the catalogue's categories in the drop-down 1015, the entries of
// the chosen one in the list box 1016, the preview of the chosen entry in the
// image control 1018, and the buttons "Update Content" (1027) and "About"
// (1023). Choosing an entry copies it into the ContentSelection; a choice the
// user made also applies its Height, Brightness and random height range to
// the object being created.
//
// The object's parameter editing opens the rollup and installs a new
// ContentRollupProc for every object whose editing starts; the rollup keeps
// no state of its own besides its two lists (the category last chosen,
// applyOnFill and the selection are the module's, figure_module.h).
//
// Host user-interface thread only, inside the rollup's message dispatch.
#pragma once

#include "iparamm.h"

class FigureObject;

class ContentRollupProc : public ParamMapUserDlgProc {
 public:
  // |object| is the figure object being created; not owned.
  explicit ContentRollupProc(FigureObject* object) : object_(object) {}

  // The rollup's messages:
  //   WM_INITDIALOG                    Fill; TRUE
  //   WM_DESTROY                       the object's preview image list is freed
  //   About clicked                    the About notice in a message box
  //   Update Content clicked           the catalogue is rebuilt, then Fill
  //   selection change of the list     SelectEntry, applied
  //   selection change of another      CategoryChanged, applied
  //   control (the drop-down)
  // FALSE for every message but WM_INITDIALOG, and for a message whose
  // handling failed.
  INT_PTR DlgProc(TimeValue t, IParamMap* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
  // Frees this procedure (not the object).
  void DeleteThis() override;
  // The map's new target is not this procedure's business.
  void SetThing(void* target) override { (void)target; }

  // Refills both lists from the catalogue, keeping the positions they had
  // (by index), and selects an entry: applied when applyOnFill was set (which
  // it clears), else only taken over.
  void Fill(HWND dialog);
  // Lists the entries of the category now chosen in the drop-down (which
  // becomes the selection's categoryIndex) and selects its first entry.
  void CategoryChanged(HWND dialog, int apply);
  // Takes over the entry chosen in the list box: the ContentSelection, the
  // class-wide Brightness, with |apply| also the class-wide random height
  // range and the object's Height and Brightness at time 0; then the entry's
  // icon mesh and its preview. Nothing happens without a selection. An entry
  // whose path is longer than the selection holds is refused: a message box
  // names its file, the selection's path is emptied, nothing else is taken
  // over and the rollup state's choiceRefused stays set until an entry is
  // taken, so that the creation handler places nothing.
  void SelectEntry(HWND dialog, int apply);

  FigureObject* Object() const { return object_; }

 private:
  // The body of DlgProc.
  INT_PTR Message(HWND hWnd, UINT msg, WPARAM wParam);
  // Shows the preview of entry (c, e) in the image control. A file that
  // cannot be opened is reported, the catalogue rebuilt and the rollup
  // filled again. On a 16-bit screen whose packing is not yet known the user
  // is asked once whether the picture looks right.
  void ShowPreview(HWND dialog, int c, int e, int apply);

  FigureObject* object_;
};
