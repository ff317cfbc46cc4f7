// Ini profile strings against the platform's documented behaviour: reads of
// one fixture file through a table of cases, and writes that build, extend,
// replace and delete, compared with the exact bytes the platform leaves.
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/tempfile.h"
#include "ovltest/files.h"

namespace {

namespace fs = std::filesystem;

// Feeds small ini files to the profile-string calls and checks both what comes back and the exact
// bytes a write leaves. Two tables, one of reads and one of writes, drive most of the checks; they
// run once on plain text and again on files with a byte-order mark, so a new row must hold in
// every encoding. The fixture is built afresh for each test, and its helpers create and read files
// under that test's own folder. Tests that replace the temporary-name generator change state
// outside the fixture and must put it back themselves.
class IniTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // The stream is a temporary, so it is flushed and closed at the end of its statement and the
  // file is complete before its path is returned. Writing to a name again truncates the old
  // content, which the table loops rely on.
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }

  // Binary mode keeps CR, LF and zero bytes as they are on disk. A file that cannot be opened
  // gives an empty string, the same as an empty file, so absence has to be checked separately.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ovltest::TempDir tmp_{"platform_ini_"};
  // A reference into tmp_, so it must stay declared after it: members are initialized in the order
  // of declaration.
  const fs::path& dir_ = tmp_.path();
};

// Nearly every line is a trap for one row of kReads: a key above the first header, a line without
// =, an unmatched quote, a repeated key and two headers that differ only in blanks and case.
// Changing a line means checking the rows that name its key. The text is plain ASCII, so the byte
// counts in the table also hold after Encoded has converted it.
const char kFixture[] =
    "; settings written by hand\n"
    "top=before any section\n"
    "[section1]\n"
    "name1=val1\n"
    "name2=\"val2\"\n"
    "name3\n"
    "name4=a\n"
    "[section2]\n"
    "[ BitmapDirs ]\n"
    "  Dir1 =   /a   \n"
    "dir2='/single quoted'\n"
    "dir3=\"/x\n"
    "dir4=\n"
    ";dir5=commented out\n"
    "dir6=inner  blanks kept\n"
    "dir6=second of the same key\n"
    "[bitmapdirs]\n"
    "dir7=second section of the same name\n";

// One read. The size is what the call is told, not the real length of the buffer, and has to stay
// below the 400 bytes the tests set aside. The count is the expected return value, which leaves
// out the terminator: size 4 on val1 gives "val" and 3, size 5 gives all of "val1" and 4.
struct ReadCase {
  const char* what;
  const char* section;
  const char* key;
  const char* def;
  DWORD size;
  const char* expect;
  DWORD count;
};

// Where a name occurs twice, the first one counts: dir6 reads the earlier of its two lines, and
// dir7 is missing because it stands under the second header of that name. Defaults lose trailing
// blanks but keep leading ones, so the ten characters of " de fault " come back as nine.
const ReadCase kReads[] = {
    {"plain value", "section1", "name1", "default", 64, "val1", 4},
    {"double quotes removed", "section1", "name2", "default", 64, "val2", 4},
    {"line without = is no key", "section1", "name3", "default", 64, "default", 7},
    {"key name without regard to case", "section1", "NaMe1", "default", 64, "val1", 4},
    {"section name without regard to case", "SECTION1", "name4", "default", 64, "a", 1},
    {"blanks around [ name ] and key and value", "bitmapdirs", "dir1", "NONE", 300, "/a", 2},
    {"blanks around the requested names", " BitmapDirs ", " dir1 ", "NONE", 300, "/a", 2},
    {"single quotes removed", "BitmapDirs", "dir2", "NONE", 300, "/single quoted", 14},
    {"unmatched quote kept", "BitmapDirs", "dir3", "NONE", 300, "\"/x", 3},
    {"empty value is a value", "BitmapDirs", "dir4", "NONE", 300, "", 0},
    {"comment line never matches", "BitmapDirs", "dir5", "NONE", 300, "NONE", 4},
    {";-prefixed key never matches", "BitmapDirs", ";dir5", "NONE", 300, "NONE", 4},
    {"inner blanks kept", "BitmapDirs", "dir6", "NONE", 300, "inner  blanks kept", 18},
    {"second section of a name is not read", "BitmapDirs", "dir7", "NONE", 300, "NONE", 4},
    {"key before the first section belongs to none", "section1", "top", "-", 2, "-", 1},
    {"missing key", "section1", "nokey", "default", 64, "default", 7},
    {"empty section", "section2", "name1", "default", 64, "default", 7},
    {"missing section", "nosection", "name1", "default", 64, "default", 7},
    {"trailing blanks of the default removed", "section1", "nokey", "default  ", 64, "default", 7},
    {"inner blanks of the default kept", "section1", "nokey", " de fault ", 64, " de fault", 9},
    {"null default", "section1", "nokey", nullptr, 64, "", 0},
    {"buffer 4 cuts val1", "section1", "name1", "default", 4, "val", 3},
    {"buffer 5 holds val1", "section1", "name1", "default", 5, "val1", 4},
    {"buffer 2 holds a", "section1", "name4", "-", 2, "a", 1},
    {"buffer 1 holds nothing", "section1", "name4", "-", 1, "", 0},
    {"buffer 2 keeps the first character of a default", "section1", "nokey", "default", 2, "d", 1},
};

