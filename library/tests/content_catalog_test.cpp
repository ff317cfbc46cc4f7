// The content catalogue against small map-path trees made by each test: the
// host directory with its ini file, map directories with OVL files written by
// the writer library, and files that must not be listed.
#include "content_catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ovltest/files.h"
#include "ovltest/ovl_builder.h"
#include "debug.h"
#include "interface.h"
#include "ovl_format.h"
#include "ovl_writer.h"
#include "platform/types.h"

namespace {

namespace fs = std::filesystem;
using ovltest::Bytes;

// A valid content whose datastreams are stand-ins: the catalogue reads only
// the header and the text lines.
OvlContent Content(const std::string& type, const std::string& name, std::uint32_t id1 = 1,
                   std::uint32_t id2 = 2) {
  OvlContent c = ovltest::ImageContent({{0xFF, 0xD8, 0xFF, 0xD9}}, 72, 1, name);
  c.header.contentId1 = id1;
  c.header.contentId2 = id2;
  c.header.width = 0.5;
  c.header.height = 1.75;
  c.header.randomHeightMin = 1.5;
  c.header.randomHeightMax = 1.9;
  c.header.brightness = 40;
  c.contentType = type;
  c.line3 = "line three";
  c.objectName = name + "Obj";
  return c;
}

void WriteContent(const std::string& path, const OvlContent& content) {
  std::string error;
  ASSERT_TRUE(WriteOvlFile(path.c_str(), content, true, nullptr, &error)) << error;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(static_cast<bool>(out)) << path;
}

// The 88 header bytes of |content| as the writer lays them out.
Bytes HeaderBytes(const fs::path& scratch, const OvlContent& content) {
  const std::string path = (scratch / "header-source.ovl").string();
  WriteContent(path, content);
  Bytes bytes = ovltest::ReadBytes(path);
  fs::remove(path);
  bytes.resize(kOvlHeaderSize);
  return bytes;
}

// A file of the writer's header for |content| followed by |text| as the text
// area, for lines the writer refuses to write.
void WriteHeaderAndText(const fs::path& scratch, const std::string& path, const OvlContent& content,
                        const std::string& text) {
  Bytes bytes = HeaderBytes(scratch, content);
  bytes.insert(bytes.end(), text.begin(), text.end());
  ASSERT_TRUE(ovltest::WriteBytes(path, bytes)) << path;
}

// The catalogue in index order, as "Type:Name,Name|Type:Name|". Also checks
// that the stored indexes are the list positions, as after a completed scan.
std::string Describe(const ContentCatalog& catalog) {
  std::string out;
  const std::vector<const ContentCategory*> categories = catalog.CategoriesInOrder();
  EXPECT_EQ(static_cast<int>(categories.size()), catalog.categoryCount());
  for (int c = 0; c < catalog.categoryCount(); ++c) {
    const ContentCategory* category = catalog.CategoryAt(c);
    EXPECT_EQ(category, categories[c]) << "category " << c << " is not in list position";
    EXPECT_EQ(category->index(), c);
    out += std::string(category->name()) + ":";
    const std::vector<const ContentEntry*> entries = category->EntriesInOrder();
    EXPECT_EQ(static_cast<int>(entries.size()), category->entryCount());
    for (int e = 0; e < category->entryCount(); ++e) {
      const ContentEntry* entry = catalog.EntryAt(c, e);
      EXPECT_EQ(entry, entries[e]) << "entry " << c << "," << e << " is not in list position";
      EXPECT_EQ(entry->index, e);
      out += std::string(e > 0 ? "," : "") + entry->name;
    }
    out += "|";
  }
  return out;
}

// A host directory with its ini file and map directories under one
// temporary folder; the core interface's host directory points at it.
class CatalogTree : public ::testing::Test {
 protected:
  CatalogTree() : temp_("catalog_") {
    host_ = temp_.path() / "host";
    fs::create_directories(host_);
    GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, host_.string() + kPathSeparator);
  }

  // A map directory below the temporary folder (made when missing).
  std::string Dir(const std::string& name) {
    fs::path dir = temp_.path() / name;
    fs::create_directories(dir);
    return dir.string();
  }

  // Writes the host's ini file |iniName| with section "BitmapDirs" and the
  // given "key=value" lines.
  void WriteIni(const std::vector<std::string>& lines, const std::string& iniName = "3dsmax.ini") {
    std::string text = "[Directories]\nMaps=elsewhere\n[BitmapDirs]\n";
    for (const std::string& line : lines) text += line + "\n";
    text += "[Other]\ndir1=" + Dir("other") + "\n";
    WriteText((host_ / iniName).string(), text);
  }

  void Add(const std::string& dir, const std::string& file, const OvlContent& content) {
    WriteContent(Dir(dir) + kPathSeparator + file, content);
  }

  ovltest::TempDir temp_;
  fs::path host_;
};

// --- the map paths of the ini file ---

