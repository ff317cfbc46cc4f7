/*
 * Runs the rollup in which the user picks the content for a figure object. Messages enter through
 * a guarded dispatcher and end in one chain: filling the lists or changing the category selects an
 * entry, and selecting an entry copies its data to the module's shared selection and class values
 * and then shows its preview. The chain can loop back, since a preview that cannot be opened
 * rebuilds the catalogue and fills the lists again. The list controls themselves hold the current
 * positions, so these are read from the controls before the lists are emptied.
 */
#include "content_rollup.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ambrel_resource_ids.h"
#include "content_catalog.h"
#include "content_preview.h"
#include "content_selection.h"
#include "entry_guard.h"
#include "figure_module.h"
#include "figure_object.h"
#include "interface.h"
#include "ovl_format.h"
#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/msgbox.h"
#include "settings.h"

namespace {

// The owner of the rollup's message boxes: the main window of the editing
// interface, or of the core interface outside an edit.
HWND MainWindow() {
  Interface* ip = TheFigureModule().Rollups().editInterface;
  return (ip != nullptr ? ip : GetCOREInterface())->GetMainHWnd();
}

// With nothing selected, both the combo box and the list box answer -1, which is why callers test
// for a negative index.
int Selection(HWND dialog, int id, UINT message) {
  return static_cast<int>(SendDlgItemMessage(dialog, id, message, 0, 0));
}

}  // namespace

INT_PTR ContentRollupProc::DlgProc(TimeValue t, IParamMap* map, HWND hWnd, UINT msg, WPARAM wParam,
                                   LPARAM lParam) {
  (void)t;
  (void)map;
  (void)lParam;
  return GuardEntry("ContentRollupProc", static_cast<INT_PTR>(FALSE), [&] { return Message(hWnd, msg, wParam); });
}

