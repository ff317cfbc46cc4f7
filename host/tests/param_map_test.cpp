// Parameter maps and the command panel, with rollup templates from a small
// resource module (tests/modules/param_map_test_module.res) and a small
// parameter block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_panel.h"
#include "interface.h"
#include "iparamm.h"
#include "platform/controls.h"
#include "platform/module.h"
#include "ref.h"

namespace {

// Holds a parameter block as its reference 0, as an object does.
class BlockHolder : public ReferenceMaker {
 public:
  // Filled through ReplaceReference, which ends in SetReference below, and released through
  // DeleteAllRefsFromMe. Don't assign it directly, or the reference system won't know of the link.
  IParamBlock* pblock = nullptr;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }

 protected:
  // The cast is unchecked, so reference 0 must be an IParamBlock. Any other index is ignored, just
  // as GetReference answers nullptr for it.
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) pblock = static_cast<IParamBlock*>(target);
  }
};

// A row's position is the index that kBlockDescs, Height and IntParam use. The last field is the
// id, which here equals the position. Reordering rows means changing all of those users.
ParamBlockDescID kParams[] = {
    {TYPE_FLOAT, nullptr, TRUE, 0},  // Height
    {TYPE_INT, nullptr, FALSE, 1},   // Cast Reflections
    {TYPE_INT, nullptr, TRUE, 2},    // Brightness
    {TYPE_INT, nullptr, FALSE, 3},   // Fix Jitter
};

// Each row ties a parameter index to control ids of template 103. A number takes two ids, the edit
// field and then its spinner (1006 and 1007 for index 0), and a check box takes one. The two
// floats are the limits that later tests read back or run into.
const ParamUIDesc kBlockDescs[] = {
    ParamUIDesc(0, EDITTYPE_UNIVERSE, 1006, 1007, 0.0f, 1.0e30f, SPIN_AUTOSCALE, defaultDim),
    ParamUIDesc(1, TYPE_SINGLECHECKBOX, 1012),
    ParamUIDesc(2, EDITTYPE_INT, 1003, 1004, 0.0f, 100.0f, SPIN_AUTOSCALE, defaultDim),
    ParamUIDesc(3, TYPE_SINGLECHECKBOX, 1028),
};

// A plug-in's record of class-wide values, reached by index.
class ClassValues : public IParamArray {
 public:
  int randomOn = 0;
  float between = 0.0f, andValue = 0.0f;
  // Setter calls in order, refused ones included, because each setter logs before it looks at the
  // index. The getters log nothing, so the list shows writes alone.
  std::vector<std::string> calls;

  // The time goes into the entry so that a test can prove which time the map passed: index 6 at
  // time 320 gives "int 6 @320".
  BOOL SetIntValue(int i, TimeValue t, int v) override {
    calls.push_back("int " + std::to_string(i) + " @" + std::to_string(t));
    if (i != 6) return FALSE;
    randomOn = v;
    return TRUE;
  }
  // Answers to 7 and 8 only, and its entry leaves out the time, for example "float 8".
  BOOL SetFloatValue(int i, TimeValue, float v) override {
    calls.push_back("float " + std::to_string(i));
    if (i == 7) between = v;
    else if (i == 8) andValue = v;
    else return FALSE;
    return TRUE;
  }
  // On FALSE, v keeps the caller's value. The interval is left alone too, so these values put no
  // limit on the caller's validity.
  BOOL GetIntValue(int i, TimeValue, int& v, Interval&) override {
    if (i != 6) return FALSE;
    v = randomOn;
    return TRUE;
  }
  BOOL GetFloatValue(int i, TimeValue, float& v, Interval&) override {
    if (i == 7) v = between;
    else if (i == 8) v = andValue;
    else return FALSE;
    return TRUE;
  }
};

// Indices start at 6 because ClassValues answers to 6, 7 and 8. The whole table is passed with a
// count of 4, so the map has to cope with the last row, whose index ClassValues refuses as well.
const ParamUIDesc kArrayDescs[] = {
    ParamUIDesc(6, TYPE_SINGLECHECKBOX, 1011),
    ParamUIDesc(7, EDITTYPE_UNIVERSE, 1013, 1014, 0.0f, 1.0e30f, SPIN_AUTOSCALE, defaultDim),
    ParamUIDesc(8, EDITTYPE_UNIVERSE, 1015, 1016, 0.0f, 1.0e30f, SPIN_AUTOSCALE, defaultDim),
    ParamUIDesc(9, TYPE_SINGLECHECKBOX, 1099),  // not in the template: skipped
};

