// The headless window system with the responder: dialogs built from the test
// module's templates, the messages their procedures get, the answers the
// responder gives and logs; modeless rollups; the custom controls, image
// lists, bitmaps and the screen's colour depth.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/module.h"
#include "platform/msgbox.h"
#include "platform/responder.h"
#include "platform/window.h"

namespace {

// One message as a dialog procedure saw it.
struct Seen {
  // Raw values as received. Handles in them are only compared once the dialog has closed, since
  // the windows are gone by then.
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// What the test procedures share with the tests (a dialog procedure is a
// plain function).
struct ProcState {
  // TestProc appends before it runs any hook, so inside onInit the last entry is the WM_INITDIALOG
  // being handled.
  std::vector<Seen> seen;
  // Set to false for a procedure that ignores its buttons or closes the dialog in its own way.
  bool endOnButtons = true;
  bool linkedPair = true;  // mirror trackbars 1003/1004 as positions q and 101 - q
  // 1 between the first and second scroll notification of the linked pair, otherwise 0.
  int guard = 0;
  std::function<void(HWND)> onInit;
  std::function<void(HWND, WPARAM, LPARAM)> onCommand;
};
// Points at the running test's state from SetUp to TearDown. Both dialog procedures use it
// unchecked, so no dialog may outlive the fixture.
ProcState* gState = nullptr;

INT_PTR TestProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  gState->seen.push_back(Seen{message, wparam, lparam});
  switch (message) {
    case WM_INITDIALOG:
      if (gState->onInit) gState->onInit(dialog);
      return TRUE;
    case WM_HSCROLL: {
      // The linked pair as the reader's settings dialog has it: a guard
      // swallows every second notification.
      HWND sender = reinterpret_cast<HWND>(lparam);
      int id = GetDlgCtrlID(sender);
      if (gState->linkedPair && (id == 1003 || id == 1004)) {
        if (gState->guard) {
          gState->guard = 0;
          return TRUE;
        }
        // Moving one trackbar to 30 puts the other at 101 - 30 = 71. The label always takes the
        // position of 1003, whichever of the two was moved. The guard stays set until the next
        // notification of the pair arrives.
        gState->guard = 1;
        int other = id == 1003 ? 1004 : 1003;
        int pos = static_cast<int>(SendMessage(sender, TBM_GETPOS, 0, 0));
        SendDlgItemMessage(dialog, other, TBM_SETPOS, TRUE, 101 - pos);
        SetDlgItemInt(dialog, 1007, static_cast<UINT>(SendDlgItemMessage(dialog, 1003, TBM_GETPOS, 0, 0)), FALSE);
      }
      return TRUE;
    }
    case WM_COMMAND:
      // The hook runs before EndDialog, so tests can read the controls in their final state while
      // the dialog is still open.
      if (gState->onCommand) gState->onCommand(dialog, wparam, lparam);
      if (gState->endOnButtons && LOWORD(wparam) == IDOK) EndDialog(dialog, 1);
      if (gState->endOnButtons && LOWORD(wparam) == IDCANCEL) EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Answers, log and screen settings are shared by the whole process, so SetUp clears the first two
// and TearDown puts the rest back. Tests queue answers, call Show and then read state_ and the
// log.
class DialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = OpenModule(std::string(OVL_PLATFORM_TEST_MODULE_DIR) + "/platform_test_module.dlo");
  }
  static void TearDownTestSuite() { CloseModule(module_); }

  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    gState = &state_;
    ClearResponderAnswers();
    ClearResponderLog();
    owner_ = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // The centring test computes its expected position from this place and size.
    MoveWindow(owner_, 100, 50, 800, 600, TRUE);
  }
  void TearDown() override {
    // Destroying the owner also destroys rollups still open under it, and their procedure writes
    // WM_DESTROY through gState. The pointer must therefore be cleared after this call, not
    // before.
    DestroyHandlerWindow(owner_);
    gState = nullptr;
    ClearResponderAnswers();
    SetScreenBitsPerPixel(32);
    SetScreen16BitPacking(Screen16BitPacking::Rgb565);
  }

  // Runs the dialog to its end without a user: the responder applies the next queued answer or the
  // default, and the value given to EndDialog comes back.
  INT_PTR Show(LPARAM param = 0) {
    return DialogBoxParam(module_, MAKEINTRESOURCE(102), owner_, TestProc, param);
  }

  // Returns void because ASSERT_TRUE needs it. A text that doesn't parse fails the test but queues
  // nothing.
  static void Queue(const std::string& text) {
    ResponderAnswer answer;
    std::string error;
    ASSERT_TRUE(ParseResponderAnswer(text, &answer, &error)) << error;
    QueueResponderAnswer(answer);
  }

  std::vector<Seen> SeenOf(UINT message) const {
    std::vector<Seen> out;
    for (const Seen& s : state_.seen) {
      if (s.message == message) out.push_back(s);
    }
    return out;
  }

