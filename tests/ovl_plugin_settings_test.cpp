// The reader plug-in ovl.bmi's settings: the settings file, the
// configuration blocks, the control dialog and the about box.
#include "ovl_plugin_fixture.h"

namespace ovl_plugin_test {
namespace {

Bytes SettingsBytes(BitmapIO& io) {
  Bytes block(12);
  EXPECT_EQ(io.SaveConfig(block.data()), 1);
  return block;
}

// Opens |io| for an 8 x 8 output named |out| and returns the settings it then
// holds; empty when it did not open.
Bytes SettingsAfterOpeningForOutput(BitmapIO& io, Bitmap* map, const std::string& out) {
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(8);
  info.SetHeight(8);
  const BMMRES opened = io.OpenForOutput(&info, map);
  EXPECT_EQ(opened, BMMRES_SUCCESS);
  return opened == BMMRES_SUCCESS ? SettingsBytes(io) : Bytes{};
}

TEST_F(OvlPluginTest, SettingsFileIsReadWhenTheObjectOpensForOutput) {
  struct Case {
    const char* label;
    Bytes file;  // empty: no file
    int quality, smoothing;
  };
  const Case cases[] = {
      {"no file", {}, 75, 0},
      {"version 100", {100, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0}, 40, 10},
      {"longer file", {100, 0, 0, 0, 41, 11, 0, 0, 1, 0, 0, 0, 9, 9}, 41, 11},
      {"version 99", {99, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0}, 75, 0},
      {"short file", {100, 0, 0, 0, 40, 10, 0, 0}, 75, 0},
  };
  Bytes source;
  auto map = RenderedFrame(8, 8, &source);
  for (const Case& c : cases) {
    const std::string cfg = Path("jpeg.cfg");
    std::remove(cfg.c_str());
    if (!c.file.empty()) {
      ASSERT_TRUE(WriteBytes(cfg, c.file));
    }
    IoPtr io = NewIo();
    const Bytes block = SettingsAfterOpeningForOutput(*io, map.get(), Path("s.ovl"));
    ASSERT_EQ(block.size(), 12u) << c.label;
    EXPECT_EQ(block[4], c.quality) << c.label;
    EXPECT_EQ(block[5], c.smoothing) << c.label;
    EXPECT_EQ(block[0], 100) << c.label;
  }
}

// Settings taken from a block that was never saved (saved 0) are read over
// from "jpeg.cfg" when the object opens for output: a file that is missing or
// empty leaves them, a file that is refused resets them to the defaults.
TEST_F(OvlPluginTest, UnusableSettingsFileKeepsOrResetsTheSettings) {
  struct Case {
    const char* label;
    bool present;
    Bytes file;
    int quality, smoothing;
  };
  const Case cases[] = {
      {"no file", false, {}, 40, 10},
      {"empty file", true, {}, 40, 10},
      {"short file", true, {100, 0, 0, 0, 50, 5, 0, 0}, 75, 0},
      {"version 99", true, {99, 0, 0, 0, 50, 5, 0, 0, 0, 0, 0, 0}, 75, 0},
  };
  Bytes source;
  auto map = RenderedFrame(8, 8, &source);
  const std::string cfg = Path("jpeg.cfg");
  for (const Case& c : cases) {
    std::remove(cfg.c_str());
    if (c.present) {
      ASSERT_TRUE(WriteBytes(cfg, c.file));
    }
    IoPtr io = NewIo();
    std::uint8_t unsaved[12] = {100, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(io->LoadConfig(unsaved), 1);
    const Bytes block = SettingsAfterOpeningForOutput(*io, map.get(), Path("s.ovl"));
    ASSERT_EQ(block.size(), 12u) << c.label;
    EXPECT_EQ(block[4], c.quality) << c.label;
    EXPECT_EQ(block[5], c.smoothing) << c.label;
  }
}

TEST_F(OvlPluginTest, SettingsFileThatIsNoRegularFileIsNotWaitedOn) {
  // Once a hang: a FIFO named "jpeg.cfg" was opened the ordinary way when
  // the object opened for output, and the open waited for a writer. It
  // counts as no file now, as a folder of that name does.
  Bytes source;
  auto map = RenderedFrame(8, 8, &source);
  const std::string cfg = Path("jpeg.cfg");
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    ASSERT_TRUE(fifo ? ovltest::MakeFifo(cfg) : mkdir(cfg.c_str(), 0700) == 0);
    IoPtr io = NewIo();
    std::uint8_t unsaved[12] = {100, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(io->LoadConfig(unsaved), 1);
    Bytes block;
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting(
        [&] { block = SettingsAfterOpeningForOutput(*io, map.get(), Path("s.ovl")); }));
    ASSERT_EQ(block.size(), 12u);
    EXPECT_EQ(block[4], 40) << "the settings stay as with no file";
    EXPECT_EQ(block[5], 10);
    ASSERT_EQ(remove(cfg.c_str()), 0);
  }
}

TEST_F(OvlPluginTest, ConfigBlocksAreTakenOnlyWithVersion100) {
  IoPtr io = NewIo();
  std::uint8_t refused[12] = {99, 0, 0, 0, 10, 20, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(io->LoadConfig(refused), 0);
  EXPECT_EQ(io->LoadConfig(nullptr), 0);
  EXPECT_EQ(io->SaveConfig(nullptr), 0);
  EXPECT_EQ(SettingsBytes(*io), (Bytes{100, 0, 0, 0, 75, 0, 0, 0, 1, 0, 0, 0}));
  std::uint8_t accepted[12] = {100, 0, 0, 0, 10, 20, 0x34, 0x12, 0, 0, 0, 0};
  EXPECT_EQ(io->LoadConfig(accepted), 1);
  EXPECT_EQ(SettingsBytes(*io), (Bytes{100, 0, 0, 0, 10, 20, 0x34, 0x12, 1, 0, 0, 0}));
}

// The responder's words for moving control |id| to |value|.
std::string Set(int id, int value) { return "set " + std::to_string(id) + "=" + std::to_string(value) + "; "; }

// Shows the control dialog with |answer| and returns its result.
int RunControlDialog(BitmapIO& io, const std::string& answer) {
  ResponderAnswer parsed;
  std::string error;
  EXPECT_TRUE(ParseResponderAnswer(answer, &parsed, &error)) << error;
  QueueResponderAnswer(parsed);
  HWND parent = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  const int result = io.ShowControlPanel(parent, 0);
  DestroyHandlerWindow(parent);
  return result;
}

TEST_F(OvlPluginTest, ControlDialogOkWritesTheSettingsFileCancelWritesNothing) {
  const std::string cfg = Path("jpeg.cfg");
  {
    IoPtr io = NewIo();
    const int initialised = CommonControlsInitCount();
    EXPECT_EQ(RunControlDialog(*io, Set(IDC_QUALITY, 30) + Set(IDC_SMOOTHING, 10) + "Cancel"), 0);
    EXPECT_EQ(CommonControlsInitCount(), initialised + 1);
    EXPECT_TRUE(FolderEntries(dir_).empty()) << "Cancel wrote a file";
    EXPECT_EQ(SettingsBytes(*io)[4], 75);
  }
  {
    // A directory text that already ends in the separator gets no second one.
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, dir_ + "/");
    IoPtr io = NewIo();
    EXPECT_EQ(RunControlDialog(*io, Set(IDC_QUALITY, 30) + Set(IDC_SMOOTHING, 10) + "OK"), 1);
    EXPECT_EQ(ReadBytes(cfg), (Bytes{100, 0, 0, 0, 30, 10, 0, 0, 1, 0, 0, 0}));
    // What the user saw when pressing OK: moving quality to 30 moved the
    // file-size trackbar to 71 and the labels to the new positions.
    std::map<int, ControlSnapshot> shown;
    for (const ControlSnapshot& c : GetResponderLog().back().answeredState) shown[c.id] = c;
    ASSERT_TRUE(shown.count(IDC_QUALITY) && shown.count(IDC_FILE_SIZE) && shown.count(IDC_QUALITY_LABEL) &&
                shown.count(IDC_SMOOTHING_LABEL));
    EXPECT_EQ(shown[IDC_QUALITY].value, 30);
    EXPECT_EQ(shown[IDC_FILE_SIZE].value, 71);
    EXPECT_EQ(shown[IDC_QUALITY_LABEL].text, "30");
    EXPECT_EQ(shown[IDC_SMOOTHING_LABEL].text, "10");
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"jpeg.cfg"}) << "a temporary file was left";
  }
  {
    // The file-size trackbar is the quality trackbar mirrored: 71 is
    // quality 30. A new object reads the file when the dialog opens and
    // shows its values in the labels.
    IoPtr io = NewIo();
    EXPECT_EQ(RunControlDialog(*io, Set(IDC_QUALITY, 90) + Set(IDC_FILE_SIZE, 71) + "OK"), 1);
    EXPECT_EQ(ReadBytes(cfg)[4], 30);
    const ResponderRecord& record = GetResponderLog().back();
    EXPECT_EQ(record.caption, "OVL Image Control");
    EXPECT_EQ(record.type, IDD_IMAGE_CONTROL);
    EXPECT_NE(record.text.find("| 30 |"), std::string::npos) << record.text;
    EXPECT_NE(record.text.find("| 10 |"), std::string::npos) << record.text;
  }
}