TEST_F(CatalogTree, KeysAndIniFilesDecideWhichDirectoriesAreSearched) {
  struct Case {
    const char* label;
    std::vector<std::string> maxIni;  // lines of "3dsmax.ini"; none: no such file
    std::vector<std::string> vizIni;  // lines of "3dsviz.ini"; none: no such file
    std::string expected;
  };
  // $a, $b, $c stand for the map directories a, b, c (one content type
  // each); $x for a directory that does not exist.
  const std::vector<Case> cases = {
      {"gap after key 3 ends the keys", {"dir1=$a", "dir2=$b", "dir4=$c"}, {}, "A:a|B:b|"},
      {"NONE ends the keys", {"dir1=$a", "dir2=NONE", "dir3=$b"}, {}, "A:a|"},
      {"none in lower case is a directory", {"dir1=$a", "dir2=none", "dir3=$b"}, {}, "A:a|B:b|"},
      {"empty value searches the root and goes on", {"dir1=", "dir2=$b"}, {}, "B:b|"},
      {"missing directory adds nothing and goes on", {"dir1=$x", "dir2=$c"}, {}, "C:c|"},
      {"first key missing", {"dir2=$a"}, {}, ""},
      {"keys out of order in the file", {"dir3=$c", "dir1=$a", "dir2=$b"}, {}, "A:a|B:b|C:c|"},
      {"key names match without regard to case", {"DIR1=$a", "Dir2=$b"}, {}, "A:a|B:b|"},
      {"second ini name when the first is absent", {}, {"dir1=$b"}, "B:b|"},
      {"first ini name wins over the second", {"dir1=$a"}, {"dir1=$b"}, "A:a|"},
      {"the first ini name without map keys: the second is not read", {"nodirs=1"}, {"dir1=$b"}, ""},
  };
  const std::string dirs[] = {Dir("a"), Dir("b"), Dir("c")};
  Add("a", "a.ovl", Content("A", "a"));
  Add("b", "b.ovl", Content("B", "b"));
  Add("c", "c.ovl", Content("C", "c"));
  auto expand = [&](std::vector<std::string> lines) {
    for (std::string& line : lines) {
      const std::size_t at = line.find('$');
      if (at == std::string::npos) continue;
      const char which = line[at + 1];
      const std::string dir = which == 'x' ? (temp_.path() / "missing").string() : dirs[which - 'a'];
      line.replace(at, 2, dir);
    }
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(host_ / "3dsmax.ini");
    fs::remove(host_ / "3dsviz.ini");
    if (!c.maxIni.empty()) WriteIni(expand(c.maxIni), "3dsmax.ini");
    if (!c.vizIni.empty()) WriteIni(expand(c.vizIni), "3dsviz.ini");
    ContentCatalog catalog;
    catalog.Scan();
    EXPECT_EQ(Describe(catalog), c.expected);
  }
}

TEST_F(CatalogTree, KeysRunUpToDir999AndNoFurther) {
  std::vector<std::string> lines;
  const std::string empty = Dir("empty");
  for (int n = 1; n <= 998; ++n) lines.push_back("dir" + std::to_string(n) + "=" + empty);
  lines.push_back("dir999=" + Dir("last"));
  lines.push_back("dir1000=" + Dir("beyond"));
  Add("last", "x.ovl", Content("Last", "x"));
  Add("beyond", "y.ovl", Content("Beyond", "y"));
  WriteIni(lines);
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "Last:x|");
}

TEST_F(CatalogTree, NoIniFileLeavesTheCatalogueAsItWas) {
  Add("a", "a.ovl", Content("A", "a"));
  ContentCatalog catalog;
  // Two categories added by hand keep their provisional indexes: without an
  // ini file the scan does not renumber.
  catalog.FindOrAddCategory("Zeta");
  catalog.FindOrAddCategory("Alpha");
  const std::time_t before = std::time(nullptr);
  catalog.Scan();
  EXPECT_GE(catalog.randomSeed, static_cast<std::int32_t>(before));
  ASSERT_EQ(catalog.categoryCount(), 2);
  EXPECT_STREQ(catalog.CategoryName(0), "Zeta");
  EXPECT_STREQ(catalog.CategoryName(1), "Alpha");
  EXPECT_STREQ(catalog.CategoriesInOrder()[0]->name(), "Alpha");
}

// A folder named like the first ini file once counted as that file (it
// opened), so the second name was never tried and nothing was listed.
TEST_F(CatalogTree, AFolderNamedLikeTheFirstIniFileDoesNotHideTheSecond) {
  Add("b", "b.ovl", Content("B", "b"));
  fs::create_directories(host_ / "3dsmax.ini");
  WriteIni({"dir1=" + Dir("b")}, "3dsviz.ini");
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "B:b|");
}

TEST_F(CatalogTree, HostDirectoryTooLongForAnIniPathReadsAsNoIni) {
  Add("a", "a.ovl", Content("A", "a"));
  WriteIni({"dir1=" + Dir("a")});
  // The ini name appended to this directory no longer fits the platform's
  // path buffer; a cut name would name another file.
  std::string longDir = host_.string() + kPathSeparator;
  while (longDir.size() + std::string("3dsmax.ini").size() < kMaxPath) longDir += "x/";
  GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, longDir);
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(catalog.categoryCount(), 0);
}

TEST_F(CatalogTree, TrailingSeparatorOrNotGivesTheSameEntriesAndPaths) {
  Add("a", "one.ovl", Content("A", "one"));
  Add("a", "two.ovl", Content("A", "two"));
  const std::string expectedPath = Dir("a") + kPathSeparator + "one.ovl";
  for (const std::string& value : {Dir("a"), Dir("a") + kPathSeparator}) {
    SCOPED_TRACE(value);
    WriteIni({"dir1=" + value});
    ContentCatalog catalog;
    catalog.Scan();
    EXPECT_EQ(Describe(catalog), "A:one,two|");
    EXPECT_STREQ(catalog.EntryPath(0, 0), expectedPath.c_str());
  }
}