  // The ranges come before the positions because a position is kept inside the range in force when
  // it is set. 75 and 26 add up to 101, the sum that TestProc keeps for the pair.
  static void InitLikeTheSettingsDialog(HWND dialog) {
    CenterWindow(dialog, GetParent(dialog));
    InitCommonControls();
    for (int id : {1003, 1004}) {
      SendDlgItemMessage(dialog, id, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
      SendDlgItemMessage(dialog, id, TBM_SETPAGESIZE, 0, 5);
      SendDlgItemMessage(dialog, id, TBM_SETTICFREQ, 5, 0);
    }
    SendDlgItemMessage(dialog, 1003, TBM_SETPOS, TRUE, 75);
    SendDlgItemMessage(dialog, 1004, TBM_SETPOS, TRUE, 26);
    SetDlgItemInt(dialog, 1007, 75, FALSE);
  }

  static HINSTANCE module_;
  ProcState state_;
  HWND owner_ = nullptr;
};

HINSTANCE DialogTest::module_ = nullptr;

TEST_F(DialogTest, ControlsOfTheTemplateExistWithIdsRangesAndTexts) {
  struct Kind {
    int id;
    ControlKind kind;
    const char* text;
  };
  const Kind kKinds[] = {
      {1, ControlKind::DefPushButton, "OK"},      {2, ControlKind::PushButton, "Cancel"},
      {1003, ControlKind::Trackbar, ""},          {1004, ControlKind::Trackbar, ""},
      {1012, ControlKind::CheckBox, "Cast Reflections"}, {1015, ControlKind::ComboBox, ""},
      {1016, ControlKind::ListBox, ""},           {1010, ControlKind::CustEdit, ""},
      {1011, ControlKind::Spinner, ""},           {1018, ControlKind::CustImage, ""},
      {1023, ControlKind::PushButton, "About"},
  };
  LPARAM gotParam = 0;
  int initsBefore = CommonControlsInitCount();
  // The checks run inside the hook because the controls exist only while the dialog is open. Show
  // returns after everything has been destroyed.
  state_.onInit = [&](HWND d) {
    gotParam = state_.seen.back().lparam;
    InitLikeTheSettingsDialog(d);
    for (const Kind& k : kKinds) {
      SCOPED_TRACE(k.id);
      HWND c = GetDlgItem(d, k.id);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(GetDlgCtrlID(c), k.id);
      EXPECT_EQ(GetControlKind(c), k.kind);
      char text[64];
      GetDlgItemText(d, k.id, text, sizeof text);
      EXPECT_STREQ(text, k.text);
      EXPECT_EQ(GetParent(c), d);
    }
    HWND quality = GetDlgItem(d, 1003);
    EXPECT_EQ(SendMessage(quality, TBM_GETRANGEMIN, 0, 0), 1);
    EXPECT_EQ(SendMessage(quality, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(SendMessage(quality, TBM_GETPAGESIZE, 0, 0), 5);
    EXPECT_EQ(GetTrackbarTicFrequency(quality), 5);
    EXPECT_EQ(SendMessage(quality, TBM_GETNUMTICS, 0, 0), 21);  // 1, 6, ..., 96 and 100
    EXPECT_EQ(SendMessage(quality, TBM_GETPOS, 0, 0), 75);
    SendMessage(quality, TBM_SETPOS, TRUE, 500);
    EXPECT_EQ(SendMessage(quality, TBM_GETPOS, 0, 0), 100) << "positions stay inside the range";
    SendMessage(quality, TBM_SETPOS, TRUE, 75);
    // The hidden, disabled edit field exists but is neither visible nor enabled.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 1013)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1013)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(d, 1010)));
    // Centred on the owner: 201 x 159 units are 301 x 258 pixels.
    RECT r;
    ASSERT_TRUE(GetWindowRect(d, &r));
    // Horizontally a dialog unit is 6/4 of a pixel here: 201 * 6 / 4 is 301.5, cut to 301.
    EXPECT_EQ(r.right - r.left, 301);
    EXPECT_EQ(r.bottom - r.top, 258);
    // (800 - 301) / 2 is 249 in whole numbers, so the left edge is at 349. The top edge is at 50 +
    // 171 = 221.
    EXPECT_EQ(r.left, 100 + (800 - 301) / 2);
    EXPECT_EQ(r.top, 50 + (600 - 258) / 2);
    RECT ok;
    ASSERT_TRUE(GetWindowRect(GetDlgItem(d, IDOK), &ok));
    // 37 * 6 / 4 gives 55. The OK button was laid out before the dialog was centred, so this fails
    // if the controls don't move along.
    EXPECT_EQ(ok.left - r.left, 37 * 6 / 4) << "controls move with their dialog";
  };
  EXPECT_EQ(Show(0x5EED), 1);
  EXPECT_EQ(gotParam, 0x5EED);
  // The count runs for the whole process, so only the difference means anything.
  EXPECT_EQ(CommonControlsInitCount(), initsBefore + 1);
  ASSERT_FALSE(SeenOf(WM_INITDIALOG).empty());
  EXPECT_EQ(state_.seen.front().message, WM_INITDIALOG);
  EXPECT_EQ(state_.seen.back().message, WM_DESTROY);
}

TEST_F(DialogTest, ScriptedTrackbarMoveReachesTheProcedureAsScrollMessages) {
  HWND trackbar = nullptr;
  int fileSize = 0, label = 0;
  state_.onInit = [&](HWND d) {
    InitLikeTheSettingsDialog(d);
    trackbar = GetDlgItem(d, 1003);
  };
  // Reads the pair when OK is pressed, that is after the scripted move and before TestProc ends
  // the dialog.
  state_.onCommand = [&](HWND d, WPARAM wparam, LPARAM) {
    if (LOWORD(wparam) != IDOK) return;
    fileSize = static_cast<int>(SendDlgItemMessage(d, 1004, TBM_GETPOS, 0, 0));
    label = static_cast<int>(GetDlgItemInt(d, 1007, nullptr, FALSE));
  };
  Queue("set 1003=30; OK");
  EXPECT_EQ(Show(), 1);
  std::vector<Seen> scrolls = SeenOf(WM_HSCROLL);
  // One scripted move arrives as two notifications, as from a real drag: the position, then the
  // end of tracking. TestProc's guard depends on that pairing.
  ASSERT_EQ(scrolls.size(), 2u);
  EXPECT_EQ(LOWORD(scrolls[0].wparam), TB_THUMBPOSITION);
  // The thumb message carries the new position in its high word.
  EXPECT_EQ(HIWORD(scrolls[0].wparam), 30);
  EXPECT_EQ(scrolls[0].lparam, reinterpret_cast<LPARAM>(trackbar));
  EXPECT_EQ(LOWORD(scrolls[1].wparam), TB_ENDTRACK);
  EXPECT_EQ(scrolls[1].lparam, reinterpret_cast<LPARAM>(trackbar));
  // The pair's guard, set by the first notification, is cleared by the
  // second, so the mirror moved exactly once.
  EXPECT_EQ(fileSize, 71);
  EXPECT_EQ(label, 30);
  EXPECT_EQ(state_.guard, 0);

  const ResponderRecord& r = GetResponderLog().back();
  EXPECT_EQ(r.kind, ResponderRecord::Kind::Dialog);
  EXPECT_EQ(r.caption, "Test Control");
  EXPECT_TRUE(r.scripted);
  EXPECT_EQ(r.actions, std::vector<std::string>{"set 1003 = 30"});
  EXPECT_EQ(r.button, IDOK);
  EXPECT_EQ(r.result, 1);
  // The label still reads 75 here although the move set it to 30, so the log keeps the text from
  // before the scripted changes.
  EXPECT_NE(r.text.find("OK | Cancel |  Image Control  | Quality: | 75"), std::string::npos) << r.text;
}

TEST_F(DialogTest, OkAndCancelEndTheDialogWithOneAndZero) {
  struct Case {
    const char* answer;  // nullptr: nothing scripted
    INT_PTR result;
    int button;
  };
  // Button names match in any case, and without a script the default button, OK, is pressed.
  const Case kCases[] = {{nullptr, 1, IDOK}, {"OK", 1, IDOK}, {"Cancel", 0, IDCANCEL}, {"cancel", 0, IDCANCEL}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.answer != nullptr ? c.answer : "(default)");
    ClearResponderLog();
    // state_ lasts for the whole test, so entries from the previous case have to go before the
    // next Show.
    state_.seen.clear();
    if (c.answer != nullptr) Queue(c.answer);
    EXPECT_EQ(Show(), c.result);
    ASSERT_EQ(GetResponderLog().size(), 1u);
    EXPECT_EQ(GetResponderLog()[0].button, c.button);
    EXPECT_EQ(GetResponderLog()[0].scripted, c.answer != nullptr);
    std::vector<Seen> commands = SeenOf(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wparam), c.button);
    EXPECT_EQ(HIWORD(commands[0].wparam), BN_CLICKED);
    EXPECT_NE(commands[0].lparam, 0) << "the button's window is the sender";
  }
  EXPECT_EQ(PendingResponderAnswers(), 0u);
}

TEST_F(DialogTest, DialogsThatDoNotEndAndMissingTemplates) {
  // The procedure ignores the buttons: the dialog ends with the default and
  // the log says so, instead of hanging.
  state_.endOnButtons = false;
  Queue("Cancel");
  // The result is the default IDOK although Cancel was scripted, because the procedure never ended
  // the dialog itself.
  EXPECT_EQ(Show(), IDOK);
  ASSERT_EQ(GetResponderLog().size(), 1u);
  ASSERT_EQ(GetResponderLog()[0].notes.size(), 1u);
  EXPECT_NE(GetResponderLog()[0].notes[0].find("did not end the dialog"), std::string::npos);

  // Ended while opening: no change is made and no button pressed.
  state_.endOnButtons = true;
  state_.seen.clear();
  state_.onInit = [](HWND d) { EndDialog(d, 7); };
  // The answer would move a trackbar and press Cancel. Neither may happen, since the dialog is
  // over before the responder gets its turn.
  Queue("set 1003=30; Cancel");
  EXPECT_EQ(Show(), 7);
  EXPECT_TRUE(SeenOf(WM_HSCROLL).empty());
  EXPECT_TRUE(SeenOf(WM_COMMAND).empty());
  EXPECT_EQ(SeenOf(WM_DESTROY).size(), 1u);

  // A procedure that destroys its own dialog.
  state_.onInit = nullptr;
  state_.onCommand = [](HWND d, WPARAM, LPARAM) { DestroyWindow(d); };
  // Keeps TestProc from calling EndDialog on the window that the hook has just destroyed.
  state_.endOnButtons = false;
  EXPECT_EQ(Show(), 0);

  ClearResponderLog();
  // A dialog that can't be created answers -1, whether the template or the module is lacking, and
  // leaves no record because nothing was shown.
  EXPECT_EQ(DialogBoxParam(module_, 999u, owner_, TestProc, 0), -1);
  EXPECT_EQ(DialogBoxParam(nullptr, 102u, owner_, TestProc, 0), -1);
  EXPECT_TRUE(GetResponderLog().empty());
}

TEST_F(DialogTest, UserChangesSendTheNotificationsOfTheRealControls) {
  // Collects what the controls hold at the moment OK is pressed; the handles are useless once Show
  // has returned.
  std::vector<std::string> checks;
  state_.onInit = [](HWND d) {
    for (const char* s : {"People", "Trees", "Cars"}) SendDlgItemMessage(d, 1015, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    for (const char* s : {"Anna", "Bert"}) SendDlgItemMessage(d, 1016, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessage(d, 1015, CB_SETCURSEL, 0, 0);
    ISpinnerControl* spin = GetISpinner(GetDlgItem(d, 1011));
    spin->LinkToEdit(GetDlgItem(d, 1010), EDITTYPE_FLOAT);
    spin->SetLimits(0.0f, 100.0f, TRUE);
    // FALSE asks for no notification. One sent here would turn up in the exact list of spinner
    // messages further down.
    spin->SetValue(1.5f, FALSE);
    ReleaseISpinner(spin);
  };
  state_.onCommand = [&](HWND d, WPARAM wparam, LPARAM) {
    if (LOWORD(wparam) != IDOK) return;
    char text[32];
    checks.push_back("check " + std::to_string(IsDlgButtonChecked(d, 1012)));
    checks.push_back("combo " + std::to_string(SendDlgItemMessage(d, 1015, CB_GETCURSEL, 0, 0)));
    GetDlgItemText(d, 1015, text, sizeof text);
    checks.push_back(std::string("combo text ") + text);
    checks.push_back("list " + std::to_string(SendDlgItemMessage(d, 1016, LB_GETCURSEL, 0, 0)));
    GetDlgItemText(d, 1010, text, sizeof text);
    checks.push_back(std::string("edit ") + text);
  };
  // Nine changes, of which six work and three become notes: item 5 of a two-item list, the hidden
  // field 1013, and the unknown control 4242. The spinner is pushed to its limit by 250 and then
  // takes the 12.25 typed into its edit field.
  Queue("set 1012=1; set 1012=1; set 1015=\"Cars\"; set 1016=1; set 1016=5; set 1013=\"7\"; set 1011=250; "
        "set 1010=\"12.25\"; set 4242=1; OK");
  EXPECT_EQ(Show(), 1);
  // "Cars" was added third, so its index is 2. The list keeps item 1 because the request for item
  // 5 was refused.
  EXPECT_EQ(checks, (std::vector<std::string>{"check 1", "combo 2", "combo text Cars", "list 1", "edit 12.25"}));

  std::vector<std::pair<int, int>> commands;  // (id, code) of the notifications
  for (const Seen& s : SeenOf(WM_COMMAND)) commands.emplace_back(LOWORD(s.wparam), HIWORD(s.wparam));
  EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{
                          {1012, BN_CLICKED}, {1015, CBN_SELCHANGE}, {1016, LBN_SELCHANGE}, {IDOK, BN_CLICKED}}))
      << "the second check of a checked box is no click";
  // The spinner: button down, change, button up; the typed text: a change
  // of the spinner it shows, then the edit field's confirmation.
  std::vector<UINT> spinner;
  for (const Seen& s : state_.seen) {
    // Filters by range, so it depends on the spinner and edit messages having consecutive numbers
    // between these two constants.
    if (s.message >= CC_SPINNER_CHANGE && s.message <= WM_CUSTEDIT_ENTER) spinner.push_back(s.message);
  }
  EXPECT_EQ(spinner, (std::vector<UINT>{CC_SPINNER_BUTTONDOWN, CC_SPINNER_CHANGE, CC_SPINNER_BUTTONUP,
                                        CC_SPINNER_CHANGE, WM_CUSTEDIT_ENTER}));
  const ResponderRecord& r = GetResponderLog().back();
  EXPECT_EQ(r.actions.size(), 6u);
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_NE(r.notes[0].find("has no item 5"), std::string::npos) << r.notes[0];
  EXPECT_NE(r.notes[1].find("control 1013 is hidden"), std::string::npos) << r.notes[1];
  EXPECT_NE(r.notes[2].find("no control 4242"), std::string::npos) << r.notes[2];
}

// 250.4 is cut to the upper limit of 100. In the second round "forty" is refused with a note, and
// 41.6 is rounded to 42 because the link uses EDITTYPE_INT.
TEST_F(DialogTest, SpinnerValuesStayInsideTheirLimits) {
  float value = 0;
  std::string edit;
  state_.onInit = [](HWND d) {
    ISpinnerControl* spin = GetISpinner(GetDlgItem(d, 1011));
    spin->LinkToEdit(GetDlgItem(d, 1010), EDITTYPE_INT);
    spin->SetLimits(0, 100, TRUE);
  };
  state_.onCommand = [&](HWND d, WPARAM wparam, LPARAM) {
    if (LOWORD(wparam) != IDOK) return;
    value = GetISpinner(GetDlgItem(d, 1011))->GetFVal();
    char text[32];
    GetICustEdit(GetDlgItem(d, 1010))->GetText(text, sizeof text);
    edit = text;
  };
  Queue("set 1011=250.4; OK");
  Show();
  EXPECT_EQ(value, 100.0f);
  EXPECT_EQ(edit, "100");
  Queue("set 1010=\"forty\"; set 1011=41.6; OK");
  Show();
  EXPECT_EQ(value, 42.0f) << "an integer spinner rounds";
  EXPECT_EQ(edit, "42");
  EXPECT_NE(GetResponderLog().back().notes.at(0).find("\"forty\" is not a number"), std::string::npos);
  // A window of another kind, or no window at all, yields a null interface instead of a wrong one.
  EXPECT_EQ(GetISpinner(owner_), nullptr);
  EXPECT_EQ(GetICustEdit(nullptr), nullptr);
}

TEST_F(DialogTest, AboutBoxWithoutCancelButtonClosesWithEscape) {
  // Escape presses IDCANCEL although the dialog has no such button... here
  // the template has one, so hide it as an About box would lack it.
  HWND cancel = nullptr;
  state_.onInit = [&](HWND d) {
    cancel = GetDlgItem(d, IDCANCEL);
    // Renumbers the button, so a search for IDCANCEL finds nothing while the window itself
    // remains.
    SetWindowLongPtr(cancel, GWLP_ID, 3000);  // the dialog now has no IDCANCEL
  };
  Queue("Cancel");
  EXPECT_EQ(Show(), 0);
  std::vector<Seen> commands = SeenOf(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wparam), IDCANCEL);
  // No button sent the command, so there is no sender window to pass.
  EXPECT_EQ(commands[0].lparam, 0);
  // A button that is not there is refused; the default then closes it.
  state_.seen.clear();
  state_.onInit = nullptr;
  // 4711 names no control of the dialog. The answer is noted and dropped, and the default OK gives
  // 1.
  Queue("4711");
  EXPECT_EQ(Show(), 1);
  EXPECT_NE(GetResponderLog().back().notes.at(0).find("has no button 4711"), std::string::npos);
}