// Every claim of a new file fails: each name the temporary-name service
// hands out leads into a folder that does not exist. Stands for a folder
// that takes no new file (one whose write permission is gone, which does not
// stop the root user these tests may run as).
std::string NameThatCannotBeMade() { return "/no such folder/"; }

TEST_F(OvlPluginTest, SettingsFileIsWrittenThroughItsLinkWithItsModeAndInPlaceWhereNeeded) {
  // Once: OK replaced a "jpeg.cfg" that is a link by a plain file (the
  // linked file kept the old settings), gave the file the mode 0600, and in
  // a folder that takes no new file saved nothing, silently.
  const Bytes saved = {100, 0, 0, 0, 30, 10, 0, 0, 1, 0, 0, 0};
  const Bytes old = {100, 0, 0, 0, 75, 0, 0, 0, 1, 0, 0, 0};
  const std::string cfg = Path("jpeg.cfg");
  auto okWith30And10 = [&] {
    IoPtr io = NewIo();
    EXPECT_EQ(RunControlDialog(*io, "set 1003=30; set 1005=10; OK"), 1);
  };
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  {
    SCOPED_TRACE("a link to the settings elsewhere");
    ASSERT_EQ(mkdir(Path("dotfiles").c_str(), 0700), 0);
    const std::string real = Path("dotfiles/jpeg.cfg");
    ASSERT_TRUE(WriteBytes(real, old));
    ASSERT_EQ(symlink("dotfiles/jpeg.cfg", cfg.c_str()), 0);
    okWith30And10();
    struct stat st {};
    ASSERT_EQ(lstat(cfg.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(ReadBytes(real), saved);
    EXPECT_EQ(FolderEntries(Path("dotfiles")), std::vector<std::string>{"jpeg.cfg"});
    ASSERT_EQ(remove(cfg.c_str()), 0);
    ASSERT_EQ(remove(real.c_str()), 0);
    ASSERT_EQ(remove(Path("dotfiles").c_str()), 0);
  }
  {
    SCOPED_TRACE("an existing file's mode");
    ASSERT_TRUE(WriteBytes(cfg, old));
    ASSERT_EQ(chmod(cfg.c_str(), 0644), 0);
    okWith30And10();
    EXPECT_EQ(ReadBytes(cfg), saved);
    EXPECT_EQ(modeOf(cfg), 0644u);
  }
  {
    SCOPED_TRACE("a folder that takes no new file");
    ASSERT_TRUE(WriteBytes(cfg, old));
    SetTempNameGenerator(&NameThatCannotBeMade);
    okWith30And10();
    SetTempNameGenerator(nullptr);
    EXPECT_EQ(ReadBytes(cfg), saved) << "written in place";
    EXPECT_EQ(modeOf(cfg), 0644u);
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"jpeg.cfg"});
    ASSERT_EQ(remove(cfg.c_str()), 0);
  }
  {
    SCOPED_TRACE("a new file");
    okWith30And10();
    EXPECT_EQ(ReadBytes(cfg), saved);
    EXPECT_EQ(modeOf(cfg), 0600u) << "the copy is the user's own";
  }
}

TEST_F(OvlPluginTest, AboutBox) {
  IoPtr io = NewIo();
  HWND parent = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  QueueResponderAnswer(ResponderAnswer{{}, IDOK, {}});
  EXPECT_EQ(io->ShowAboutBox(parent), 1);
  QueueResponderAnswer(ResponderAnswer{{}, IDCANCEL, {}});
  EXPECT_EQ(io->ShowAboutBox(parent), 0);
  DestroyHandlerWindow(parent);
  ASSERT_EQ(GetResponderLog().size(), 2u);
  EXPECT_EQ(GetResponderLog()[0].caption, "About DWQ Image File I/O");
  EXPECT_NE(GetResponderLog()[0].text.find("OVL File I/O Module"), std::string::npos);
}

}  // namespace
}  // namespace ovl_plugin_test