// A user procedure that logs what it is told.
class LoggingProc : public ParamMapUserDlgProc {
 public:
  // The log is borrowed and must outlive this object, which still writes to it from DeleteThis.
  // The tests therefore declare the vector before the map and destroy the map before the vector
  // goes.
  explicit LoggingProc(std::vector<std::string>* log) : log_(log) {}
  // A window that differs from the map's own leaves "wrong window" in the log, which breaks the
  // exact comparisons in the tests. Only WM_INITDIALOG is answered with TRUE.
  INT_PTR DlgProc(TimeValue, IParamMap* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
    if (map->GetHWnd() != hWnd) log_->push_back("wrong window");
    if (msg == WM_INITDIALOG) {
      log_->push_back("init");
      return TRUE;
    }
    if (msg == WM_DESTROY) log_->push_back("destroy");
    if (msg == WM_COMMAND) log_->push_back("command " + std::to_string(LOWORD(wParam)));
    return FALSE;
  }
  // Logs first, because log_ is a member and can't be read after the delete. The object must come
  // from new.
  void DeleteThis() override {
    log_->push_back("deleted");
    delete this;
  }
  void SetThing(void*) override { log_->push_back("new target"); }

 private:
  std::vector<std::string>* log_;
};

// One module serves the whole suite, while each test gets two fresh blocks. A test must destroy
// every map and rollup it makes, since TearDown expects both panels to be empty.
class ParamMapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    module_ = OpenModule(PM_TEST_MODULE, &error);
    ASSERT_NE(module_, nullptr) << error;
  }
  static void TearDownTestSuite() { CloseModule(module_); }

  void SetUp() override {
    // Checked for each test, so that a module that failed to load stops the test here instead of
    // passing a null instance on to the map calls.
    ASSERT_NE(module_, nullptr);
    // The time and the panel mode are shared by all tests, and some tests change them (time 320,
    // Modify mode), so both start from known values here.
    GetCOREInterface()->SetTime(0);
    GetCommandPanel().SetMode(CommandPanelMode::Create);
    a_.ReplaceReference(0, CreateParameterBlock(kParams, 4, 2));
    b_.ReplaceReference(0, CreateParameterBlock(kParams, 4, 2));
    ASSERT_NE(a_.pblock, nullptr);
  }
  void TearDown() override {
    a_.DeleteAllRefsFromMe();
    b_.DeleteAllRefsFromMe();
    EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0) << "a test left a rollup open";
    EXPECT_EQ(GetCommandPanel().ModifyPanel().NumRollups(), 0);
  }

  // The limits in both descriptor tables start at 0, so -12345 can't be mistaken for a real value
  // when the control isn't a spinner. Each GetISpinner is paired with a release.
  static float SpinnerValue(HWND dialog, int id) {
    ISpinnerControl* s = GetISpinner(GetDlgItem(dialog, id));
    if (!s) return -12345.0f;
    const float v = s->GetFVal();
    ReleaseISpinner(s);
    return v;
  }
  static std::string EditText(HWND dialog, int id) {
    char text[64] = "";
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
  }
  // Reads parameter 0 at time 0. The initial -1 lies below the lower limit of 0, so a read that
  // writes nothing shows up as a wrong value.
  static float Height(IParamBlock* pb) {
    float v = -1.0f;
    Interval valid = FOREVER;
    pb->GetValue(0, 0, v, valid);
    return v;
  }
  static int IntParam(IParamBlock* pb, int i) {
    int v = -1;
    Interval valid = FOREVER;
    pb->GetValue(i, 0, v, valid);
    return v;
  }

  static HINSTANCE module_;
  BlockHolder a_, b_;
};

HINSTANCE ParamMapTest::module_ = nullptr;