TEST_F(DialogTest, MessageBoxesAreAnsweredAndLoggedInTheOrderShown) {
  // With nothing queued, the default is OK for an OK box and Yes for a yes/no box.
  EXPECT_EQ(MessageBox(owner_, "No content available to load!", "ambrel", MB_OK), IDOK);
  EXPECT_EQ(MessageBox(owner_, "Did the image in the preview window to the right display correctly?",
                       "ambrel Video Configuration", MB_YESNO),
            IDYES);
  Queue("No");
  EXPECT_EQ(MessageBox(owner_, "Again?", "ambrel Video Configuration", MB_YESNO | MB_ICONQUESTION), IDNO);
  // The unusable answer is used up by this box all the same: the "Cancel" queued next goes to the
  // box after it.
  Queue("No");  // not a button of an OK box
  EXPECT_EQ(MessageBox(owner_, "Only OK", "ambrel", MB_OK), IDOK);
  Queue("Cancel");
  EXPECT_EQ(MessageBox(owner_, "Three", "x", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(owner_, nullptr, nullptr, 0x000E), IDOK) << "an unknown button set shows OK";

  // A box opened by a dialog's procedure comes after the dialog in the
  // script and in the log.
  state_.onCommand = [](HWND d, WPARAM wparam, LPARAM) {
    if (LOWORD(wparam) == 1023) MessageBox(d, "About notice", "ambrel", MB_OK);
  };
  // The dialog takes the first answer. Pressing 1023 opens a message box while that answer is
  // still being carried out, and the box takes the second.
  Queue("set 1023=1; Cancel");
  Queue("OK");
  EXPECT_EQ(Show(), 0);

  const std::vector<ResponderRecord>& log = GetResponderLog();
  // Six boxes, then the dialog, then the box it opened. The dialog comes before its box although
  // the box closes first, so records are ordered by opening.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(FormatResponderRecord(log[0]), "message box \"ambrel\": \"No content available to load!\" -> OK (default)");
  EXPECT_EQ(log[1].button, IDYES);
  EXPECT_EQ(FormatResponderRecord(log[2]),
            "message box \"ambrel Video Configuration\": \"Again?\" -> No (scripted)");
  EXPECT_EQ(log[3].button, IDOK);
  EXPECT_NE(log[3].notes.at(0).find("scripted No is not a button of this box"), std::string::npos);
  // A box without a caption is logged under "Error", the title Windows gives it.
  EXPECT_EQ(log[5].caption, "Error");
  EXPECT_EQ(log[6].kind, ResponderRecord::Kind::Dialog);
  EXPECT_EQ(log[6].result, 0);
  EXPECT_EQ(log[7].text, "About notice");
  EXPECT_TRUE(log[7].scripted);
  std::string all = FormatResponderLog();
  // One line per record, so eight newlines.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 8);
  EXPECT_NE(all.find("dialog 102 \"Test Control\""), std::string::npos);
}

TEST_F(DialogTest, AnAnswerWithACaptionWaitsForABoxOfThatCaption) {
  // Filled in by hand instead of through Queue, because it needs a caption.
  ResponderAnswer forVideo;
  forVideo.button = IDNO;
  forVideo.caption = "ambrel Video Configuration";
  QueueResponderAnswer(forVideo);
  Queue("Cancel");
  // The uncaptioned answer goes to the first box; the captioned one skips
  // boxes of other captions and waits for its own.
  EXPECT_EQ(MessageBox(owner_, "first", "ambrel", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(owner_, "second", "ambrel", MB_YESNO), IDYES) << "the default";
  // The captioned answer is still waiting: the second box took the default rather than an answer
  // meant for another caption.
  EXPECT_EQ(PendingResponderAnswers(), 1u);
  EXPECT_EQ(MessageBox(owner_, "question", "ambrel Video Configuration", MB_YESNO), IDNO);
  EXPECT_EQ(PendingResponderAnswers(), 0u);
}

TEST_F(DialogTest, TheLogKeepsTheOwnerOfEveryBoxAndDialog) {
  HWND other = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  MessageBox(owner_, "owned by the main window", "ambrel", MB_OK);
  MessageBox(other, "owned by another window", "ambrel", MB_YESNO);
  // A box without an owner is logged with a null owner, not with some default window.
  MessageBox(nullptr, "owned by nobody", "ambrel", MB_OK);
  EXPECT_EQ(Show(), 1);
  DestroyHandlerWindow(other);

  const std::vector<ResponderRecord>& log = GetResponderLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].owner, owner_);
  EXPECT_EQ(log[1].owner, other);
  EXPECT_EQ(log[2].owner, nullptr);
  EXPECT_EQ(log[3].kind, ResponderRecord::Kind::Dialog);
  EXPECT_EQ(log[3].owner, owner_);
}