TEST_F(CatalogTree, TooLongDirectoryValueIsSkippedAndTheKeysGoOn) {
  Add("b", "b.ovl", Content("B", "b"));
  // 300 characters: more than a value may hold.
  WriteIni({"dir1=" + std::string(300, 'd'), "dir2=" + Dir("b")});
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "B:b|");
}

// Map paths that name nothing, or a file, are kept for the user's message
// and named in the host log; folders, the root (an empty value) and a value
// given twice are handled as they should be.
TEST_F(CatalogTree, MapPathsWithoutAFolderAreKeptAndNamed) {
  Add("a", "a.ovl", Content("A", "a"));
  const std::string missing = (temp_.path() / "gone").string();
  const std::string file = (temp_.path() / "plain.txt").string();
  WriteText(file, "not a folder");
  WriteIni({"dir1=" + missing, "dir2=" + Dir("a"), "dir3=" + file, "dir4=" + file + kPathSeparator,
            "dir5=" + missing, "dir6=", "dir7=" + Dir("empty")});
  HostLogClear();
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "A:a|");
  struct Expect {
    std::string dir;
    MissingMapDir::Reason reason;
  };
  const std::vector<Expect> expected = {{missing, MissingMapDir::kDoesNotExist},
                                        {file, MissingMapDir::kNotAFolder},
                                        {file + kPathSeparator, MissingMapDir::kNotAFolder}};
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const std::vector<MissingMapDir>& found = catalog.MissingMapDirs();
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(found[i].dir, expected[i].dir);
      EXPECT_EQ(found[i].reason, expected[i].reason);
    }
  };
  check("after a scan");
  const std::string log = HostLogText();
  EXPECT_NE(log.find("ambrel: map path '" + missing + "' does not exist\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ambrel: map path '" + file + "' is not a folder\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(Dir("a") + "'"), std::string::npos) << log;
  // A rebuild starts the list afresh; a clear empties it.
  catalog.Rebuild();
  check("after a rebuild");
  catalog.Clear();
  EXPECT_TRUE(catalog.MissingMapDirs().empty());
}

// --- which files become entries, and what an entry holds ---

TEST_F(CatalogTree, OnlyAcceptedOvlFilesAreListed) {
  const std::string dir = Dir("maps");
  Add("maps", "good.ovl", Content("People", "Good"));
  Add("maps", "upper.OVL", Content("People", "Upper"));  // the pattern ignores case
  OvlContent kind3 = Content("People", "Kind3");
  kind3.header.kind = 3;
  Add("maps", "kind3.ovl", kind3);

  // A proxy file: the path of an OVL file, as text.
  WriteText(dir + "/tmp_0180.ovl", dir + "/good.ovl");
  OvlContent kind2 = Content("People", "Kind2");
  kind2.anyVersionAndKind = true;
  kind2.header.version = 3;
  kind2.header.kind = 2;
  Add("maps", "kind2.ovl", kind2);
  OvlContent version4 = Content("People", "Version4");
  version4.anyVersionAndKind = true;
  version4.header.version = 4;
  version4.header.kind = 1;
  Add("maps", "version4.ovl", version4);
  // Seven bytes: too short for the version and kind words.
  ASSERT_TRUE(ovltest::WriteBytes(dir + "/short7.ovl", {3, 0, 0, 0, 1, 0, 0}));
  ASSERT_TRUE(ovltest::WriteBytes(dir + "/empty.ovl", {}));
  // Another extension, and a directory with the extension.
  Add("maps", "good.ovl.bak", Content("People", "Backup"));
  fs::create_directories(dir + "/folder.ovl");
  WriteContent(dir + "/folder.ovl/inside.ovl", Content("People", "Inside"));

  WriteIni({"dir1=" + dir});
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "People:Good,Kind3,Upper|");
}

// Every "*.ovl" file that is not listed is named with its reason in the
// host log; an accepted file is not named.
TEST_F(CatalogTree, EverySkippedFileIsNamedWithItsReason) {
  const std::string dir = Dir("maps");
  Add("maps", "good.ovl", Content("People", "Good"));
  WriteText(dir + "/text.ovl", dir + "/good.ovl");
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  ASSERT_TRUE(ovltest::WriteBytes(dir + "/picture.ovl", png));
  OvlContent foreign = Content("People", "Foreign");
  foreign.anyVersionAndKind = true;
  foreign.header.version = 7;
  foreign.header.kind = 1;
  Add("maps", "foreign.ovl", foreign);
  OvlContent kind2 = Content("People", "Kind2");
  kind2.anyVersionAndKind = true;
  kind2.header.version = 3;
  kind2.header.kind = 2;
  Add("maps", "kind2.ovl", kind2);
  ASSERT_TRUE(ovltest::WriteBytes(dir + "/short7.ovl", {3, 0, 0, 0, 1, 0, 0}));
  ASSERT_TRUE(ovltest::WriteBytes(dir + "/empty.ovl", {}));
  WriteIni({"dir1=" + dir});

  HostLogClear();
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "People:Good|");
  const std::string log = HostLogText();
  // The text file's version and kind words are its first eight characters.
  const Bytes text = ovltest::ReadBytes(dir + "/text.ovl");
  auto word = [&text](std::size_t at) {
    return std::to_string(text[at] | text[at + 1] << 8 | text[at + 2] << 16 |
                          static_cast<std::uint32_t>(text[at + 3]) << 24);
  };
  const std::pair<const char*, std::string> expected[] = {
      {"text.ovl", "not an OVL content file (version " + word(0) + ", kind " + word(4) + ")"},
      {"picture.ovl", "not an OVL content file (version 1196314761, kind 169478669)"},
      {"foreign.ovl", "not an OVL content file (version 7, kind 1)"},
      {"kind2.ovl", "not an OVL content file (version 3, kind 2)"},
      {"short7.ovl", "too short for an OVL content file (7 bytes)"},
      {"empty.ovl", "too short for an OVL content file (0 bytes)"},
  };
  for (const auto& [file, reason] : expected) {
    SCOPED_TRACE(file);
    const std::string line = "ambrel: skipped '" + dir + "/" + file + "': " + reason;
    const std::size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "named once";
  }
  EXPECT_EQ(log.find("good.ovl'"), std::string::npos) << log;
}

