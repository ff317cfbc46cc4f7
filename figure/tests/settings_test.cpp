// The user settings in "ambrel.ini": the read rules of each key by the first
// stored character, the writes, and the settings path built in a bounded
// buffer. The settings code runs here without the module; the host's plug-in
// configuration directory is a folder of the test.
#include "settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ovltest/files.h"
#include "interface.h"

namespace {

namespace fs = std::filesystem;
using ovltest::Bytes;
using ovltest::ReadBytes;
using ovltest::WriteBytes;

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Points the host's plug-in configuration directory at a temporary folder for each test and puts
// the old one back afterwards, so that later tests in the process do not inherit it.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = GetCOREInterface()->GetDir(APP_PLUGCFG_DIR);
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, dir_.path().string());
  }
  void TearDown() override { GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, oldDir_); }

  std::string IniPath() const { return dir_ / "ambrel.ini"; }
  // Removes the file of the previous case first; nullopt then stands for a missing file.
  void WriteIni(const std::optional<std::string>& text) {
    fs::remove(IniPath());
    if (text) {
      ASSERT_TRUE(WriteBytes(IniPath(), TextBytes(*text)));
    }
  }

  // Constructed with the fixture, so its path is ready when SetUp runs.
  ovltest::TempDir dir_{"ovl_settings_"};
  UserSettings settings_;  // the settings in memory

 private:
  std::string oldDir_;
};

// What a read leaves: the value in memory, and the file (nullopt: no file).
struct ReadCase {
  const char* label;
  std::optional<std::string> file;
  int before;  // the value in memory before the read
  int value;
  // Compared byte for byte, so a needless rewrite that changed spacing, letter case or line ends
  // would show.
  std::optional<std::string> fileAfter;
};

