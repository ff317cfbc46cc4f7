// The core interface's own services (directories, main window, angle snap,
// selection order, redraw record), the host log behind DebugPrint, the fatal
// assertion, and the undo hold.
#include "interface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "debug.h"
#include "hold.h"
#include "platform/window.h"
#include "ovltest/files.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(CoreInterfaceTest, DirectoriesByCode) {
  Interface* ip = GetCOREInterface();
  EXPECT_EQ(ip, GetCOREInterface());
  // Unset codes answer the working directory, never null.
  EXPECT_EQ(std::string(ip->GetDir(APP_PLUGCFG_DIR)), std::filesystem::current_path().string());
  // GetCOREInterface answers one shared object, so these settings outlast the test. The default
  // has to be checked before this line, and tests that need an untouched interface make their own.
  ip->SetDir(APP_PLUGCFG_DIR, "/cfg/plugcfg/");
  ip->SetDir(APP_HOSTROOT_DIR, "/opt/host");
  // Reads by bare number what was set by name, which pins APP_PLUGCFG_DIR to 9 and
  // APP_HOSTROOT_DIR to 15.
  EXPECT_STREQ(ip->GetDir(9), "/cfg/plugcfg/");
  EXPECT_STREQ(ip->GetDir(15), "/opt/host");
  // Codes outside the table give an empty string rather than null, so callers can append to the
  // answer unchecked.
  EXPECT_STREQ(ip->GetDir(-1), "");
  EXPECT_STREQ(ip->GetDir(100000), "");
}

TEST(CoreInterfaceTest, UnsetHostDirectoryTakesTheIniNameDirectly) {
  Interface ip;
  // With a working directory of /w, the host root must answer "/w/" for the joined text to be
  // /w/host.ini; without the separator it would be /whost.ini.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The host's ini file is found by appending its name to the text.
  EXPECT_EQ(std::filesystem::path(std::string(ip.GetDir(APP_HOSTROOT_DIR)) + "host.ini"), cwd / "host.ini");
  // The plug-in configuration directory is answered as it is; its readers
  // add the separator themselves.
  EXPECT_EQ(std::string(ip.GetDir(APP_PLUGCFG_DIR)), cwd.string());
}

TEST(CoreInterfaceTest, MainWindowIsAlwaysAWindow) {
  Interface ip;
  // With no window set, the interface supplies one of its own and must keep answering the same
  // handle.
  HWND own = ip.GetMainHWnd();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(ip.GetMainHWnd(), own);
  // The handler returns the message number plus one, so 41 coming back as 42 shows that the
  // message reached this window.
  HWND host = CreateHandlerWindow([](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m + 1; });
  ip.SetMainHWnd(host);
  EXPECT_EQ(ip.GetMainHWnd(), host);
  EXPECT_EQ(SendMessage(ip.GetMainHWnd(), 41, 0, 0), 42);
  DestroyHandlerWindow(host);
}

TEST(CoreInterfaceTest, AngleSnapOffByDefault) {
  Interface ip;
  const float deg = 3.14159265f / 180.0f;
  EXPECT_FALSE(ip.GetAngleSnapState());
  EXPECT_FLOAT_EQ(ip.SnapAngle(12.4f * deg), 12.4f * deg);
  // The flags make this one call snap although the state is still off.
  EXPECT_NEAR(ip.SnapAngle(12.4f * deg, TRUE, TRUE), 10.0f * deg, 1e-6);
  ip.SetAngleSnapState(TRUE);
  // Steps are in degrees, while SnapAngle takes and returns radians. The nearest multiple wins:
  // 12.4 / 5 = 2.48 goes to 2 steps, or 10, and 12.6 / 5 = 2.52 to 3 steps, or 15. Negative angles
  // mirror the positive ones.
  struct Case {
    float step, in, out;
  } cases[] = {{5, 12.4f, 10}, {5, 12.6f, 15}, {5, -12.6f, -15}, {5, 179.0f, 180}, {15, 22.0f, 15}, {15, 23.0f, 30}};
  for (const Case& c : cases) {
    ip.SetSnapAngle(c.step);
    EXPECT_NEAR(ip.SnapAngle(c.in * deg), c.out * deg, 1e-5) << c.step << " " << c.in;
  }
  ip.SetSnapAngle(-1.0f);  // ignored
  // 15 is the step left by the last case above.
  EXPECT_FLOAT_EQ(ip.GetSnapAngle(), 15.0f);
}