// Order in the panel is order of creation, and APPENDROLL_CLOSED affects only the rollup it is
// passed for.
TEST_F(ParamMapTest, RollupsStandInThePanelInOrderWithTheirState) {
  ClassValues values;
  IParamMap* params = CreateCPParamMap(kBlockDescs, 4, a_.pblock, GetCOREInterface(), module_,
                                       MAKEINTRESOURCE(103), "Parameters", 0);
  IParamMap* randomize = CreateCPParamMap(kArrayDescs, 4, &values, GetCOREInterface(), module_,
                                          MAKEINTRESOURCE(139), "Randomize", APPENDROLL_CLOSED);
  ASSERT_NE(params, nullptr);
  ASSERT_NE(randomize, nullptr);
  RollupPanel& create = GetCommandPanel().CreatePanel();
  EXPECT_EQ(create.Titles(), (std::vector<std::string>{"Parameters", "Randomize"}));
  EXPECT_TRUE(create.IsRollupOpen(params->GetHWnd()));
  EXPECT_FALSE(create.IsRollupOpen(randomize->GetHWnd()));
  EXPECT_EQ(create.Rollup(1).templateId, 139u);
  EXPECT_EQ(GetParent(params->GetHWnd()), create.GetHWnd());
  EXPECT_EQ(GetCommandPanel().ModifyPanel().NumRollups(), 0);

  // The modification panel is its own list.
  GetCommandPanel().SetMode(CommandPanelMode::Modify);
  // The mode at creation time picks the panel. This map also passes no interface, which creation
  // accepts.
  IParamMap* modify = CreateCPParamMap(kBlockDescs, 4, a_.pblock, nullptr, module_, MAKEINTRESOURCE(103),
                                       "Parameters", 0);
  ASSERT_NE(modify, nullptr);
  EXPECT_EQ(GetCommandPanel().ModifyPanel().Titles(), std::vector<std::string>{"Parameters"});
  EXPECT_EQ(create.NumRollups(), 2);

  // The mode is still Modify from here on, yet the two destroys below must take their rollups out
  // of the creation panel, where they were made.
  DestroyCPParamMap(modify);
  // The handle is read first because the map can't be asked for it after DestroyCPParamMap.
  HWND gone = randomize->GetHWnd();
  DestroyCPParamMap(randomize);
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_EQ(create.Titles(), std::vector<std::string>{"Parameters"});
  EXPECT_TRUE(IsWindow(create.Rollup(0).dialog));
  DestroyCPParamMap(params);
}

TEST_F(ParamMapTest, MissingTemplateOrTargetMakesNoMap) {
  // One cause of failure per line: an unknown template, no target, and no descriptors despite a
  // count of 2. A null table with a count of 0 is accepted, as the empty-map test shows.
  EXPECT_EQ(CreateCPParamMap(kBlockDescs, 4, a_.pblock, nullptr, module_, MAKEINTRESOURCE(999), "X", 0), nullptr);
  EXPECT_EQ(CreateCPParamMap(kBlockDescs, 4, nullptr, nullptr, module_, MAKEINTRESOURCE(103), "X", 0), nullptr);
  EXPECT_EQ(CreateCPParamMap(nullptr, 2, a_.pblock, nullptr, module_, MAKEINTRESOURCE(103), "X", 0), nullptr);
  // A refused creation must not leave a half-made rollup in the panel.
  EXPECT_EQ(GetCommandPanel().CreatePanel().NumRollups(), 0);
  DestroyCPParamMap(nullptr);
}

TEST_F(ParamMapTest, ControlsAreSetUpAndShowTheBlocksValues) {
  // Set before the map exists, so the controls can show these values only if creation itself reads
  // the block. Parameter 3 stays unset and must show its default, unchecked.
  a_.pblock->SetValue(0, 0, 72.5f);
  a_.pblock->SetValue(1, 0, 1);
  a_.pblock->SetValue(2, 0, 55);
  IParamMap* map = CreateCPParamMap(kBlockDescs, 4, a_.pblock, GetCOREInterface(), module_,
                                    MAKEINTRESOURCE(103), "Parameters", 0);
  ASSERT_NE(map, nullptr);
  HWND dlg = map->GetHWnd();
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1007), 72.5f);
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1004), 55.0f);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1012), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1028), BST_UNCHECKED);
  // Looks for "72.5" inside the text rather than comparing it whole, so the test doesn't fix the
  // number of decimals.
  EXPECT_NE(EditText(dlg, 1006).find("72.5"), std::string::npos) << "the linked edit shows it";

  // This spinner is hidden in the template, as the next test relies on, but it must be set up like
  // the visible ones.
  ISpinnerControl* brightness = GetISpinner(GetDlgItem(dlg, 1004));
  ASSERT_NE(brightness, nullptr);
  EXPECT_FLOAT_EQ(brightness->GetLimitLow(), 0.0f);
  EXPECT_FLOAT_EQ(brightness->GetLimitHigh(), 100.0f);
  EXPECT_EQ(brightness->GetEditType(), EDITTYPE_INT);
  ReleaseISpinner(brightness);
  ISpinnerControl* height = GetISpinner(GetDlgItem(dlg, 1007));
  EXPECT_EQ(height->GetEditType(), EDITTYPE_UNIVERSE);
  EXPECT_FLOAT_EQ(height->GetLimitHigh(), 1.0e30f);
  ReleaseISpinner(height);
  DestroyCPParamMap(map);
}