TEST_F(CatalogTree, ShortAcceptedFileReadsZerosAndEmptyTexts) {
  const std::string dir = Dir("maps");
  // Version, kind and contentId1: the rest of the header and all text lines
  // are missing.
  ASSERT_TRUE(ovltest::WriteBytes(dir + "/words.ovl", {3, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0}));
  WriteIni({"dir1=" + dir});
  ContentCatalog catalog;
  catalog.Scan();
  ASSERT_EQ(Describe(catalog), ":|");
  const ContentEntry* entry = catalog.EntryAt(0, 0);
  EXPECT_EQ(entry->contentId1, 9u);
  EXPECT_EQ(entry->contentId2, 0u);
  EXPECT_EQ(entry->height, 0.0);
  EXPECT_EQ(entry->angleCount, 0);  // read as 0; only a missing entry reads 360
  EXPECT_STREQ(entry->objectName, "");
}

// A value the file holds only in part was once made of the bytes there and
// zeros; it reads 0 like a value that is missing altogether.
TEST_F(CatalogTree, AHeaderValueOnlyPartlyInAShortFileReadsAsZero) {
  const std::string dir = Dir("maps");
  OvlContent content = Content("People", "Walker", 0x89ABCDEF, 0xFEDCBA98);
  content.header.width = 0.625;
  content.header.height = 1.8125;
  content.header.randomHeightMin = -2.5;
  content.header.randomHeightMax = 1e300;
  content.header.angleCount = 0x01020304;
  content.header.brightness = 0x05060708;
  const Bytes header = HeaderBytes(temp_.path(), content);
  WriteIni({"dir1=" + dir});
  // Every length from the two words to the end of the catalogue's fields:
  // each value is read whole or not at all.
  for (std::size_t size = 8; size <= 56; ++size) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    fs::remove_all(dir);
    Dir("maps");
    ASSERT_TRUE(ovltest::WriteBytes(dir + "/cut.ovl", Bytes(header.begin(), header.begin() + size)));
    ContentCatalog catalog;
    catalog.Scan();
    const ContentEntry* entry = catalog.EntryAt(0, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->contentId1, size >= 12 ? 0x89ABCDEFu : 0u);
    EXPECT_EQ(entry->contentId2, size >= 16 ? 0xFEDCBA98u : 0u);
    EXPECT_EQ(entry->width, size >= 24 ? 0.625 : 0.0);
    EXPECT_EQ(entry->height, size >= 32 ? 1.8125 : 0.0);
    EXPECT_EQ(entry->randomHeightMin, size >= 40 ? -2.5 : 0.0);
    EXPECT_EQ(entry->randomHeightMax, size >= 48 ? 1e300 : 0.0);
    EXPECT_EQ(entry->angleCount, size >= 52 ? 0x01020304 : 0);
    EXPECT_EQ(entry->brightness, size >= 56 ? 0x05060708 : 0);
  }
}

TEST_F(CatalogTree, EntryHoldsTheHeaderValuesTextsAndPath) {
  OvlContent content = Content("People", "Walker", 0x89ABCDEF, 0xFEDCBA98);
  content.header.width = 0.625;
  content.header.height = 1.8125;
  content.header.randomHeightMin = -2.5;
  content.header.randomHeightMax = 1e300;
  content.header.angleCount = -7;
  content.header.brightness = 100;
  content.objectName = "Walker01";
  Add("maps", "walker.ovl", content);
  WriteIni({"dir1=" + Dir("maps")});
  ContentCatalog catalog;
  catalog.Scan();
  ASSERT_EQ(Describe(catalog), "People:Walker|");
  EXPECT_STREQ(catalog.EntryName(0, 0), "Walker");
  EXPECT_STREQ(catalog.EntryObjectName(0, 0), "Walker01");
  EXPECT_EQ(std::string(catalog.EntryPath(0, 0)), Dir("maps") + "/walker.ovl");
  EXPECT_EQ(catalog.EntryContentId1(0, 0), 0x89ABCDEFu);
  EXPECT_EQ(catalog.EntryContentId2(0, 0), 0xFEDCBA98u);
  EXPECT_EQ(catalog.EntryWidth(0, 0), 0.625);
  EXPECT_EQ(catalog.EntryHeight(0, 0), 1.8125);
  EXPECT_EQ(catalog.EntryRandomHeightMin(0, 0), -2.5);
  EXPECT_EQ(catalog.EntryRandomHeightMax(0, 0), 1e300);
  EXPECT_EQ(catalog.EntryAngleCount(0, 0), -7);
  EXPECT_EQ(catalog.EntryBrightness(0, 0), 100);
  EXPECT_EQ(catalog.EntryCenterOffset(0, 0), 0.0);
  EXPECT_EQ(catalog.EntryCount(0), 1);
}