TEST(CoreInterfaceTest, SelectionKeepsOrder) {
  Interface ip;
  // The selection only keeps the pointers, so stand-in addresses serve.
  int a, b, c;
  INode* na = reinterpret_cast<INode*>(&a);
  INode* nb = reinterpret_cast<INode*>(&b);
  INode* nc = reinterpret_cast<INode*>(&c);
  EXPECT_EQ(ip.GetSelNode(0), nullptr);
  // Without a second argument the selection is replaced; with 0 the node is added at the end. The
  // order becomes nb, na, nc.
  ip.SelectNode(nb);
  ip.SelectNode(na, 0);
  ip.SelectNode(nc, 0);
  ip.SelectNode(nb, 0);  // already selected: keeps its place
  ASSERT_EQ(ip.GetSelNodeCount(), 3);
  EXPECT_EQ(ip.GetSelNode(0), nb);
  EXPECT_EQ(ip.GetSelNode(2), nc);
  EXPECT_EQ(ip.GetSelNode(3), nullptr);
  EXPECT_EQ(ip.GetSelNode(-1), nullptr);
  // A deleted node must leave the selection, or its pointer would stay behind; the later ones move
  // up, so na is now first.
  ip.NodeDeleted(nb);
  EXPECT_EQ(ip.GetSelNode(0), na);
  ip.SelectNode(nc);  // clears the others
  EXPECT_EQ(ip.GetSelNodeCount(), 1);
  EXPECT_EQ(ip.GetSelNode(0), nc);
}

TEST(CoreInterfaceTest, RedrawRecordsWhetherTheHoldWasOpen) {
  Interface ip;
  // theHold is shared between tests, so a hold left open elsewhere would spoil the first record.
  theHold.ClearAll();
  ip.RedrawViews(0);
  theHold.Begin();
  ip.RedrawViews(0, 1);
  theHold.End();
  ASSERT_EQ(ip.RedrawLog().size(), 2u);
  EXPECT_FALSE(ip.RedrawLog()[0].holdOpen);
  EXPECT_TRUE(ip.RedrawLog()[1].holdOpen);
  EXPECT_EQ(ip.RedrawLog()[1].flags, REDRAW_NORMAL);
}

TEST(HostLogTest, DebugPrintFormatsAndKeepsTheNewestText) {
  HostLogClear();
  DebugPrint("Loading... %s   ...  Frame %d\n", "figure01", 12);
  EXPECT_EQ(HostLogText(), "Loading... figure01   ...  Frame 12\n");
  // A text longer than the formatting buffer.
  const std::string longName(3000, 'n');
  DebugPrint("%s|", longName.c_str());
  // The first line is 36 characters, and the second adds 3000 plus the bar, so nothing was cut at
  // the buffer's size.
  EXPECT_EQ(HostLogText().size(), 36 + 3001u);
  // The log is bounded; the newest text survives.
  for (int i = 0; i < 600; ++i) DebugPrint("%s%d\n", longName.c_str(), i);
  // The loop alone wrote about 1.8 million characters, and the end of the last line must still be
  // there.
  const std::string text = HostLogText();
  EXPECT_LE(text.size(), kHostLogLimit);
  EXPECT_THAT(text.substr(text.size() - 5), "n599\n");
  HostLogClear();
  EXPECT_EQ(HostLogText(), "");
}

TEST(HostLogTest, EchoAndFile) {
  const ovltest::TempDir dir("ovl_hostlog_");
  const std::string path = dir / "host.log";
  ASSERT_TRUE(HostLogSetFile(path));
  ::testing::internal::CaptureStderr();
  HostLogSetEcho(true);
  DebugPrint("echoed %d\n", 1);
  HostLogSetEcho(false);
  DebugPrint("quiet %d\n", 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "echoed 1\n");
  ASSERT_TRUE(HostLogSetFile(""));
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  // Both lines are in the file: the echo switch affects stderr only.
  EXPECT_EQ(all.str(), "echoed 1\nquiet 2\n");
  EXPECT_FALSE(HostLogSetFile("/no/such/folder/log.txt"));
}