TEST_F(ParamMapTest, AChangeThroughAControlSetsTheValueAtTheCurrentTime) {
  IParamMap* map = CreateCPParamMap(kBlockDescs, 4, a_.pblock, GetCOREInterface(), module_,
                                    MAKEINTRESOURCE(103), "Parameters", 0);
  ASSERT_NE(map, nullptr);
  HWND dlg = map->GetHWnd();
  std::string why;
  // A spinner change uses the number in the second field; an edit field change, as below, uses the
  // text in the third.
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1007, 30.0, ""}, &why)) << why;
  EXPECT_FLOAT_EQ(Height(a_.pblock), 30.0f);
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1006, 0, "41.25"}, &why)) << why;
  EXPECT_FLOAT_EQ(Height(a_.pblock), 41.25f);
  // The lower limit for Height is 0, so a typed -8 is stored as 0 and the change still counts as
  // made.
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1006, 0, "-8"}, &why)) << why;
  EXPECT_FLOAT_EQ(Height(a_.pblock), 0.0f) << "kept inside the limits";
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1028, 1, ""}, &why)) << why;
  EXPECT_EQ(IntParam(a_.pblock, 3), 1);
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1028, 0, ""}, &why)) << why;
  EXPECT_EQ(IntParam(a_.pblock, 3), 0);
  EXPECT_FALSE(ApplyUserChange(dlg, ControlChange{1004, 80, ""})) << "hidden controls are out of reach";
  EXPECT_EQ(IntParam(a_.pblock, 2), 0);
  DestroyCPParamMap(map);
}

TEST_F(ParamMapTest, RefreshAndRetargetShowAnotherBlocksValues) {
  std::vector<std::string> log;
  IParamMap* map = CreateCPParamMap(kBlockDescs, 4, a_.pblock, GetCOREInterface(), module_,
                                    MAKEINTRESOURCE(103), "Parameters", 0);
  ASSERT_NE(map, nullptr);
  HWND dlg = map->GetHWnd();
  // The map takes over the procedure and frees it through DeleteThis. The dialog is already open,
  // so the map has to send WM_INITDIALOG specially.
  map->SetUserDlgProc(new LoggingProc(&log));
  EXPECT_EQ(log, std::vector<std::string>{"init"}) << "a procedure installed late still initialises";

  a_.pblock->SetValue(0, 0, 12.0f);
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1007), 0.0f) << "nothing shown before a refresh";
  map->Invalidate();
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1007), 12.0f);

  b_.pblock->SetValue(0, 0, 64.0f);
  b_.pblock->SetValue(1, 0, 1);
  // Retargeting refreshes the controls by itself: 64 shows without a call to Invalidate.
  map->SetParamBlock(b_.pblock);
  EXPECT_EQ(map->GetParamBlock(), b_.pblock);
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1007), 64.0f);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1012), BST_CHECKED);
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1007, 5.0, ""}));
  EXPECT_FLOAT_EQ(Height(b_.pblock), 5.0f);
  EXPECT_FLOAT_EQ(Height(a_.pblock), 12.0f) << "the old block is no longer edited";
  // SetThing is still the last entry although a spinner moved in between, because LoggingProc
  // records no spinner messages.
  EXPECT_EQ(log.back(), "new target");

  // A replacement procedure frees the one before; destroying the map tells
  // the last one of the dialog's end and frees it.
  std::vector<std::string> second;
  map->SetUserDlgProc(new LoggingProc(&second));
  EXPECT_EQ(log.back(), "deleted");
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1012, 0, ""}));
  EXPECT_EQ(IntParam(b_.pblock, 1), 0);
  DestroyCPParamMap(map);
  EXPECT_EQ(second, (std::vector<std::string>{"init", "command 1012", "destroy", "deleted"}));
}