TEST_F(CatalogTree, LongLinesAreCutByTheLineRule) {
  const std::string dir = Dir("maps");
  const OvlContent header = Content("unused", "unused");
  const std::string type60(60, 'T');
  const std::string name60 = std::string(49, 'N') + "0123456789x";  // 60 characters
  struct Case {
    const char* label;
    std::string text;  // the text area
    std::string type, name, objectName;
  };
  const std::vector<Case> cases = {
      {"49 characters are read whole", std::string(49, 't') + "\n" + std::string(49, 'n') + "\nl3\n" +
                                           std::string(49, 'o') + "\n",
       std::string(49, 't'), std::string(49, 'n'), std::string(49, 'o')},
      // The content type is cut to 49; the entry's own pass steps over line 1
      // with the wide room, so the name is not shifted.
      {"long content type", type60 + "\nName\nl3\nObject\n", std::string(49, 'T'), "Name", "Object"},
      // The 50th character is dropped with the cut, the rest of the line is
      // read as line 3 and the real line 3 becomes the object name.
      {"long name shifts the lines after it", "Type\n" + name60 + "\nthird\nObject\n", "Type",
       std::string(49, 'N'), "third"},
      {"a carriage return stays in the text", "Type\r\nName\r\nl3\r\nObject\r\n", "Type\r", "Name\r",
       "Object\r"},
      {"lines missing at the end", "Type\nName", "Type", "Nam", ""},
      {"298-character line 3 does not disturb line 4",
       "Type\nName\n" + std::string(298, '3') + "\nObject\n", "Type", "Name", "Object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteHeaderAndText(temp_.path(), dir + "/f.ovl", header, c.text);
    WriteIni({"dir1=" + dir});
    ContentCatalog catalog;
    catalog.Scan();
    ASSERT_EQ(catalog.categoryCount(), 1);
    EXPECT_EQ(std::string(catalog.CategoryName(0)), c.type);
    EXPECT_EQ(std::string(catalog.EntryName(0, 0)), c.name);
    EXPECT_EQ(std::string(catalog.EntryObjectName(0, 0)), c.objectName);
    // The format's own readers take the same texts from the file.
    OvlHeader read;
    OvlTextLines lines;
    ASSERT_TRUE(ReadOvlCatalogEntry((dir + "/f.ovl").c_str(), &read, &lines));
    EXPECT_STREQ(catalog.CategoryName(0), lines.contentType);
    EXPECT_STREQ(catalog.EntryName(0, 0), lines.name);
    EXPECT_STREQ(catalog.EntryObjectName(0, 0), lines.objectName);
  }
}

TEST_F(CatalogTree, FullPathsLongerThanAnEntryHoldsAreSkipped) {
  // A folder deep enough that the file names below bring the full path to
  // exactly 265 characters (listed) and 266 (skipped).
  std::string dir = Dir("deep");
  dir += "/" + std::string(150, 'd');
  fs::create_directories(dir);
  const std::size_t room = kEntryPathSize - 1 - dir.size() - 1;  // the name for 265 characters
  ASSERT_GT(room, 10u);
  const std::string fits = std::string(room - 4, 'f') + ".ovl";
  const std::string longer = std::string(room - 3, 'g') + ".ovl";
  WriteContent(dir + "/" + fits, Content("Deep", "fits"));
  WriteContent(dir + "/" + longer, Content("Deep", "longer"));
  WriteIni({"dir1=" + dir});
  HostLogClear();
  ContentCatalog catalog;
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "Deep:fits|");
  EXPECT_EQ(std::string(catalog.EntryPath(0, 0)).size(), kEntryPathSize - 1);
  EXPECT_NE(HostLogText().find("ambrel: skipped '" + dir + "/" + longer +
                               "': its full path is longer than the 265 characters an entry holds"),
            std::string::npos)
      << HostLogText();
}