TEST(ResponderAnswerTest, TextForms) {
  struct Case {
    const char* text;
    bool ok;
    int button;
    std::size_t changes;
  };
  // A button of 0 means that the text names none, which is allowed, even for an empty text.
  // Semicolons between changes may be left out, and one inside quotes belongs to the value. Two
  // buttons, a change without a value, a name as id and an open quote are errors.
  const Case kCases[] = {
      {"OK", true, IDOK, 0},         {"yes", true, IDYES, 0},
      {"NO", true, IDNO, 0},         {"", true, 0, 0},
      {"1023", true, 1023, 0},       {"set 1003=30 set 1005=10.5; ok", true, IDOK, 2},
      {"set 1016=\"Anna; B\"", true, 0, 1}, {"Maybe", false, 0, 0},
      {"OK Cancel", false, 0, 0},    {"set 1003", false, 0, 0},
      {"set x=1", false, 0, 0},      {"set 1003=abc", false, 0, 0},
      {"set 1016=\"open", false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ResponderAnswer a;
    std::string error;
    EXPECT_EQ(ParseResponderAnswer(c.text, &a, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(a.button, c.button);
    EXPECT_EQ(a.changes.size(), c.changes);
  }
  ResponderAnswer a;
  // The error pointer may be null. A backslash before a quote keeps it inside the value.
  ASSERT_TRUE(ParseResponderAnswer("set 1016=\"Anna; \\\"B\\\"\"; set 1005=10.5", &a, nullptr));
  EXPECT_EQ(a.changes[0].text, "Anna; \"B\"");
  EXPECT_EQ(a.changes[1].value, 10.5);
}

// Works only with templates that have control 1012, because the WM_DESTROY branch looks for it;
// 102 and 103 both do. The creation parameter is kept in the window's user data for the test to
// read.
INT_PTR RollupProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  gState->seen.push_back(Seen{message, wparam, lparam});
  if (message == WM_INITDIALOG) SetWindowLongPtr(dialog, GWLP_USERDATA, lparam);
  if (message == WM_DESTROY) {
    // Controls can still be read while the dialog is being destroyed.
    EXPECT_NE(GetDlgItem(dialog, 1012), nullptr);
    EXPECT_TRUE(DestroyWindow(dialog) == FALSE) << "a second destroy from inside is refused";
  }
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

TEST_F(DialogTest, ModelessChildDialogsLiveUntilDestroyed) {
  // Returns as soon as the dialog is built. The responder takes no part, so the test works the
  // controls itself.
  HWND rollup = CreateDialogParam(module_, MAKEINTRESOURCE(103), owner_, RollupProc, 77);
  ASSERT_NE(rollup, nullptr);
  EXPECT_EQ(GetParent(rollup), owner_);
  EXPECT_EQ(GetWindowLongPtr(rollup, GWLP_USERDATA), 77);
  EXPECT_EQ(GetDialogTemplateId(rollup), 103u);
  EXPECT_EQ(GetDialogModule(rollup), module_);
  EXPECT_TRUE(IsWindowVisible(rollup));
  EXPECT_TRUE(GetResponderLog().empty()) << "a rollup is no modal dialog";

  // The host application works a rollup the way a user would.
  EXPECT_TRUE(ApplyUserChange(rollup, ControlChange{1012, 1, ""}));
  EXPECT_EQ(IsDlgButtonChecked(rollup, 1012), BST_CHECKED);
  std::string why;
  ShowWindow(rollup, SW_HIDE);
  EXPECT_FALSE(ApplyUserChange(rollup, ControlChange{1012, 0, ""}, &why));
  EXPECT_NE(why.find("hidden"), std::string::npos);
  // Shown again first, so that the disabled control is the only reason left for the next refusal.
  ShowWindow(rollup, SW_SHOW);
  EnableWindow(GetDlgItem(rollup, 1012), FALSE);
  EXPECT_FALSE(ApplyUserChange(rollup, ControlChange{1012, 0, ""}, &why));
  EXPECT_NE(why.find("disabled"), std::string::npos);

  // Fetched while the dialog is alive, to check afterwards that the child window went with it.
  HWND check = GetDlgItem(rollup, 1012);
  EXPECT_TRUE(DestroyWindow(rollup));
  EXPECT_FALSE(IsWindow(rollup));
  EXPECT_FALSE(IsWindow(check));
  // Calls on a destroyed window answer null or 0 instead of failing.
  EXPECT_EQ(GetDlgItem(rollup, 1012), nullptr);
  EXPECT_EQ(SendMessage(rollup, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(state_.seen.back().message, WM_DESTROY);
  EXPECT_EQ(CreateDialogParam(module_, 999u, owner_, RollupProc, 0), nullptr);

  // Destroying the owner takes its rollups along.
  HWND second = CreateDialogParam(module_, 103u, owner_, RollupProc, 0);
  DestroyHandlerWindow(owner_);
  EXPECT_FALSE(IsWindow(second));
  // The owner is already gone. TearDown then passes null to DestroyHandlerWindow, which accepts
  // it.
  owner_ = nullptr;
}

TEST_F(DialogTest, ListsAndTrackbarsKeepTheirIndexesInRange) {
  HWND rollup = CreateDialogParam(module_, 102u, owner_, RollupProc, 0);
  ASSERT_NE(rollup, nullptr);
  HWND combo = GetDlgItem(rollup, 1015);
  HWND list = GetDlgItem(rollup, 1016);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  // Adding a string answers its index: "B" gets 0 and "A" gets 1, in order of arrival.
  EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("B")), 0);
  EXPECT_EQ(SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("A")), 1) << "lists are not sorted";
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 1, 0), 1);
  char text[8];
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 1);
  EXPECT_STREQ(text, "A");
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "an index outside the list clears the selection";
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 5, 0), CB_ERR);
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);

  for (const char* s : {"a", "b", "c"}) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessage(list, LB_SETCURSEL, 2, 0);
  // The answer is the number of strings left. Item 2 was selected, and with item 0 gone the same
  // string is now item 1.
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1) << "the selection follows its item";
  EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 1, 0), 1);
  // -1 clears the selection. The answer is LB_ERR although the request was carried out.
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);

  // A user cannot move a trackbar past its ends, however far the script asks
  // (once the dialog is shown: its template does not make it visible).
  EXPECT_FALSE(ApplyUserChange(rollup, ControlChange{1003, 5, ""}));
  ShowWindow(rollup, SW_SHOW);
  HWND trackbar = GetDlgItem(rollup, 1003);
  for (double asked : {1e30, -1e30, 250.0}) {
    ASSERT_TRUE(ApplyUserChange(rollup, ControlChange{1003, asked, ""}));
    // The low end is 0, not 1, because this test never sets a range. A value such as 1e30 has to
    // be limited before it is turned into an int, which can't hold it.
    EXPECT_EQ(SendMessage(trackbar, TBM_GETPOS, 0, 0), asked > 0 ? 100 : 0) << asked;
  }
  DestroyWindow(rollup);
}