// The exact list of two calls also shows that opening the rollup writes nothing back to the array.
TEST_F(ParamMapTest, ArrayBoundRollupCallsTheArraysSetters) {
  ClassValues values;
  values.between = 60.0f;
  values.andValue = 80.0f;
  std::vector<std::string> log;
  IParamMap* map = CreateCPParamMap(kArrayDescs, 4, &values, GetCOREInterface(), module_,
                                    MAKEINTRESOURCE(139), "Randomize", APPENDROLL_CLOSED);
  ASSERT_NE(map, nullptr);
  map->SetUserDlgProc(new LoggingProc(&log));
  HWND dlg = map->GetHWnd();
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1014), 60.0f);
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1016), 80.0f);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1011), BST_UNCHECKED);

  // Any time other than 0 will do; it must come back in the setter's entry.
  GetCOREInterface()->SetTime(320);
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1011, 1, ""}));
  EXPECT_EQ(values.randomOn, 1);
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1016, 95.5, ""}));
  EXPECT_FLOAT_EQ(values.andValue, 95.5f);
  EXPECT_EQ(values.calls, (std::vector<std::string>{"int 6 @320", "float 8"}));

  // A button the map does not bind reaches only the user procedure.
  ASSERT_TRUE(ApplyUserChange(dlg, ControlChange{1023, 0, ""}));
  EXPECT_EQ(values.calls.size(), 2u);
  EXPECT_EQ(log.back(), "command 1023");

  values.between = 61.0f;
  map->Invalidate();
  EXPECT_FLOAT_EQ(SpinnerValue(dlg, 1014), 61.0f);
  DestroyCPParamMap(map);
}

TEST_F(ParamMapTest, AnEmptyMapIsARollupForItsUserProcedure) {
  ClassValues values;
  std::vector<std::string> log;
  // With no descriptors nothing is bound, so control 1011, which index 6 owns in kArrayDescs,
  // reaches the user procedure alone.
  IParamMap* map = CreateCPParamMap(nullptr, 0, &values, nullptr, module_, MAKEINTRESOURCE(139),
                                    "Content Type", 0);
  ASSERT_NE(map, nullptr);
  map->SetUserDlgProc(new LoggingProc(&log));
  ASSERT_TRUE(ApplyUserChange(map->GetHWnd(), ControlChange{1011, 1, ""}));
  EXPECT_EQ(values.randomOn, 0) << "no descriptor binds it";
  EXPECT_EQ(log, (std::vector<std::string>{"init", "command 1011"}));
  DestroyCPParamMap(map);
  EXPECT_EQ(log.back(), "deleted");
}

// A rollup a plug-in adds with a dialog procedure of its own.
std::vector<UINT> gRollupMessages;
// Records only the first and last message of a rollup's life, so other traffic can't upset the
// exact list at the end of the test. The 77 must match the parameter passed to AddRollupPage.
INT_PTR RecordingRollupProc(HWND, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    EXPECT_EQ(lParam, 77);
  }
  if (msg == WM_INITDIALOG || msg == WM_DESTROY) gRollupMessages.push_back(msg);
  return msg == WM_INITDIALOG;
}

TEST_F(ParamMapTest, PanelRollupsOpenCloseAndLeave) {
  // The list is global, so entries from an earlier run in the same process have to go first.
  gRollupMessages.clear();
  RollupPanel& panel = GetCommandPanel().CreatePanel();
  // Template 998 doesn't exist. The final message list has just two WM_INITDIALOG entries, so this
  // attempt must not reach the procedure.
  EXPECT_EQ(panel.AddRollupPage(module_, MAKEINTRESOURCE(998), RecordingRollupProc, "None", 77), nullptr);
  HWND first = panel.AddRollupPage(module_, MAKEINTRESOURCE(103), RecordingRollupProc, "First", 77);
  HWND second =
      panel.AddRollupPage(module_, MAKEINTRESOURCE(139), RecordingRollupProc, "Second", 77, APPENDROLL_CLOSED);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // FindRollup takes a title or a window and answers the position from 0, or -1 when there is
  // none.
  EXPECT_EQ(panel.FindRollup("Second"), 1);
  EXPECT_EQ(panel.FindRollup(first), 0);
  EXPECT_EQ(panel.FindRollup("Third"), -1);

  EXPECT_FALSE(panel.IsRollupOpen(second));
  panel.SetRollupOpen(second, true);
  panel.SetRollupOpen(first, false);
  EXPECT_TRUE(panel.IsRollupOpen(second));
  EXPECT_FALSE(panel.IsRollupOpen(first));

  panel.DeleteRollupPage(first);
  panel.DeleteRollupPage(first);  // no longer a rollup: ignored
  EXPECT_EQ(panel.Titles(), std::vector<std::string>{"Second"});
  panel.DeleteRollupPage(second);
  // Two WM_DESTROY entries for three delete calls: the repeated delete of the first rollup sent
  // nothing.
  EXPECT_EQ(gRollupMessages, (std::vector<UINT>{WM_INITDIALOG, WM_INITDIALOG, WM_DESTROY, WM_DESTROY}));
}

}  // namespace
