// Module resources end to end: the test module's source is compiled into the
// module by the build, and the platform's resource calls read it back
// through the module's instance handle; the names the source gives its ids
// reach the test through the generated header. Broken sources stop the
// compiler with the line and the fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dialog.h"
#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform_test_module_resource_ids.h"
#include "ovltest/files.h"

namespace {

namespace fs = std::filesystem;

class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = OpenModule(std::string(OVL_PLATFORM_TEST_MODULE_DIR) + "/platform_test_module.dlo");
    bare_ = OpenModule(std::string(OVL_PLATFORM_TEST_MODULE_DIR) + "/platform_bare_module.dlo");
  }
  static void TearDownTestSuite() {
    CloseModule(module_);
    CloseModule(bare_);
  }
  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    ASSERT_NE(bare_, nullptr);
  }
  static HINSTANCE module_;
  static HINSTANCE bare_;
};

HINSTANCE ResourcesTest::module_ = nullptr;
HINSTANCE ResourcesTest::bare_ = nullptr;

struct StringCase {
  UINT id;
  int size;
  const char* expect;
  int count;
};

const StringCase kStrings[] = {
    {1, 256, "First string", 12},
    {2, 256, "Quote \" and backslash \\ and \xe9", 29},
    {7, 10, "A string ", 9},
    {7, 1, "", 0},
    {9, 256, "", 0},   // an empty string in the table
    {3, 256, "", 0},   // not in the table
    {10, 256, "Ten", 3},
    {8, 256, "", 0},   // 010 is ten, not octal eight
    {IDS_ELEVEN, 256, "Eleven", 6},  // named, and given in hex
};