TEST_F(IniTest, ReadsFollowThePlatformRules) {
  std::string file = Write("fixture.ini", kFixture);
  for (const ReadCase& c : kReads) {
    SCOPED_TRACE(c.what);
    char buffer[400];
    // The fill makes a stray write visible: the byte at index size is the first one the call may
    // not touch, and it must still be X afterwards.
    std::memset(buffer, 'X', sizeof buffer);
    DWORD n = GetPrivateProfileString(c.section, c.key, c.def, buffer, c.size, file.c_str());
    EXPECT_STREQ(buffer, c.expect);
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(buffer[c.size], 'X') << "wrote past the given size";
  }
}

// A missing file reads like a missing key and gives the default. With size 0 there is no room even
// for a terminator, so the buffer has to stay as it was.
TEST_F(IniTest, MissingFileAndZeroSizedBuffer) {
  char buffer[16] = "untouched";
  EXPECT_EQ(GetPrivateProfileString("Defaults", "DefJitterFix", "-", buffer, 2, Path("absent.ini").c_str()), 1u);
  EXPECT_STREQ(buffer, "-");
  // The read above put "-" into the buffer, so it is refilled before the zero-sized call.
  std::strcpy(buffer, "untouched");
  EXPECT_EQ(GetPrivateProfileString("Defaults", "DefJitterFix", "-", buffer, 0, Path("absent.ini").c_str()), 0u);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(IniTest, LineEndsReadAlike) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(eol)));
    // The last line has no line end on purpose, so the second read also shows that the end of the
    // file ends a value.
    std::string text = std::string("[Video]") + eol + "16BitFix=1" + eol + "[Defaults]" + eol + "DefJitterFix=0";
    std::string file = Write("eol.ini", text);
    char buffer[8];
    EXPECT_EQ(GetPrivateProfileString("Video", "16BitFix", "-", buffer, 2, file.c_str()), 1u);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(GetPrivateProfileString("Defaults", "DefJitterFix", "-", buffer, 2, file.c_str()), 1u);
    EXPECT_STREQ(buffer, "0");
  }
}

// A list is a run of names, each with its own terminator, and one more terminator closes it. The
// returned count leaves out that last one: k1 and k2 take 3 bytes each, so n is 6 and the
// comparison covers n + 1 = 7 bytes. The expected strings need explicit lengths because they
// contain zero bytes.
TEST_F(IniTest, NullKeyListsKeysAndNullSectionListsSections) {
  std::string file = Write("list.ini", "[a]\nk1=1\nk2=2\n[b]\n");
  char buffer[32];
  DWORD n = GetPrivateProfileString("A", nullptr, "", buffer, sizeof buffer, file.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("k1\0k2\0\0", 7));
  n = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, file.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0b\0\0", 5));
  // Cut to fit, still ending in two terminators.
  n = GetPrivateProfileString("a", nullptr, "", buffer, 5, file.c_str());
  // A cut list returns size minus 2: of the 5 bytes, 3 hold k1 with its terminator and the other
  // two are zero.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::string(buffer, 5), std::string("k1\0\0\0", 5));
}