TEST_F(DialogTest, ImageControlShowsAnImageOfAnImageList) {
  HWND rollup = CreateDialogParam(module_, 102u, owner_, RollupProc, 0);
  ASSERT_NE(rollup, nullptr);
  // Taken before anything is created, so the counts at the end show whether each bitmap and list
  // made here was freed.
  const int bitmapsBefore = LiveBitmapCount();
  const int listsBefore = LiveImageListCount();
  EXPECT_EQ(GetICustImage(GetDlgItem(rollup, 1023)), nullptr) << "a button is no image control";
  ICustImage* image = GetICustImage(GetDlgItem(rollup, 1018));
  ASSERT_NE(image, nullptr);

  // Two 4 x 2 images side by side in one 32-bit strip.
  std::vector<BYTE> bits(BitmapRowBytes(8, 32) * 2, 0);
  // Only columns 4 to 7 are coloured. They form the second 4-pixel image, so the pixel read later
  // tells image 1 from image 0.
  for (int y = 0; y < 2; ++y) {
    for (int x = 4; x < 8; ++x) {
      BYTE* p = bits.data() + BitmapRowBytes(8, 32) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x) * 4;
      p[0] = 0x33;  // blue
      p[1] = 0x22;  // green
      p[2] = 0x11;  // red
    }
  }
  HBITMAP strip = CreateBitmap(8, 2, 1, 32, bits.data());
  ASSERT_NE(strip, nullptr);
  HIMAGELIST list = ImageList_Create(4, 2, ILC_COLOR32, 1, 0);
  ASSERT_NE(list, nullptr);
  // Answers the index of the first image added. The strip is 8 wide and the list's images are 4
  // wide, which makes two.
  EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  EXPECT_TRUE(DeleteObject(strip)) << "the list keeps its own copy";
  EXPECT_FALSE(DeleteObject(strip));
  HBITMAP narrow = CreateBitmap(3, 2, 1, 32, nullptr);
  // 3 pixels don't make up one image of 4, so nothing is added.
  EXPECT_EQ(ImageList_Add(list, narrow, nullptr), -1);
  DeleteObject(narrow);

  image->SetImage(list, 1, 4, 2);
  ReleaseICustImage(image);
  // Fetched anew after the release, to show that the image setting stays with the control and not
  // with the interface object.
  ICustImage* again = GetICustImage(GetDlgItem(rollup, 1018));
  EXPECT_EQ(again->GetImageList(), list);
  EXPECT_EQ(again->GetImageIndex(), 1);
  HBITMAP shown = ImageList_GetImageBitmap(list, again->GetImageIndex());
  ASSERT_NE(shown, nullptr);
  // The bytes in memory run blue, green, red, so 33 22 11 reads as 0x112233. The bitmap is a new
  // one that the caller must delete.
  EXPECT_EQ(GetBitmapPixel(shown, 0, 0), 0x112233u);
  DeleteObject(shown);
  EXPECT_EQ(ImageList_GetImageBitmap(list, 2), nullptr);

  EXPECT_EQ(LiveImageListCount(), listsBefore + 1);
  EXPECT_TRUE(ImageList_Destroy(list));
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(LiveImageListCount(), listsBefore);
  EXPECT_EQ(LiveBitmapCount(), bitmapsBefore);
  // Refused sizes and formats: 12 bits per pixel, two planes, and a list with images of zero
  // width.
  EXPECT_EQ(CreateBitmap(4, 4, 1, 12, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 2, 32, nullptr), nullptr);
  EXPECT_EQ(ImageList_Create(0, 4, ILC_COLOR32, 1, 0), nullptr);
  DestroyWindow(rollup);
}