TEST_F(ResourcesTest, StringsLoadByNumberAndAreCutToFit) {
  for (const StringCase& c : kStrings) {
    SCOPED_TRACE(c.id);
    char buffer[300];
    std::memset(buffer, 'X', sizeof buffer);
    EXPECT_EQ(LoadString(module_, c.id, buffer, c.size), c.count);
    EXPECT_STREQ(buffer, c.expect);
    EXPECT_EQ(buffer[c.size], 'X');
  }
  char buffer[8] = "keep";
  EXPECT_EQ(LoadString(module_, 1, buffer, 0), 0);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(LoadString(nullptr, 1, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetModuleResources(bare_), nullptr);
  EXPECT_EQ(LoadString(bare_, 1, buffer, sizeof buffer), 0);
}

TEST_F(ResourcesTest, DialogTemplatesKeepEveryControl) {
  const ResDialog* d = FindDialogTemplate(module_, MAKEINTRESOURCE(IDD_TEST_CONTROL));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d, FindDialogTemplate(module_, 102u));
  EXPECT_STREQ(d->caption, "Test Control");
  EXPECT_EQ(d->cx, 201);
  EXPECT_EQ(d->cy, 159);
  EXPECT_EQ(d->pointSize, 8);
  EXPECT_STREQ(d->font, "MS Sans Serif");
  EXPECT_EQ(d->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  ASSERT_EQ(d->controlCount, 15u);

  const ResControl& ok = d->controls[0];
  EXPECT_EQ(ok.id, 1);
  EXPECT_EQ(ok.kind, ControlKind::DefPushButton);
  EXPECT_STREQ(ok.text, "OK");
  EXPECT_EQ(ok.x, 37);
  EXPECT_EQ(ok.y, 138);
  EXPECT_EQ(ok.cx, 50);
  EXPECT_EQ(ok.cy, 14);
  EXPECT_EQ(ok.style, WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  EXPECT_EQ(ok.name, nullptr);

  EXPECT_STREQ(d->controls[2].text, " Image Control ");
  EXPECT_EQ(d->controls[2].id, -1);
  EXPECT_EQ(d->controls[3].kind, ControlKind::RightText);
  EXPECT_EQ(d->controls[3].style & SS_RIGHT, SS_RIGHT);
  EXPECT_EQ(d->controls[5].kind, ControlKind::Trackbar);
  EXPECT_EQ(d->controls[5].style & TBS_AUTOTICKS, TBS_AUTOTICKS);
  // A named control carries its name; the header gives the same id.
  EXPECT_EQ(d->controls[5].id, IDC_QUALITY);
  EXPECT_STREQ(d->controls[5].name, "IDC_QUALITY");
  EXPECT_EQ(d->controls[6].name, nullptr);
  EXPECT_EQ(d->controls[7].id, IDC_REFLECTIONS);
  EXPECT_EQ(d->controls[8].style & (CBS_DROPDOWNLIST | WS_VSCROLL), CBS_DROPDOWNLIST | WS_VSCROLL);
  EXPECT_EQ(d->controls[9].style & (LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER),
            LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER);
  const ResControl& hidden = d->controls[12];
  EXPECT_EQ(hidden.kind, ControlKind::CustEdit);
  EXPECT_EQ(hidden.style & WS_VISIBLE, 0u);
  EXPECT_EQ(hidden.style & WS_DISABLED, WS_DISABLED);
  EXPECT_EQ(d->controls[13].kind, ControlKind::CustImage);

  const ResDialog* rollup = FindDialogTemplate(module_, 103u);
  ASSERT_NE(rollup, nullptr);
  EXPECT_EQ(rollup->style, WS_CHILD | WS_VISIBLE);
  // The same control in a second dialog keeps its one name.
  EXPECT_EQ(rollup->controls[0].id, IDC_REFLECTIONS);
  EXPECT_STREQ(rollup->controls[0].name, "IDC_REFLECTIONS");
  EXPECT_EQ(FindDialogTemplate(module_, 104u), nullptr);
  EXPECT_EQ(FindDialogTemplate(bare_, 102u), nullptr);
  EXPECT_EQ(FindDialogTemplate(module_, "named"), nullptr);
}

TEST_F(ResourcesTest, BitmapsLoadWithTheirDepthAndPixels) {
  HBITMAP logo = LoadBitmap(module_, 116u);
  ASSERT_NE(logo, nullptr);
  BITMAP info;
  ASSERT_EQ(GetObject(logo, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 5);
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(info.bmBitsPixel, 4);
  EXPECT_EQ(info.bmWidthBytes, 4);  // 5 nibbles padded to 16 bits
  EXPECT_EQ(GetBitmapPalette(logo).size(), 4u);
  // fill 3 (blue), rect 1 1 3 1 1 (red), row 2 "02" (black, green).
  const std::uint32_t expect[3][5] = {{0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF},
                                      {0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000, 0x0000FF},
                                      {0x000000, 0x00FF00, 0x0000FF, 0x0000FF, 0x0000FF}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(GetBitmapPixel(logo, x, y), expect[y][x]) << x << "," << y;
  }
  EXPECT_TRUE(DeleteObject(logo));

  HBITMAP rgb = LoadBitmap(module_, MAKEINTRESOURCE(IDB_RGB));
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(GetObject(rgb, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmBitsPixel, 24);
  EXPECT_EQ(info.bmWidthBytes, 10);
  std::vector<BYTE> bytes = GetBitmapBytes(rgb);
  ASSERT_EQ(bytes.size(), 20u);
  // Stored blue, green, red.
  EXPECT_EQ(bytes[0], 0x30);
  EXPECT_EQ(bytes[1], 0x20);
  EXPECT_EQ(bytes[2], 0x10);
  // row 1 "ffffff" paints its first pixel only.
  EXPECT_EQ(GetBitmapPixel(rgb, 0, 1), 0xFFFFFFu);
  EXPECT_EQ(GetBitmapPixel(rgb, 1, 1), 0x102030u);
  EXPECT_TRUE(DeleteObject(rgb));
  EXPECT_EQ(LoadBitmap(module_, 118u), nullptr);
  EXPECT_EQ(LoadBitmap(bare_, 116u), nullptr);
}

TEST_F(ResourcesTest, VersionInformation) {
  const ResVersion* v = FindVersionInfo(module_);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::vector<WORD>(v->fileVersion, v->fileVersion + 4), (std::vector<WORD>{1, 0, 0, 1}));
  EXPECT_EQ(std::vector<WORD>(v->productVersion, v->productVersion + 4), (std::vector<WORD>{1, 1, 2, 0}));
  EXPECT_STREQ(FindVersionValue(module_, "FileDescription"), "Platform test module");
  EXPECT_STREQ(FindVersionValue(module_, "FileVersion"), "1.1");
  EXPECT_EQ(FindVersionValue(module_, "InternalName"), nullptr);
  EXPECT_EQ(FindVersionInfo(bare_), nullptr);
}

struct BadSource {
  const char* what;
  const char* text;
  const char* message;  // expected in the compiler's error line
};

const BadSource kBadSources[] = {
    {"unknown keyword", "module m\nmenu 1\n", ":2: unknown keyword \"menu\""},
    {"string twice", "string 1 \"a\"\nstring 1 \"b\"\n", ":2: string 1 is defined twice"},
    {"unclosed text", "string 1 \"open\n", ":1: text not closed"},
    {"id out of range", "string 70000 \"x\"\n", ":1: string number: 70000 is outside 0..65535"},
    {"dialog without size", "dialog 5\n  caption \"x\"\nend\n", ":3: dialog without \"size\""},
    {"unknown control kind", "dialog 5\n size 10 10\n control 1 slider \"\" 0 0 1 1\nend\n",
     ":3: unknown control kind \"slider\""},
    {"style of another kind", "dialog 5\n size 10 10\n control 1 pushbutton \"\" 0 0 1 1 autoticks\nend\n",
     ":3: style \"autoticks\" does not apply to a pushbutton"},
    {"control id twice", "dialog 5\n size 10 10\n control 1 ltext \"\" 0 0 1 1\n control 1 ltext \"\" 0 0 1 1\nend\n",
     ":4: control id 1 is used twice"},
    {"block not closed", "stringtable\n 1 \"a\"\n", ":3: the last block is not closed"},
    {"pixels outside the bitmap", "bitmap 1\n size 4 4\n bpp 8\n palette 000000\n rect 2 2 3 1 0\nend\n",
     ":5: rect width: 3 is outside 1..2"},
    {"palette index without entry", "bitmap 1\n size 4 4\n bpp 4\n palette 000000\n fill 3\nend\n",
     ":5: palette index 3 has no palette entry"},
    {"bad depth", "bitmap 1\n size 4 4\n bpp 12\nend\n", ":3: bits per pixel must be"},
    {"row too long", "bitmap 1\n size 2 1\n bpp 24\n row 0 ffffff000000ffffff\nend\n", ":4: row: at most 2 pixels"},
    {"version of three numbers", "version\n fileversion 1.0.1\nend\n", ":2: fileversion needs four numbers"},
    // Names: one header holds them all, so each stands for one resource.
    {"name used twice", "stringtable\n IDS_A 1 \"a\"\n IDS_A 2 \"b\"\nend\n",
     ":3: the name IDS_A is used twice: line 2 gives it to string 1"},
    {"name of a string given to a dialog", "string IDX 1 \"a\"\ndialog IDX 5\n size 1 1\nend\n",
     ":2: the name IDX is used twice: line 1 gives it to string 1"},
    {"control name for a second id",
     "dialog 5\n size 9 9\n control IDC_A 1 ltext \"\" 0 0 1 1\nend\ndialog 6\n size 9 9\n"
     " control IDC_A 2 ltext \"\" 0 0 1 1\nend\n",
     ":7: the name IDC_A is used twice: line 3 gives it to control 1"},
    {"name with a dash", "dialog IDD-MAIN 5\n", ":1: dialog: \"IDD-MAIN\" is not a name"},
    {"name with a dot", "bitmap logo.bmp 5\n", ":1: bitmap: \"logo.bmp\" is not a name"},
    {"name without a number", "string IDS_A \"a\"\n", ":1: string: the name IDS_A needs a number after it"},
    {"name in place of the number", "dialog 5\n size 9 9\n control IDC_A trackbar \"\" 0 0 1 1\nend\n",
     ":3: control: the name IDC_A needs a number after it"},
    {"named control -1", "dialog 5\n size 9 9\n control IDC_LABEL -1 ltext \"\" 0 0 1 1\nend\n",
     ":3: control IDC_LABEL: -1 marks a control the code never addresses"},
};

// A folder for one test's sources and outputs, removed afterwards.
class RescompDir {
 public:
  fs::path operator/(const char* name) const { return dir_ / name; }

  // Compiles |text| as bad.res into bad.cpp and bad_ids.h; the exit status,
  // standard error in |err|.
  int Compile(const std::string& text, std::string* err) const {
    std::ofstream(dir_ / "bad.res", std::ios::binary) << text;
    const std::string command = std::string("\"") + OVL_RESCOMP + "\" \"" + (dir_ / "bad.res").string() + "\" \"" +
                                (dir_ / "bad.cpp").string() + "\" \"" + (dir_ / "bad_ids.h").string() + "\" 2> \"" +
                                (dir_ / "err.txt").string() + "\"";
    const int rc = std::system(command.c_str());
    std::ifstream in(dir_ / "err.txt");
    std::stringstream s;
    s << in.rdbuf();
    *err = s.str();
    return rc;
  }

 private:
  ovltest::TempDir tmp_{"platform_rescomp_"};
  const fs::path& dir_ = tmp_.path();
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ResourceCompilerTest, BrokenSourcesNameTheLineAndWriteNothing) {
  RescompDir dir;
  for (const BadSource& c : kBadSources) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "bad.cpp");
    fs::remove(dir / "bad_ids.h");
    std::string err;
    EXPECT_NE(dir.Compile(c.text, &err), 0);
    EXPECT_FALSE(fs::exists(dir / "bad.cpp"));
    EXPECT_FALSE(fs::exists(dir / "bad_ids.h"));
    EXPECT_NE(err.find((dir / "bad.res").string() + c.message), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// Names are optional per entry; the header lists the given ones by kind in
// source order, numbers in decimal, a control named in two dialogs once.
TEST(ResourceCompilerTest, NamedIdsBecomeOneHeader) {
  RescompDir dir;
  const char* source =
      "module named\n"
      "stringtable\n"
      "  IDS_FIRST 1 \"a\"\n"
      "  2 \"b\"\n"
      "end\n"
      "string IDS_HEX 0x10 \"c\"\n"
      "dialog IDD_MAIN 100\n"
      "  size 10 10\n"
      "  control IDC_GO 1000 pushbutton \"Go\" 0 0 1 1\n"
      "  control 1001 ltext \"\" 0 0 1 1\n"
      "  control _Lower_9 1002 ltext \"\" 0 0 1 1\n"
      "end\n"
      "dialog 101\n"
      "  size 10 10\n"
      "  control IDC_GO 1000 pushbutton \"Go\" 0 0 1 1\n"
      "end\n"
      "bitmap IDB_LOGO 7\n"
      "  size 1 1\n"
      "  bpp 24\n"
      "end\n";
  std::string err;
  ASSERT_EQ(dir.Compile(source, &err), 0) << err;
  EXPECT_EQ(err, "");
  const std::string expect = "// Generated by ovl_rescomp from " + (dir / "bad.res").string() +
                             ". Do not edit.\n"
                             "// The named resource ids of module \"named\".\n"
                             "#pragma once\n"
                             "\n// Strings\n"
                             "constexpr unsigned IDS_FIRST = 1;\n"
                             "constexpr unsigned IDS_HEX = 16;\n"
                             "\n// Dialog templates\n"
                             "constexpr unsigned IDD_MAIN = 100;\n"
                             "\n// Dialog controls\n"
                             "constexpr int IDC_GO = 1000;\n"
                             "constexpr int _Lower_9 = 1002;\n"
                             "\n// Bitmaps\n"
                             "constexpr unsigned IDB_LOGO = 7;\n";
  EXPECT_EQ(ReadText(dir / "bad_ids.h"), expect);
  // The table carries the control names, for hosts that address controls by
  // name; unnamed controls carry null.
  const std::string table = ReadText(dir / "bad.cpp");
  EXPECT_NE(table.find("\"Go\", 0, 0, 1, 1, 0x50000000u, \"IDC_GO\"}"), std::string::npos) << table;
  EXPECT_NE(table.find("{1001, ControlKind::LeftText, \"\", 0, 0, 1, 1, 0x50000000u, nullptr}"), std::string::npos)
      << table;

  // A source without names gives a header without constants.
  ASSERT_EQ(dir.Compile("string 1 \"a\"\n", &err), 0) << err;
  EXPECT_EQ(ReadText(dir / "bad_ids.h").find("constexpr"), std::string::npos);
}

}  // namespace