// Leading blanks are skipped and the number ends at the first character that is no digit, so "
// 42xyz" is 42. A value with no number in it gives the default, like a missing key. The result is
// unsigned, hence the cast that brings back -7.
TEST_F(IniTest, IntegerReads) {
  std::string file = Write("int.ini", "[n]\na=  42xyz\nb=-7\nc=none\n");
  EXPECT_EQ(GetPrivateProfileInt("n", "a", 5, file.c_str()), 42u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("n", "b", 5, file.c_str())), -7);
  EXPECT_EQ(GetPrivateProfileInt("n", "c", 5, file.c_str()), 5u);
  EXPECT_EQ(GetPrivateProfileInt("n", "missing", 5, file.c_str()), 5u);
}

TEST_F(IniTest, NewFileGetsSectionsAndKeysInOrder) {
  std::string file = Path("new.ini");
  EXPECT_TRUE(WritePrivateProfileString("App1", "key1", "string1", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("App1", "key2", "string2", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("App1", "key3", "string3", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("App2", "key4", "string4", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("App3", "key5", "string5", file.c_str()));
  EXPECT_EQ(Read(file),
            "[App1]\nkey1=string1\nkey2=string2\nkey3=string3\n[App2]\nkey4=string4\n[App3]\nkey5=string5\n");
  // Nothing but the file is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniTest, FirstStartOfTheFigurePlugInSettings) {
  std::string file = Path("ambrel.ini");
  // Room for one character and its terminator. The "-" default tells a setting that is absent from
  // a stored 0 or 1.
  char buffer[2];
  EXPECT_EQ(GetPrivateProfileString("Defaults", "DefCastReflections", "-", buffer, 2, file.c_str()), 1u);
  EXPECT_TRUE(WritePrivateProfileString("Defaults", "DefCastReflections", "0", file.c_str()));
  EXPECT_TRUE(WritePrivateProfileString("Defaults", "DefJitterFix", "1", file.c_str()));
  EXPECT_EQ(Read(file), "[Defaults]\nDefCastReflections=0\nDefJitterFix=1\n");
}

// One write, with the whole file before and after it. A null value asks for the key to be removed,
// and a null key for the whole section; an empty value is neither and leaves "key=".
struct WriteCase {
  const char* what;
  const char* before;
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

// A replaced line is rebuilt, not patched: "  Xy = 1 " becomes "Xy=2", keeping the spelling of the
// key but not the blanks. A new key goes after the last line of its section that is not blank, so
// w=5 lands before the empty line that separates [a] from [b].
const WriteCase kWrites[] = {
    {"value replaced in place", "[a]\nx=1\ny=2\n[b]\nz=3\n", "a", "x", "9", "[a]\nx=9\ny=2\n[b]\nz=3\n"},
    {"replaced without regard to case, the file's spelling kept", "[a]\n  Xy = 1 \n", "A", "xY", "2",
     "[a]\nXy=2\n"},
    {"new key at the end of its section", "[a]\nx=1\n\n[b]\nz=3\n", "a", "w", "5", "[a]\nx=1\nw=5\n\n[b]\nz=3\n"},
    {"new key in an empty last section", "[a]\n[b]", "b", "k", "v", "[a]\n[b]\nk=v\n"},
    {"new section at the end, a missing last line end added", "[a]\nx=1", "b", "k", "v",
     "[a]\nx=1\n[b]\nk=v\n"},
    {"empty value writes key=", "[a]\nx=1\n", "a", "x", "", "[a]\nx=\n"},
    {"bytes before the first section kept", "; comment\nloose line\n[a]\nx=1\n", "a", "x", "2",
     "; comment\nloose line\n[a]\nx=2\n"},
    {"the first of two sections of a name is written", "[a]\nx=1\n[A]\nx=2\n", "a", "x", "3",
     "[a]\nx=3\n[A]\nx=2\n"},
    {"CRLF file keeps CRLF", "[a]\r\nx=1\r\n", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n"},
    {"comments and quoting kept", "[a]\n;x=old\nq=\"v\"\n", "a", "x", "new", "[a]\n;x=old\nq=\"v\"\nx=new\n"},
    {"null value removes the key", "[a]\nx=1\ny=2\n", "a", "x", nullptr, "[a]\ny=2\n"},
    {"null key removes the section", "[a]\nx=1\n[b]\ny=2\n", "a", nullptr, nullptr, "[b]\ny=2\n"},
};

TEST_F(IniTest, WritesChangeOnlyWhatTheyMust) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.what);
    std::string file = Write("write.ini", c.before);
    EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
    EXPECT_EQ(Read(file), c.after);
  }
}

// Each refused text would change how the file parses: a line break adds a line, = inside a key
// moves the split, ] closes the header early, and an empty key has no name to find. One comparison
// after the four calls is enough, since they share the file.
TEST_F(IniTest, RefusedWritesLeaveTheFileAsItWas) {
  const std::string original = "[a]\nx=1\n";
  std::string file = Write("keep.ini", original);
  EXPECT_FALSE(WritePrivateProfileString("a", "x", "two\nlines", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("a", "k=ey", "v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("a]", "x", "v", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("a", "", "v", file.c_str()));
  EXPECT_EQ(Read(file), original);
  // A folder that does not exist is not created.
  EXPECT_FALSE(WritePrivateProfileString("a", "x", "1", Path("nofolder/new.ini").c_str()));
  EXPECT_FALSE(fs::exists(dir_ / "nofolder"));
  // A directory in the file's place is not replaced.
  fs::create_directory(dir_ / "isdir.ini");
  EXPECT_FALSE(WritePrivateProfileString("a", "x", "1", Path("isdir.ini").c_str()));
  EXPECT_TRUE(fs::is_directory(dir_ / "isdir.ini"));
}

TEST_F(IniTest, WritesInADeepFolder) {
  // Longer than the plug-ins' path buffers: the settings file of a host
  // installed deep down is still written.
  fs::path deep = dir_;
  // Six levels of 50 letters and a separator add 306 characters, so the path passes 300 however
  // short the temporary folder's own path is, while each component stays within the usual 255-byte
  // limit for a name.
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  fs::create_directories(deep);
  std::string file = (deep / "ambrel.ini").string();
  ASSERT_GT(file.size(), 300u);
  EXPECT_TRUE(WritePrivateProfileString("Video", "16BitFix", "1", file.c_str()));
  EXPECT_EQ(Read(file), "[Video]\n16BitFix=1\n");
}

// The names the temporary-name service hands out lead into a folder that
// does not exist: a folder that takes no new file, whoever runs the test.
std::string NameThatCannotBeMade() { return "/no such folder/"; }

// With no temporary file to be had, a write can still succeed by rewriting the file that is
// already there. The second write has no such file, so it must fail and create nothing.
TEST_F(IniTest, AFolderThatTakesNoNewFileGetsTheWriteInPlace) {
  std::string file = Write("ambrel.ini", "[Defaults]\nDefJitterFix=0\n");
  SetTempNameGenerator(&NameThatCannotBeMade);
  EXPECT_TRUE(WritePrivateProfileString("Defaults", "DefJitterFix", "1", file.c_str()));
  EXPECT_FALSE(WritePrivateProfileString("Defaults", "x", "1", Path("new.ini").c_str())) << "no file to rewrite";
  // The generator is not part of the fixture and would carry over to later tests. The checks above
  // are EXPECT, not ASSERT, so a failure there still reaches this line.
  SetTempNameGenerator(nullptr);
  EXPECT_EQ(Read(file), "[Defaults]\nDefJitterFix=1\n");
  EXPECT_FALSE(fs::exists(Path("new.ini")));
}

TEST_F(IniTest, WriteThroughALinkKeepsTheLinkAndTheMode) {
  std::string target = Write("real.ini", "[a]\nx=1\n");
  // Set explicitly, because the mode of a new file depends on the umask and the comparison at the
  // end needs a known one.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(target, dir_ / "link.ini");
  EXPECT_TRUE(WritePrivateProfileString("a", "x", "2", Path("link.ini").c_str()));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
  EXPECT_EQ(Read(target), "[a]\nx=2\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(IniTest, AFifoIsNoIniFileAndIsNotWaitedOn) {
  // Once a hang: an ini path naming a FIFO was opened the ordinary way, and
  // the read waited for a writer that never came. It reads as no file, and
  // a write leaves it alone.
  const std::string fifo = Path("waiting.ini");
  ASSERT_TRUE(ovltest::MakeFifo(fifo));
  char buffer[16] = "unchanged";
  // Neither 99 nor TRUE is an expected result, so a call that leaves these untouched cannot pass
  // for one that answered.
  DWORD n = 99;
  BOOL written = TRUE;
  EXPECT_TRUE(ovltest::ReturnsWithoutWaiting(
      [&] { n = GetPrivateProfileString("a", "x", "fallback", buffer, sizeof buffer, fifo.c_str()); }));
  EXPECT_EQ(std::string(buffer, n), "fallback");
  EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { written = WritePrivateProfileString("a", "x", "1", fifo.c_str()); }));
  EXPECT_FALSE(written);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

// The text a user's editor saves with a byte-order mark: UTF-8 as it is, or
// UTF-16 in either byte order. |utf8| holds characters of up to three bytes.
enum class Mark { kUtf8, kUtf16Le, kUtf16Be };
// Decodes one character at a time into a 16-bit unit and appends its two bytes in the order of the
// mark. The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C = 0x20AC, written as AC 20 in little-endian
// order and 20 AC in big-endian. The input must be valid UTF-8, since the following bytes are read
// without a check.
std::string Encoded(Mark mark, const std::string& utf8) {
  if (mark == Mark::kUtf8) return "\xEF\xBB\xBF" + utf8;
  std::string out = mark == Mark::kUtf16Le ? "\xFF\xFE" : "\xFE\xFF";
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned unit = c;
    std::size_t length = 1;
    if (c >= 0xE0) {
      // The 0x3F mask also drops the bits that sign extension adds where char is signed.
      unit = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu);
      length = 3;
    } else if (c >= 0xC0) {
      unit = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu);
      length = 2;
    }
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    out += mark == Mark::kUtf16Le ? std::string{low, high} : std::string{high, low};
    i += length;
  }
  return out;
}

TEST_F(IniTest, FilesWithAByteOrderMarkReadAndWriteInTheirEncoding) {
  // Once: a UTF-8 mark hid the first section (and a write added a second
  // copy of it); a UTF-16 file read as empty, and a write appended
  // single-byte text to it.
  const struct {
    const char* name;
    Mark mark;
  } marks[] = {{"UTF-8", Mark::kUtf8}, {"UTF-16 LE", Mark::kUtf16Le}, {"UTF-16 BE", Mark::kUtf16Be}};
  for (const auto& m : marks) {
    SCOPED_TRACE(m.name);
    std::string file = Write("marked.ini", Encoded(m.mark, kFixture));
    for (const ReadCase& c : kReads) {
      SCOPED_TRACE(c.what);
      char buffer[400];
      std::memset(buffer, 'X', sizeof buffer);
      EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, buffer, c.size, file.c_str()), c.count);
      EXPECT_STREQ(buffer, c.expect);
    }
    for (const WriteCase& c : kWrites) {
      SCOPED_TRACE(c.what);
      // Both sides go through Encoded, so the mark and the byte order must survive the write as
      // well as the text.
      file = Write("marked.ini", Encoded(m.mark, c.before));
      EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file.c_str()));
      EXPECT_EQ(Read(file), Encoded(m.mark, c.after));
    }
    // Text beyond ASCII reads as UTF-8 and is written in the file's own
    // encoding; 8-bit text that is not UTF-8 cannot be, and is refused.
    file = Write("marked.ini", Encoded(m.mark, "[Bitmap Dirs]\nDir1=/home/zo\xC3\xAB\n"));
    char buffer[64];
    // Counts are bytes of UTF-8 whatever the file's encoding: eight for "/home/zo" and two for the
    // last letter.
    EXPECT_EQ(GetPrivateProfileString("Bitmap Dirs", "Dir1", "", buffer, sizeof buffer, file.c_str()), 10u);
    EXPECT_STREQ(buffer, "/home/zo\xC3\xAB");
    EXPECT_TRUE(WritePrivateProfileString("Bitmap Dirs", "Dir2", "/\xE2\x82\xAC", file.c_str()));
    const std::string after = Encoded(m.mark, "[Bitmap Dirs]\nDir1=/home/zo\xC3\xAB\nDir2=/\xE2\x82\xAC\n");
    EXPECT_EQ(Read(file), after);
    // E9 opens a three-byte sequence and nothing follows it, so this is not UTF-8. The comparison
    // below shows that the refusal left the file unchanged.
    EXPECT_FALSE(WritePrivateProfileString("Bitmap Dirs", "Dir3", "/latin\xE9", file.c_str()));
    EXPECT_EQ(Read(file), after);
  }
}