TEST_F(DialogTest, ScreenDepthIsAHostSetting) {
  HDC dc = GetDC(owner_);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  // 32 comes last, so the refused 15 that follows must leave 32 in place.
  for (int bits : {16, 24, 8, 32}) {
    EXPECT_TRUE(SetScreenBitsPerPixel(bits));
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), bits);
  }
  EXPECT_FALSE(SetScreenBitsPerPixel(15));
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
  EXPECT_EQ(ReleaseDC(owner_, dc), 1);
  // The context was already released, so the second call answers 0.
  EXPECT_EQ(ReleaseDC(owner_, dc), 0);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0) << "a released context answers nothing";

  // 16-bit pixels as the screen reads them, by its packing.
  const WORD words[2] = {0xFFFF, 0x7C00};
  // 0x7C00 is 01111 100000 00000 as 5-6-5. Red 15 * 255 / 31 is about 123 (0x7B), and green 32 *
  // 255 / 63 is about 130 (0x82). Read as 5-5-5, the same bits are full red with no green.
  HBITMAP b = CreateBitmap(2, 1, 1, 16, words);
  EXPECT_EQ(GetBitmapPixel(b, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(GetBitmapPixel(b, 1, 0), 0x7B8200u);  // 5-6-5: red 15 of 31, green 32 of 63
  SetScreen16BitPacking(Screen16BitPacking::Rgb555);
  EXPECT_EQ(GetBitmapPixel(b, 1, 0), 0xFF0000u);  // 5-5-5: red 31 of 31
  DeleteObject(b);
}

TEST(HandlerWindowTest, ProgressMessagesStillArriveSynchronously) {
  std::vector<std::pair<UINT, LPARAM>> got;
  // The handler keeps a reference to got, so the vector must outlive the window.
  HWND progress = CreateHandlerWindow([&got](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
    got.emplace_back(m, l);
    return 5;
  });
  // The handler's 5 comes straight back and got is already filled on the next line, so nothing is
  // queued for later.
  EXPECT_EQ(SendMessage(progress, 1312, 0, 40), 5);
  EXPECT_EQ(got, (std::vector<std::pair<UINT, LPARAM>>{{1312u, 40}}));
  DestroyHandlerWindow(progress);
  EXPECT_EQ(got.size(), 1u) << "destroying a handler window sends it nothing";
  EXPECT_EQ(SendMessage(progress, 1312, 0, 41), 0) << "a destroyed window answers 0";
  EXPECT_EQ(SendMessage(nullptr, 1312, 0, 0), 0);
  DestroyHandlerWindow(nullptr);
}

}  // namespace