// Scans |dir| and |other| as a user that cannot read "locked.ovl". The
// superuser reads every file, so it scans in a child process that has given
// its rights up; the child's exit code is the check.
TEST_F(CatalogTree, UnreadableFileIsSkippedAndTheScanGoesOn) {
  const std::string dir = Dir("maps");
  Add("maps", "locked.ovl", Content("People", "Locked"));
  Add("maps", "open.ovl", Content("People", "Open"));
  Add("other", "more.ovl", Content("More", "more"));
  ASSERT_EQ(::chmod((dir + "/locked.ovl").c_str(), 0), 0);
  WriteIni({"dir1=" + dir, "dir2=" + Dir("other")});
  auto scanAsUser = [&dir] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    HostLogClear();
    ContentCatalog catalog;
    catalog.Scan();
    if (Describe(catalog) != "More:more|People:Open|") std::_Exit(1);
    // Named with the platform's reason.
    const std::string line = "ambrel: skipped '" + dir + "/locked.ovl': cannot be opened (" + std::strerror(EACCES) + ")";
    std::_Exit(HostLogText().find(line) != std::string::npos ? 0 : 3);
  };
  EXPECT_EXIT(scanAsUser(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CatalogTree, EntriesAddedAfterALookupAreFound) {
  const std::string path = Dir("maps") + "/x.ovl";
  WriteContent(path, Content("T", "x", 41, 42));
  ContentCatalog catalog;
  ContentCategory* category = catalog.FindOrAddCategory("T");
  EXPECT_FALSE(catalog.FindByContentId(41, 42).found());
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(category->AddEntryFromFile(file, path.c_str()));
  std::fclose(file);
  EXPECT_TRUE(catalog.FindByContentId(41, 42).found());
}

// --- order ---

TEST_F(CatalogTree, CategoriesAndEntriesAreListedInNameOrder) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // content type, name
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Walking and walking are two categories, upper case first",
       {{"walking", "w1"}, {"Walking", "W1"}, {"Walking", "W2"}},
       "Walking:W1,W2|walking:w1|"},
      {"B, A, C are listed A, B, C", {{"T", "B"}, {"T", "A"}, {"T", "C"}}, "T:A,B,C|"},
      {"a prefix sorts first", {{"Walkers", "x"}, {"Walk", "y"}, {"", "z"}}, ":z|Walk:y|Walkers:x|"},
      {"bytes above 127 sort after ASCII", {{"\xC4pfel", "x"}, {"Zebra", "y"}}, "Zebra:y|\xC4pfel:x|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(temp_.path() / "maps");
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      Add("maps", "f" + std::to_string(i) + ".ovl", Content(c.files[i].first, c.files[i].second));
    }
    WriteIni({"dir1=" + Dir("maps")});
    ContentCatalog catalog;
    catalog.Scan();
    EXPECT_EQ(Describe(catalog), c.expected);
  }
}

// The order rule as the catalogue states it, on a literal linked list.
struct Item {
  std::string name;
  std::uint32_t tag;
};
void InsertLiterally(std::list<Item>& list, const Item& item) {
  if (list.empty() || item.name < list.front().name) {  // std::string compares bytes unsigned
    list.push_front(item);
    return;
  }
  auto it = std::next(list.begin());
  while (it != list.end() && it->name < item.name) ++it;
  list.insert(it, item);
}

// Equal names keep the order rule's exact placement: every insertion order
// of a few names with many repeats gives the order the literal list gives,
// before and after renumbering, and FindByContentId finds the first equal
// identity in that order.
TEST_F(CatalogTree, EqualNamesFollowTheOrderRuleExactly) {
  const fs::path scratch = temp_.path();
  std::mt19937 random(12345);
  const std::vector<std::string> names = {"A", "B", "AB", "b", "", "A\xE9"};
  // One file per name; the identity word that tells equal names apart is
  // patched into a copy held in memory.
  std::vector<Bytes> files;
  for (const std::string& name : names) {
    const std::string path = (scratch / "n.ovl").string();
    WriteContent(path, Content("T", name));
    files.push_back(ovltest::ReadBytes(path));
  }
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ContentCatalog catalog;
    ContentCategory* category = catalog.FindOrAddCategory("T");
    ASSERT_NE(category, nullptr);
    std::list<Item> literal;
    const int count = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      const std::size_t which = random() % (round < 20 ? 3 : names.size());
      Bytes bytes = files[which];
      const std::uint32_t tag = static_cast<std::uint32_t>(i);
      for (int b = 0; b < 4; ++b) bytes[8 + b] = static_cast<std::uint8_t>(tag >> (8 * b));
      bytes[12] = static_cast<std::uint8_t>(which);  // contentId2: the name's number
      std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
      ASSERT_NE(file, nullptr);
      ASSERT_TRUE(category->AddEntryFromFile(file, "/maps/x.ovl"));
      std::fclose(file);
      InsertLiterally(literal, Item{names[which], tag});
      // The provisional index is the number of entries before.
      EXPECT_EQ(category->EntryAt(i)->contentId1, tag);
      EXPECT_EQ(category->EntryAt(i)->index, i);
    }
    std::vector<std::uint32_t> expected;
    for (const Item& item : literal) expected.push_back(item.tag);
    std::vector<std::uint32_t> listed;
    for (const ContentEntry* entry : category->EntriesInOrder()) listed.push_back(entry->contentId1);
    EXPECT_EQ(listed, expected) << "before renumbering";

    // The lookup answers stored indexes: provisional ones (the order of
    // adding) before the renumbering, list positions after it.
    for (int i = 0; i < count; ++i) {
      const std::uint32_t which = category->EntryAt(i)->contentId2;
      const ContentLocation at = catalog.FindByContentId(static_cast<std::uint32_t>(i), which);
      EXPECT_EQ(at.categoryIndex, 0);
      EXPECT_EQ(at.entryIndex, i);
    }

    // Renumbering through a scan of an empty map path.
    WriteIni({"dir1=" + Dir("nothing")});
    catalog.Scan();
    listed.clear();
    for (int e = 0; e < category->entryCount(); ++e) listed.push_back(catalog.EntryAt(0, e)->contentId1);
    EXPECT_EQ(listed, expected) << "after renumbering";
    for (int e = 0; e < category->entryCount(); ++e) {
      const ContentEntry* entry = catalog.EntryAt(0, e);
      const ContentLocation at = catalog.FindByContentId(entry->contentId1, entry->contentId2);
      EXPECT_EQ(at.entryIndex, e);
    }
    Describe(catalog);
  }
}