TEST_F(IniTest, UntouchedLinesOfAUtf16FileKeepTheirExactUnits) {
  // A lone surrogate and an odd last byte have no UTF-8 form; the lines
  // that hold them are not the write's and stay unit for unit.
  const std::string before = std::string("\xFF\xFE[\0a\0]\0\n\0x\0=\0\x00\xD8\n\0", 18) + "\x41";
  // The 18 bytes are the mark, four units for [a] and its line end, and four for x, =, the lone
  // surrogate D800 and a line end; the odd byte 41 comes after them.
  std::string file = Write("units.ini", before);
  char buffer[8];
  EXPECT_EQ(GetPrivateProfileString("a", "x", "", buffer, sizeof buffer, file.c_str()), 1u);
  EXPECT_STREQ(buffer, "?") << "a unit with no character reads as '?'";
  EXPECT_TRUE(WritePrivateProfileString("a", "y", "1", file.c_str()));
  // The new line adds four units, 8 bytes, which makes 26, and the odd byte stays last. In \0001
  // the escape takes three octal digits, so it is a zero byte followed by the character 1.
  EXPECT_EQ(Read(file), std::string("\xFF\xFE[\0a\0]\0\n\0x\0=\0\x00\xD8\n\0y\0=\0001\0\n\0", 26) + "\x41");
}