TEST(HostAssertDeathTest, NamesFileAndLine) {
  // Must stay directly above the lambda, since __LINE__ + 1 stands for the line holding assert1.
  // Anything put between the two breaks the expected text.
  const int line = __LINE__ + 1;
  auto fail = [] { assert1(1 + 1 == 3); };
  EXPECT_DEATH(fail(), "Assertion failed: 1 \\+ 1 == 3, file .*core_interface_test.cpp, line " + std::to_string(line));
  assert1(2 + 2 == 4);  // a true assertion passes
}

// A record that changes one integer.
class IntChange : public RestoreObj {
 public:
  // Keeps the bare pointer, so the integer must outlive any Undo, Redo or Cancel that reaches this
  // record.
  IntChange(int* target, int before, int after) : target_(target), before_(before), after_(after) {}
  void Restore(int) override { *target_ = before_; }
  void Redo() override { *target_ = after_; }
  std::string Description() override { return "int " + std::to_string(after_); }

 private:
  int* target_;
  int before_, after_;
};

void Change(int* value, int to) {
  // The record has to be made before the assignment below, because it reads the old value from
  // *value.
  if (theHold.Holding()) theHold.Put(new IntChange(value, *value, to));
  *value = to;
}

TEST(HoldTest, NestedHoldBecomesOneUndoStep) {
  theHold.ClearAll();
  int v = 0;
  Change(&v, 1);  // not holding: nothing recorded
  EXPECT_EQ(theHold.RecordCount(), 0);
  theHold.Begin();
  Change(&v, 2);
  theHold.Begin();
  EXPECT_EQ(theHold.NestLevel(), 2);
  Change(&v, 3);
  theHold.End();
  EXPECT_TRUE(theHold.Holding());
  EXPECT_THAT(theHold.RecordDescriptions(), ElementsAre("int 2", "int 3"));
  // While suspended, a change still takes effect but leaves no record, so 4 is unknown to undo and
  // redo.
  theHold.Suspend();
  Change(&v, 4);
  theHold.Resume();
  EXPECT_EQ(theHold.RecordCount(), 2);
  // Accept closes the outer level and counts as its end, which brings EndCount to 2 along with the
  // inner End.
  theHold.Accept("place");
  EXPECT_FALSE(theHold.Holding());
  EXPECT_EQ(theHold.BeginCount(), 2);
  EXPECT_EQ(theHold.EndCount(), 2);
  ASSERT_EQ(theHold.UndoCount(), 1);
  EXPECT_EQ(theHold.LastStep()->name, "place");
  EXPECT_EQ(theHold.LastStep()->records.size(), 2u);

  theHold.End();  // without an open hold: nothing
  EXPECT_EQ(theHold.EndCount(), 2);

  // Restoring newest first sets v to 2 and then to 1, the value before the hold began. Redo
  // replays 2 and then 3; the unrecorded 4 does not return.
  EXPECT_TRUE(theHold.Undo());
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(theHold.Undo());
  EXPECT_TRUE(theHold.Redo());
  EXPECT_EQ(v, 3);
  // A hold with nothing put adds no step.
  theHold.Begin();
  theHold.End();
  EXPECT_EQ(theHold.UndoCount(), 1);
}

TEST(HoldTest, CancelUnwindsNewestFirst) {
  theHold.ClearAll();
  int v = 10;
  theHold.Begin();
  Change(&v, 11);
  Change(&v, 12);
  // The records are 10 to 11 and 11 to 12. Undone newest first, v goes to 11 and then 10; in the
  // other order it would end at 11. The step is dropped, not kept for undo.
  theHold.Cancel();
  EXPECT_EQ(v, 10);
  EXPECT_EQ(theHold.NestLevel(), 0);
  EXPECT_EQ(theHold.UndoCount(), 0);
}

}  // namespace