TEST_F(CatalogTree, FindByContentIdReturnsTheFirstMatchInListOrder) {
  // (7, 7) three times: in category B, and twice in category A (entries
  // Zed and Yew); A sorts first, and Yew before Zed.
  Add("maps", "b.ovl", Content("B", "Bee", 7, 7));
  Add("maps", "z.ovl", Content("A", "Zed", 7, 7));
  Add("maps", "y.ovl", Content("A", "Yew", 7, 7));
  Add("maps", "x.ovl", Content("A", "Xi", 7, 8));
  Add("maps", "w.ovl", Content("B", "Wu", 8, 7));
  WriteIni({"dir1=" + Dir("maps")});
  ContentCatalog catalog;
  catalog.Scan();
  ASSERT_EQ(Describe(catalog), "A:Xi,Yew,Zed|B:Bee,Wu|");
  struct Case {
    std::uint32_t id1, id2;
    int category, entry;
  };
  const Case cases[] = {{7, 7, 0, 1}, {7, 8, 0, 0}, {8, 7, 1, 1}, {8, 8, -1, -1}, {0, 0, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id1) + "," + std::to_string(c.id2));
    const ContentLocation at = catalog.FindByContentId(c.id1, c.id2);
    EXPECT_EQ(at.categoryIndex, c.category);
    EXPECT_EQ(at.entryIndex, c.entry);
    EXPECT_EQ(at.found(), c.category >= 0);
  }
}

// Duplicate identities over many entries, against a walk of the lists.
TEST_F(CatalogTree, FindByContentIdAgreesWithAWalkOfTheLists) {
  std::mt19937 random(99);
  for (int i = 0; i < 60; ++i) {
    const std::string type = std::string(1, static_cast<char>('A' + random() % 4));
    const std::string name = std::string(1, static_cast<char>('a' + random() % 5));
    Add("maps", "f" + std::to_string(i) + ".ovl",
        Content(type, name, static_cast<std::uint32_t>(random() % 6), static_cast<std::uint32_t>(random() % 2)));
  }
  WriteIni({"dir1=" + Dir("maps")});
  ContentCatalog catalog;
  catalog.Scan();
  Describe(catalog);
  for (std::uint32_t id1 = 0; id1 < 7; ++id1) {
    for (std::uint32_t id2 = 0; id2 < 3; ++id2) {
      SCOPED_TRACE(std::to_string(id1) + "," + std::to_string(id2));
      ContentLocation walked;
      for (int c = 0; c < catalog.categoryCount() && !walked.found(); ++c) {
        for (int e = 0; e < catalog.EntryCount(c); ++e) {
          if (catalog.EntryContentId1(c, e) == id1 && catalog.EntryContentId2(c, e) == id2) {
            walked = ContentLocation{c, e};
            break;
          }
        }
      }
      const ContentLocation at = catalog.FindByContentId(id1, id2);
      EXPECT_EQ(at.categoryIndex, walked.categoryIndex);
      EXPECT_EQ(at.entryIndex, walked.entryIndex);
    }
  }
}

// --- reads by index, stores, rebuilds ---

TEST_F(CatalogTree, ReadsOfMissingCategoriesAndEntriesGiveTheirFixedValues) {
  OvlContent content = Content("People", "Walker", 5, 6);
  Add("maps", "walker.ovl", content);
  WriteIni({"dir1=" + Dir("maps")});
  ContentCatalog catalog;
  catalog.Scan();
  ASSERT_EQ(Describe(catalog), "People:Walker|");
  const std::pair<int, int> missing[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {INT32_MAX, INT32_MIN}};
  for (const auto& [c, e] : missing) {
    SCOPED_TRACE(std::to_string(c) + "," + std::to_string(e));
    EXPECT_EQ(catalog.EntryAt(c, e), nullptr);
    EXPECT_EQ(catalog.EntryName(c, e), nullptr);
    EXPECT_EQ(catalog.EntryObjectName(c, e), nullptr);
    EXPECT_EQ(catalog.EntryPath(c, e), nullptr);
    EXPECT_EQ(catalog.EntryWidth(c, e), 0.0);
    EXPECT_EQ(catalog.EntryHeight(c, e), 0.0);
    EXPECT_EQ(catalog.EntryRandomHeightMin(c, e), 0.0);
    EXPECT_EQ(catalog.EntryRandomHeightMax(c, e), 0.0);
    EXPECT_EQ(catalog.EntryCenterOffset(c, e), 0.0);
    EXPECT_EQ(catalog.EntryContentId1(c, e), 0u);
    EXPECT_EQ(catalog.EntryContentId2(c, e), 0u);
    EXPECT_EQ(catalog.EntryBrightness(c, e), 0);
    EXPECT_EQ(catalog.EntryAngleCount(c, e), 360);
    catalog.SetEntryCenterOffset(c, e, 3.5);
  }
  for (int c : {-1, 1, INT32_MAX}) {
    EXPECT_EQ(catalog.CategoryAt(c), nullptr);
    EXPECT_EQ(catalog.CategoryName(c), nullptr);
    EXPECT_EQ(catalog.EntryCount(c), 0);
  }
  // The stores by missing indexes changed nothing; one by existing indexes
  // is read back.
  EXPECT_EQ(catalog.EntryCenterOffset(0, 0), 0.0);
  catalog.SetEntryCenterOffset(0, 0, -12.25);
  EXPECT_EQ(catalog.EntryCenterOffset(0, 0), -12.25);
  EXPECT_EQ(catalog.EntryAt(0, 0)->centerOffset, -12.25);
}