INT_PTR ContentRollupProc::Message(HWND hWnd, UINT msg, WPARAM wParam) {
  FigureModule& module = TheFigureModule();
  switch (msg) {
    case WM_INITDIALOG:
      Fill(hWnd);
      return TRUE;
    case WM_DESTROY:
      if (object_ != nullptr) object_->DropPreviewImageList();
      return FALSE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == IDC_ABOUT && code == BN_CLICKED) {
        MessageBox(MainWindow(), module.String(IDS_ABOUT_NOTICE), module.String(IDS_AMBREL), MB_OK);
      } else if (id == IDC_UPDATE_CONTENT && code == BN_CLICKED) {
        // The rebuild comes first because Fill reads names and counts from the catalogue.
        if (ContentCatalog* catalog = module.Catalog()) catalog->Rebuild();
        Fill(hWnd);
      } else if (code == LBN_SELCHANGE && id == IDC_ENTRY_LIST) {
        // LBN_SELCHANGE and CBN_SELCHANGE have the same value, so only the control id tells the
        // two lists apart. The list box must be tested before the branch below, which takes this
        // code from any control.
        SelectEntry(hWnd, 1);
      } else if (code == CBN_SELCHANGE) {
        CategoryChanged(hWnd, 1);
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// The procedure must have been created with new, and nothing may touch it after this call.
void ContentRollupProc::DeleteThis() { delete this; }

void ContentRollupProc::Fill(HWND dialog) {
  FigureModule& module = TheFigureModule();
  ContentCatalog* catalog = module.Catalog();
  ContentSelection& selection = module.Selection();
  const int count = catalog != nullptr ? catalog->categoryCount() : 0;

  // Emptying the control loses its selection, so the position is read first. A freshly created
  // dialog gives -1 here and falls back to the category remembered by the module.
  const int notedCategory = Selection(dialog, IDC_CATEGORY_LIST, CB_GETCURSEL);
  SendDlgItemMessage(dialog, IDC_CATEGORY_LIST, CB_RESETCONTENT, 0, 0);
  for (int c = 0; c < count; ++c) {
    SendDlgItemMessage(dialog, IDC_CATEGORY_LIST, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(catalog->CategoryName(c)));
  }
  // The catalogue may have shrunk since the position was noted: with 3 categories left, a noted
  // index of 3 fails the test and the remembered category is tried instead.
  if (notedCategory >= 0 && notedCategory < count) {
    SendDlgItemMessage(dialog, IDC_CATEGORY_LIST, CB_SETCURSEL, static_cast<WPARAM>(notedCategory), 0);
    selection.categoryIndex = notedCategory;
  } else {
    // A remembered category that no longer exists leaves no selection.
    SendDlgItemMessage(dialog, IDC_CATEGORY_LIST, CB_SETCURSEL, static_cast<WPARAM>(selection.categoryIndex), 0);
  }

  const int category = Selection(dialog, IDC_CATEGORY_LIST, CB_GETCURSEL);
  const int notedEntry = Selection(dialog, IDC_ENTRY_LIST, LB_GETCURSEL);
  SendDlgItemMessage(dialog, IDC_ENTRY_LIST, LB_RESETCONTENT, 0, 0);
  if (count > 0) {
    const int entries = catalog->EntryCount(category);
    for (int e = 0; e < entries; ++e) {
      SendDlgItemMessage(dialog, IDC_ENTRY_LIST, LB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(catalog->EntryName(category, e)));
    }
  }
  // The position is kept by index, not by name, so after a rebuild it may stand for another entry.
  // An index past the end leaves nothing selected, and SelectEntry then returns at once.
  SendDlgItemMessage(dialog, IDC_ENTRY_LIST, LB_SETCURSEL, static_cast<WPARAM>(notedEntry >= 0 ? notedEntry : 0), 0);

  FigureRollupState& state = module.Rollups();
  if (state.applyOnFill) {
    // Cleared before the selection, because SelectEntry can come back into Fill through a failed
    // preview; that inner pass then only takes the entry over.
    state.applyOnFill = 0;
    SelectEntry(dialog, 1);
  } else {
    SelectEntry(dialog, 0);
  }
}

void ContentRollupProc::CategoryChanged(HWND dialog, int apply) {
  FigureModule& module = TheFigureModule();
  ContentCatalog* catalog = module.Catalog();
  const int category = Selection(dialog, IDC_CATEGORY_LIST, CB_GETCURSEL);
  if (category < 0) return;
  module.Selection().categoryIndex = category;
  SendDlgItemMessage(dialog, IDC_ENTRY_LIST, LB_RESETCONTENT, 0, 0);
  if (catalog != nullptr && category < catalog->categoryCount()) {
    const int entries = catalog->EntryCount(category);
    for (int e = 0; e < entries; ++e) {
      SendDlgItemMessage(dialog, IDC_ENTRY_LIST, LB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(catalog->EntryName(category, e)));
    }
  }
  SendDlgItemMessage(dialog, IDC_ENTRY_LIST, LB_SETCURSEL, 0, 0);
  // Setting the selection by message sends no LBN_SELCHANGE, so the entry has to be taken over by
  // a direct call.
  SelectEntry(dialog, apply);
}

void ContentRollupProc::SelectEntry(HWND dialog, int apply) {
  const int e = Selection(dialog, IDC_ENTRY_LIST, LB_GETCURSEL);
  if (e < 0) return;
  const int c = Selection(dialog, IDC_CATEGORY_LIST, CB_GETCURSEL);
  FigureModule& module = TheFigureModule();
  ContentCatalog* catalog = module.Catalog();
  if (catalog == nullptr) return;

  ContentSelection& selection = module.Selection();
  FigureClassValues& values = module.ClassValues();
  FigureRollupState& state = module.Rollups();
  const char* path = catalog->EntryPath(c, e);
  // The terminator is not counted, so a path of exactly kMaxRenderedPathLength characters is still
  // accepted.
  if (path != nullptr && std::strlen(path) > kMaxRenderedPathLength) {
    // The catalogue lists paths a little longer than a render can carry. A
    // cut path would name another file and a figure that cannot render
    // shows nothing, so the choice is refused here, where the user sees why,
    // and a press places nothing.
    state.choiceRefused = 1;
    std::string text;
    try {
      text = std::string(module.String(IDS_PATH_TOO_LONG)) + "\n" + path;
    } catch (const std::bad_alloc&) {
      text.clear();  // the message without the path
    }
    MessageBox(MainWindow(), text.empty() ? module.String(IDS_PATH_TOO_LONG) : text.c_str(),
               module.String(IDS_AMBREL), MB_OK);
    return;
  }
  state.choiceRefused = 0;
  SetSelectionPath(selection, path);
  SetSelectionObjectName(selection, catalog->EntryObjectName(c, e));
  selection.width = catalog->EntryWidth(c, e);
  selection.contentId1 = catalog->EntryContentId1(c, e);
  selection.contentId2 = catalog->EntryContentId2(c, e);
  selection.height = catalog->EntryHeight(c, e);
  // Brightness follows the entry even without apply; the random height range and the object's own
  // parameters change only in the block below.
  values.brightness = catalog->EntryBrightness(c, e);

  if (apply) {
    values.randomBetween = static_cast<float>(catalog->EntryRandomHeightMin(c, e));
    values.randomAnd = static_cast<float>(catalog->EntryRandomHeightMax(c, e));
    if (object_ != nullptr) {
      object_->ApplyContentParameters(static_cast<float>(catalog->EntryHeight(c, e)),
                                      static_cast<int>(catalog->EntryBrightness(c, e)));
    }
    if (IParamMap* randomize = state.randomizeMap) randomize->Invalidate();
  }

  selection.angleCount = catalog->EntryAngleCount(c, e);
  if (const char* path = catalog->EntryPath(c, e); object_ != nullptr && path != nullptr) {
    object_->LoadIconMesh(c, e, path);
  }
  // Comes last because it may refill the lists and run SelectEntry again for another entry, whose
  // values must not be overwritten by this call.
  ShowPreview(dialog, c, e, apply);
}

void ContentRollupProc::ShowPreview(HWND dialog, int c, int e, int apply) {
  // The object holds the list the control shows; without one nothing can.
  if (object_ == nullptr) return;
  FigureModule& module = TheFigureModule();
  FigureRollupState& state = module.Rollups();
  ContentCatalog* catalog = module.Catalog();
  const char* path = catalog != nullptr ? catalog->EntryPath(c, e) : nullptr;
  // Zero-filled: a block cut short by the end of the file, or one whose
  // offset lies outside the file, shows black where the file holds nothing.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kPreviewBlockSize]());
  if (block == nullptr) return;
  const PreviewRead read = path != nullptr ? ReadPreviewBlock(path, block.get()) : PreviewRead::kNoFile;
  if (read == PreviewRead::kNoFile) {
    MessageBox(MainWindow(), module.String(IDS_PREVIEW_OPEN_FAILED), module.String(IDS_AMBREL), MB_OK);
    // While the rollup is filled again after a failed preview, a file that
    // still cannot be opened is reported once more but starts no rebuild.
    if (state.refillingAfterFailedPreview || catalog == nullptr) return;
    block.reset();
    // The flag bounds the recursion: Fill selects an entry and so calls this method again, and a
    // second failure there returns after its message instead of rebuilding once more.
    state.refillingAfterFailedPreview = true;
    catalog->Rebuild();
    Fill(dialog);
    state.refillingAfterFailedPreview = false;
    // The inner Fill has already dealt with the preview of whichever entry is now selected, so
    // this call has nothing left to show.
    return;
  }

  HWND main = MainWindow();
  HDC dc = GetDC(main);
  // The colour depth of the screen decides how the pixels are packed and whether the question at
  // the end is asked.
  const int depth = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(main, dc);

  UserSettings& settings = module.Settings();
  // The setting has three states: 1 packs 5-5-5, 0 does not, and -1 means not yet known, which is
  // treated like 0 for this first picture.
  const bool pack555 = settings.fix16Bit == 1;
  HIMAGELIST list = BuildPreviewImageList(block.get(), depth, pack555, module.Instance(), IDB_LOGO);
  block.reset();
  if (list == nullptr) return;
  if (ICustImage* image = GetICustImage(GetDlgItem(dialog, IDC_PREVIEW))) {
    image->SetImage(list, 0, kPreviewWidth, kPreviewHeight);
    ReleaseICustImage(image);
  }
  // The control is given the new list before the object lets go of its previous one, so it is not
  // left showing a list that the object has dropped.
  object_->ReplacePreviewImageList(list);

  // Asked only after the picture is in the control, since the user has to judge what is on the
  // screen.
  if (depth == 16 && settings.fix16Bit == -1) {
    const int answer =
        MessageBox(main, module.String(IDS_VIDEO_QUESTION), module.String(IDS_VIDEO_CAPTION), MB_YESNO);
    if (answer == IDYES) {
      Write16BitFixSetting(settings, 0);
    } else {
      // Shown again, packed 5-5-5; the setting is known now, so nobody asks.
      Write16BitFixSetting(settings, 1);
      SelectEntry(dialog, apply);
    }
  }
}