TEST_F(SettingsTest, JitterFixReadsByTheFirstStoredCharacter) {
  // Where a read has to set the value, the one before differs from it, so a read that did nothing
  // would fail. Unknown characters are tried from both 0 and 1, which rules out a reset to either.
  // The "[defaults]" case also shows that section and key match without regard to case and that
  // blanks around '=' are skipped.
  const ReadCase cases[] = {
      {"no file: written as 1", std::nullopt, 0, 1, "[Defaults]\nDefJitterFix=1\n"},
      {"no key: added", "[Defaults]\nOther=x\n", 0, 1, "[Defaults]\nOther=x\nDefJitterFix=1\n"},
      {"stored 0 is kept, not rewritten", "[Defaults]\nDefJitterFix=0\n", 1, 0, "[Defaults]\nDefJitterFix=0\n"},
      {"stored 1", "[defaults]\r\ndefjitterfix = 1\r\n", 0, 1, "[defaults]\r\ndefjitterfix = 1\r\n"},
      {"only the first character counts", "[Defaults]\nDefJitterFix=07\n", 1, 0, "[Defaults]\nDefJitterFix=07\n"},
      {"another character leaves 0", "[Defaults]\nDefJitterFix=yes\n", 0, 0, "[Defaults]\nDefJitterFix=yes\n"},
      {"another character leaves 1", "[Defaults]\nDefJitterFix=2\n", 1, 1, "[Defaults]\nDefJitterFix=2\n"},
      {"an empty value leaves it", "[Defaults]\nDefJitterFix=\n", 0, 0, "[Defaults]\nDefJitterFix=\n"},
      {"a minus sign counts as missing", "[Defaults]\nDefJitterFix=-3\n", 0, 1, "[Defaults]\nDefJitterFix=1\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteIni(c.file);
    settings_.jitterFix = c.before;
    EXPECT_EQ(ReadJitterFixSetting(settings_), c.value);
    EXPECT_EQ(settings_.jitterFix, c.value);
    // Asserted, because the byte comparison below needs the file to exist.
    ASSERT_EQ(fs::exists(IniPath()), c.fileAfter.has_value());
    if (c.fileAfter) {
      EXPECT_EQ(ReadBytes(IniPath()), TextBytes(*c.fileAfter));
    }
  }
}

TEST_F(SettingsTest, CastReflectionsMissingIsWrittenAsZero) {
  // Memory starts at 1 in the first case, so the 0 has to come from the missing-value rule and not
  // from the initial state.
  const ReadCase cases[] = {
      {"no file: written as 0", std::nullopt, 1, 0, "[Defaults]\nDefCastReflections=0\n"},
      {"stored 1", "[Defaults]\nDefCastReflections=1\n", 0, 1, "[Defaults]\nDefCastReflections=1\n"},
      {"another character", "[Defaults]\nDefCastReflections=Y\n", 1, 1, "[Defaults]\nDefCastReflections=Y\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteIni(c.file);
    settings_.castReflections = c.before;
    EXPECT_EQ(ReadCastReflectionsSetting(settings_), c.value);
    ASSERT_EQ(fs::exists(IniPath()), c.fileAfter.has_value());
    if (c.fileAfter) {
      EXPECT_EQ(ReadBytes(IniPath()), TextBytes(*c.fileAfter));
    }
  }
}

TEST_F(SettingsTest, SixteenBitFixIsUndeterminedWhenMissingAndNeverWrittenByARead) {
  // In the two missing cases the file afterwards equals the file before, unlike the other two
  // settings, whose reads store a default.
  const ReadCase cases[] = {
      {"no file", std::nullopt, 0, -1, std::nullopt},
      {"no key", "[Defaults]\nDefJitterFix=1\n", 1, -1, "[Defaults]\nDefJitterFix=1\n"},
      {"stored 1", "[Video]\n16BitFix=1\n", 0, 1, "[Video]\n16BitFix=1\n"},
      {"stored 0", "[Video]\n16BitFix=0\n", -1, 0, "[Video]\n16BitFix=0\n"},
      {"another character", "[Video]\n16BitFix=q\n", 1, 1, "[Video]\n16BitFix=q\n"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteIni(c.file);
    settings_.fix16Bit = c.before;
    Read16BitFixSetting(settings_);
    EXPECT_EQ(settings_.fix16Bit, c.value);
    ASSERT_EQ(fs::exists(IniPath()), c.fileAfter.has_value());
    if (c.fileAfter) {
      EXPECT_EQ(ReadBytes(IniPath()), TextBytes(*c.fileAfter));
    }
  }
}

TEST_F(SettingsTest, WritesStoreOneOrZeroAndSetTheValueInMemory) {
  WriteIni("[Defaults]\nDefCastReflections=0\nDefJitterFix=1\n");
  // Any nonzero flag is stored as 1. This matters for the -2 below: stored as it stands, it would
  // begin with a minus sign and read back as missing.
  Write16BitFixSetting(settings_, 5);
  EXPECT_EQ(settings_.fix16Bit, 1);
  WriteJitterFixSetting(settings_, 0);
  EXPECT_EQ(settings_.jitterFix, 0);
  WriteCastReflectionsSetting(settings_, -2);
  EXPECT_EQ(settings_.castReflections, 1);
  // Existing keys are replaced in place, while the section that was absent is added at the end.
  EXPECT_EQ(ReadBytes(IniPath()),
            TextBytes("[Defaults]\nDefCastReflections=1\nDefJitterFix=0\n[Video]\n16BitFix=1\n"));
}

TEST_F(SettingsTest, SettingsPathGetsOneSeparatorAndNeverOverrunsItsBuffer) {
  char path[kMaxPath];
  for (const std::string& dir : {dir_.path().string(), dir_.path().string() + "/"}) {
    SCOPED_TRACE(dir);
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, dir);
    ASSERT_TRUE(BuildSettingsPath(path));
    EXPECT_EQ(std::string(path), IniPath());
  }

  // The longest directory text that fits, and one character more.
  std::string deep = dir_.path().string();
  while (deep.size() < kMaxPath - 1 - std::string("/ambrel.ini").size()) deep += "/d";
  // The loop adds two characters at a time and can overshoot by one, so the text is cut to the
  // exact length: kMaxPath less the terminator and the 11 characters of "/ambrel.ini".
  deep.resize(kMaxPath - 1 - std::string("/ambrel.ini").size());
  // The cut can fall just after a '/'. BuildSettingsPath would then add no separator, and the path
  // would be one character short of the limit.
  if (deep.back() == '/') deep.back() = 'e';
  fs::create_directories(deep);
  GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, deep);
  ASSERT_TRUE(BuildSettingsPath(path));
  // With its terminator this path fills the buffer exactly.
  EXPECT_EQ(std::string(path).size(), kMaxPath - 1);
  const std::string longer = deep + "f";
  fs::create_directories(longer);
  GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, longer);
  EXPECT_FALSE(BuildSettingsPath(path));
  // The buffer still held the previous path, so this shows that a refusal clears it.
  EXPECT_STREQ(path, "");

  // Too long reads as missing settings: the defaults in memory, no file.
  EXPECT_EQ(ReadJitterFixSetting(settings_), 1);
  EXPECT_EQ(ReadCastReflectionsSetting(settings_), 0);
  Read16BitFixSetting(settings_);
  EXPECT_EQ(settings_.fix16Bit, -1);
  // The first two reads above each tried to store a default, and neither left a file here.
  EXPECT_TRUE(fs::is_empty(longer));

  // An empty directory text is refused before its last character is looked at, which would
  // otherwise be read at index -1.
  GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, "");
  EXPECT_FALSE(BuildSettingsPath(path));
}

}  // namespace