TEST_F(IniTest, OnlyAClosedBracketMakesASectionHeader) {
  // Once: "[b" was taken as the section b, and a line holding only "[" ended
  // the section, hiding the values after it.
  std::string file = Write("brackets.ini", "[a]\nx=1\n[\ny=2\n[b\nz=3\n[c]\nw=4\n");
  // The lines "[" and "[b" are ordinary lines of section a, which therefore runs on to [c]. That
  // is why y and z are found in a, why the section list is just a and c, and why the new key v
  // goes in after z=3.
  char buffer[32];
  EXPECT_EQ(GetPrivateProfileString("a", "y", "-", buffer, sizeof buffer, file.c_str()), 1u);
  EXPECT_STREQ(buffer, "2");
  EXPECT_EQ(GetPrivateProfileString("a", "z", "-", buffer, sizeof buffer, file.c_str()), 1u);
  EXPECT_STREQ(buffer, "3");
  EXPECT_EQ(GetPrivateProfileString("b", "z", "-", buffer, sizeof buffer, file.c_str()), 1u);
  EXPECT_STREQ(buffer, "-");
  DWORD n = GetPrivateProfileString(nullptr, nullptr, "", buffer, sizeof buffer, file.c_str());
  EXPECT_EQ(std::string(buffer, n + 1), std::string("a\0c\0\0", 5));
  EXPECT_TRUE(WritePrivateProfileString("a", "v", "5", file.c_str()));
  EXPECT_EQ(Read(file), "[a]\nx=1\n[\ny=2\n[b\nz=3\nv=5\n[c]\nw=4\n");
}

}  // namespace