TEST_F(CatalogTree, RebuildStartsTheIndexesAgainInSortedOrder) {
  Add("maps", "m.ovl", Content("Men", "Mike", 1, 1));
  Add("maps", "w.ovl", Content("Women", "Wendy", 2, 2));
  Add("maps", "v.ovl", Content("Women", "Vera", 3, 3));
  WriteIni({"dir1=" + Dir("maps")});
  ContentCatalog catalog;
  catalog.Scan();
  ASSERT_EQ(Describe(catalog), "Men:Mike|Women:Vera,Wendy|");
  catalog.SetEntryCenterOffset(1, 0, 4.0);

  // A scan without a clear adds to what is there.
  catalog.Scan();
  EXPECT_EQ(Describe(catalog), "Men:Mike,Mike|Women:Vera,Vera,Wendy,Wendy|");

  fs::remove(temp_.path() / "maps" / "m.ovl");
  Add("maps", "a.ovl", Content("Women", "Anna", 4, 4));
  Add("maps", "c.ovl", Content("Children", "Carl", 5, 5));
  catalog.Rebuild();
  EXPECT_EQ(Describe(catalog), "Children:Carl|Women:Anna,Vera,Wendy|");
  EXPECT_EQ(catalog.EntryCenterOffset(1, 1), 0.0);  // stored values do not survive
  EXPECT_EQ(catalog.FindByContentId(1, 1).found(), false);
  EXPECT_EQ(catalog.FindByContentId(3, 3).categoryIndex, 1);
  EXPECT_EQ(catalog.FindByContentId(3, 3).entryIndex, 1);

  catalog.Clear();
  EXPECT_EQ(catalog.categoryCount(), 0);
  EXPECT_FALSE(catalog.FindByContentId(3, 3).found());
  EXPECT_EQ(catalog.CategoryAt(0), nullptr);
}

TEST_F(CatalogTree, ScanSetsTheRandomSeedToTheCurrentTime) {
  WriteIni({});
  ContentCatalog catalog;
  const std::int32_t before = static_cast<std::int32_t>(std::time(nullptr));
  catalog.Scan();
  const std::int32_t after = static_cast<std::int32_t>(std::time(nullptr));
  EXPECT_GE(catalog.randomSeed, before);
  EXPECT_LE(catalog.randomSeed, after);
  catalog.randomSeed = 1;
  fs::remove(host_ / "3dsmax.ini");
  catalog.Scan();  // also when there is no ini file
  EXPECT_GE(catalog.randomSeed, before);
}

TEST_F(CatalogTree, FindOrAddCategoryComparesWholeNamesByteForByte) {
  ContentCatalog catalog;
  ContentCategory* walking = catalog.FindOrAddCategory("Walking");
  EXPECT_EQ(catalog.FindOrAddCategory("Walking"), walking);
  EXPECT_NE(catalog.FindOrAddCategory("walking"), walking);
  EXPECT_NE(catalog.FindOrAddCategory("Walk"), walking);
  EXPECT_NE(catalog.FindOrAddCategory("Walking "), walking);
  EXPECT_EQ(catalog.categoryCount(), 4);
  // Provisional indexes in the order of adding.
  EXPECT_EQ(walking->index(), 0);
  EXPECT_STREQ(catalog.CategoryName(3), "Walking ");
  // A name longer than a content type can be is cut to 49 characters first.
  const std::string long60(60, 'L');
  ContentCategory* cut = catalog.FindOrAddCategory(long60.c_str());
  EXPECT_EQ(std::string(cut->name()), std::string(49, 'L'));
  EXPECT_EQ(catalog.FindOrAddCategory(std::string(49, 'L').c_str()), cut);
}

TEST_F(CatalogTree, AddEntryFromFileRefusesWhatItCannotHold) {
  ContentCatalog catalog;
  ContentCategory* category = catalog.FindOrAddCategory("T");
  const std::string path = Dir("maps") + "/x.ovl";
  WriteContent(path, Content("T", "x"));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(category->AddEntryFromFile(nullptr, "/maps/x.ovl"));
  EXPECT_FALSE(category->AddEntryFromFile(file, nullptr));
  EXPECT_FALSE(category->AddEntryFromFile(file, std::string(kEntryPathSize, 'p').c_str()));
  EXPECT_EQ(category->entryCount(), 0);
  EXPECT_TRUE(category->AddEntryFromFile(file, std::string(kEntryPathSize - 1, 'p').c_str()));
  std::fclose(file);
  EXPECT_EQ(category->entryCount(), 1);
  EXPECT_STREQ(category->EntryAt(0)->name, "x");
}

}  // namespace
