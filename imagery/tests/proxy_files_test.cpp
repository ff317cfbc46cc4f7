// Proxy files: the name form, the content, the directories tried in order and
// their fallbacks, resolving back to the OVL path, and the rule that nothing
// but our own proxies is ever deleted. Every directory the calls may write
// into is a folder of the test.
#include "proxy_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ovltest/files.h"
#include "interface.h"
#include "platform/dirlist.h"
#include "platform/process_folder.h"

namespace {

namespace fs = std::filesystem;
using ovltest::Bytes;
using ovltest::ReadBytes;
using ovltest::WriteBytes;

// An OVL file as far as the proxy calls look at one: the version and kind
// words, then header bytes.
Bytes OvlStart(std::uint32_t version, std::uint32_t kind) {
  Bytes b(88, 0);
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<std::uint8_t>(version >> (8 * i));
    b[4 + i] = static_cast<std::uint8_t>(kind >> (8 * i));
  }
  return b;
}

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  return out;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void Set(ProxyPath& buffer, const std::string& text) {
  ASSERT_LT(text.size(), kProxyPathSize);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// A directory in which no file can be created, also for a test running as
// the superuser (who may write into a folder without write permission).
std::string UnwritableDirectory(const fs::path& made) {
  fs::create_directories(made);
  fs::permissions(made, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path probe = made / "probe";
  if (!std::ofstream(probe)) return made.string();
  fs::remove(probe);
  return "/proc";  // a pseudo file system that takes no new files
}

// Every directory the proxy calls try is a folder of the test: the default
// temporary directory ($TMPDIR), the host directory 15, the system directory
// and the five last-resort directories.
class ProxyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    hadTmpDir_ = old != nullptr;
    if (hadTmpDir_) oldTmpDir_ = old;
    oldHostDir_ = GetCOREInterface()->GetDir(APP_HOSTROOT_DIR);
    oldLastResort_ = GetLastResortDirectories();
    for (const char* d : {"tmp", "host", "system", "last1", "last2", "last3", "last4", "last5", "content"}) {
      fs::create_directories(dir_.path() / d);
    }
    UseTempDir(Path("tmp"));
    GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, Path("host") + "/");
    SetWindowsDirectory(Path("system"));
    SetLastResortDirectories({Path("last1") + "/", Path("last2") + "/", Path("last3") + "/", Path("last4") + "/",
                              Path("last5") + "/"});
    ovl_ = Path("content") + "/walker.ovl";
    ASSERT_TRUE(WriteBytes(ovl_, OvlStart(3, 1)));
  }
  void TearDown() override {
    if (hadTmpDir_) {
      setenv("TMPDIR", oldTmpDir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, oldHostDir_);
    SetWindowsDirectory("/var/tmp");
    SetLastResortDirectories(oldLastResort_);
    // Give back what UnwritableDirectory took, so the folder can be removed.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path(), ec)) {
      if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
    }
  }

  void UseTempDir(const std::string& dir) { setenv("TMPDIR", dir.c_str(), 1); }
  std::string Path(const std::string& leaf) const { return dir_ / leaf; }

  // Every file below the folders the calls write into, as "<folder>/<name>".
  std::vector<std::string> WrittenFiles() const {
    std::vector<std::string> out;
    for (const char* d : {"tmp", "host", "system", "last1", "last2", "last3", "last4", "last5"}) {
      std::error_code ec;
      for (const auto& e : fs::recursive_directory_iterator(dir_.path() / d, ec)) {
        if (!e.is_directory(ec)) out.push_back(std::string(d) + "/" + e.path().filename().string());
      }
    }
    return out;
  }

  ovltest::TempDir dir_{"ovl_proxy_"};
  std::string ovl_;

 private:
  bool hadTmpDir_ = false;
  std::string oldTmpDir_;
  std::string oldHostDir_;
  std::vector<std::string> oldLastResort_;
};

TEST_F(ProxyFilesTest, ProxyNameCarriesChannelAndThreeDigitsAndHoldsThePathWithNoLineEnd) {
  struct Case {
    int index;
    int alpha;
    const char* tail;
  } cases[] = {{5, 0, "0005.ovl"}, {359, 1, "a359.ovl"}, {0, 0, "0000.ovl"}, {180, 0, "0180.ovl"},
               {45, 1, "a045.ovl"}, {999, 1, "a999.ovl"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    ProxyPath buffer;
    Set(buffer, ovl_);
    MintProxy(buffer, c.index, 1, c.alpha, "fallback.ovl");
    const std::string proxy = buffer;
    EXPECT_TRUE(EndsWith(proxy, c.tail)) << proxy;
    // In this process's proxy folder of the default temporary directory.
    EXPECT_EQ(fs::path(proxy).parent_path(), fs::path(GetProcessTempDirectory(kProxyFolderTag)));
    EXPECT_EQ(fs::path(proxy).parent_path().parent_path(), fs::path(Path("tmp")));
    EXPECT_TRUE(HasProxyName(buffer));
    // Exactly the OVL path: the reader takes the first line as the path.
    EXPECT_EQ(ReadBytes(proxy), TextBytes(ovl_));
    // The claimed name is the proxy itself: no empty file beside it.
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{"tmp/" + fs::path(proxy).filename().string()});
    fs::remove(proxy);
  }
}

TEST_F(ProxyFilesTest, ResolvingAProxyGivesItsPathAndRemovesIt) {
  ProxyPath buffer;
  Set(buffer, ovl_);
  MintProxy(buffer, 17, 1, 0, "fallback.ovl");
  const std::string proxy = buffer;
  ASSERT_TRUE(fs::exists(proxy));

  ResolveProxy(buffer, "fallback.ovl");
  EXPECT_STREQ(buffer, ovl_.c_str());
  EXPECT_FALSE(fs::exists(proxy));
  EXPECT_TRUE(WrittenFiles().empty());
}

TEST_F(ProxyFilesTest, MintingOverAProxyReplacesItUnlessKeepCurrentKeepsOneOfAnEarlierRender) {
  ProxyPath buffer;
  Set(buffer, ovl_);
  MintProxy(buffer, 10, 1, 0, "fallback.ovl");
  const std::string first = buffer;

  MintProxy(buffer, 11, 0, 0, "fallback.ovl");
  const std::string second = buffer;
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(EndsWith(second, "0011.ovl"));
  // The new proxy names the OVL file, not the proxy before it.
  EXPECT_EQ(ReadBytes(second), TextBytes(ovl_));
  EXPECT_EQ(WrittenFiles().size(), 1u);

  // keepCurrent over a proxy minted in this render (another object's update
  // of a shared map): resolved like any previous proxy.
  MintProxy(buffer, 12, 1, 0, "fallback.ovl");
  const std::string third = buffer;
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(ReadBytes(third), TextBytes(ovl_));
  EXPECT_EQ(WrittenFiles().size(), 1u);

  // keepCurrent in a new render: the buffer's name is written as it stands,
  // and the proxy it names (left from before) is left alone.
  ForgetMintedProxies();
  MintProxy(buffer, 13, 1, 0, "fallback.ovl");
  EXPECT_TRUE(fs::exists(third));
  EXPECT_EQ(ReadBytes(buffer), TextBytes(third));
}

TEST_F(ProxyFilesTest, TheProxyBeforeIsGoneWhereverTheNextOneLands) {
  // The default temporary directory stops taking files between two updates:
  // the next proxy lands in the host directory, the one before is deleted.
  ProxyPath buffer;
  Set(buffer, ovl_);
  MintProxy(buffer, 20, 1, 0, "fallback.ovl");
  const std::string first = buffer;
  UseTempDir(UnwritableDirectory(dir_.path() / "locked"));
  MintProxy(buffer, 21, 0, 0, "fallback.ovl");
  EXPECT_EQ(fs::path(buffer).parent_path(), fs::path(Path("host")));
  EXPECT_EQ(ReadBytes(buffer), TextBytes(ovl_));
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(WrittenFiles().size(), 1u);
  fs::remove(buffer);

  // A map naming a link to a proxy: the link goes, the file it points to is
  // left alone, and the new proxy is a file of its own.
  UseTempDir(Path("tmp"));
  const std::string target = Path("content") + "/kept.txt";
  ASSERT_TRUE(WriteBytes(target, TextBytes(ovl_)));
  const std::string link = Path("tmp") + "/linked0005.ovl";
  fs::create_symlink(target, link);
  Set(buffer, link);
  MintProxy(buffer, 6, 0, 0, "fallback.ovl");
  EXPECT_TRUE(EndsWith(buffer, "0006.ovl"));
  EXPECT_FALSE(fs::is_symlink(buffer));
  EXPECT_EQ(ReadBytes(buffer), TextBytes(ovl_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_EQ(ReadBytes(target), TextBytes(ovl_));
}

TEST_F(ProxyFilesTest, IndexWithoutDigitsWritesNothingButStillResolves) {
  for (int index : {-1, 1000, -7}) {
    SCOPED_TRACE(index);
    ProxyPath buffer;
    Set(buffer, ovl_);
    MintProxy(buffer, 3, 1, 0, "fallback.ovl");
    const std::string proxy = buffer;

    MintProxy(buffer, index, 0, 0, "fallback.ovl");
    EXPECT_STREQ(buffer, ovl_.c_str());
    EXPECT_FALSE(fs::exists(proxy));
    EXPECT_TRUE(WrittenFiles().empty());

    // With keepCurrent nothing is resolved and nothing written.
    MintProxy(buffer, index, 1, 0, "fallback.ovl");
    EXPECT_STREQ(buffer, ovl_.c_str());
    EXPECT_TRUE(WrittenFiles().empty());
  }
}

TEST_F(ProxyFilesTest, APathAProxyCannotCarryWritesNothing) {
  for (const std::string& path : {std::string(), Path("content") + "/two\nlines.ovl"}) {
    SCOPED_TRACE(path);
    ProxyPath buffer;
    Set(buffer, path);
    MintProxy(buffer, 4, 1, 0, "fallback.ovl");
    EXPECT_EQ(std::string(buffer), path);
    EXPECT_TRUE(WrittenFiles().empty());
  }
}

TEST_F(ProxyFilesTest, ResolvingKeepsContentFilesAndUsesTheFallbackForMissingOnes) {
  struct Case {
    const char* label;
    std::uint32_t kind;
  } kept[] = {{"kind 1", 1}, {"kind 3", 3}};
  for (const Case& c : kept) {
    SCOPED_TRACE(c.label);
    // Named like a proxy on purpose: the content decides first.
    const std::string path = Path("content") + "/people0180.ovl";
    ASSERT_TRUE(WriteBytes(path, OvlStart(3, c.kind)));
    ProxyPath buffer;
    Set(buffer, path);
    ResolveProxy(buffer, "fallback.ovl");
    EXPECT_STREQ(buffer, path.c_str());
    EXPECT_EQ(ReadBytes(path), OvlStart(3, c.kind));
  }

  ProxyPath buffer;
  Set(buffer, Path("tmp") + "/gone0042.ovl");
  ResolveProxy(buffer, ovl_.c_str());
  EXPECT_STREQ(buffer, ovl_.c_str());
}

// Files a user may point a map at, or keep beside proxies: none of them is
// ours, so none is deleted and the map keeps naming it.
TEST_F(ProxyFilesTest, ResolvingNeverDeletesAFileThatIsNotOurProxy) {
  const std::string longPath(300, 'x');
  struct Case {
    const char* label;
    const char* leaf;
    Bytes bytes;
  } cases[] = {
      {"a larger text file named like a proxy", "notes0180.ovl", TextBytes(longPath)},
      {"an OVL file of kind 2 named like a proxy", "other0005.ovl", OvlStart(3, 2)},
      {"an OVL file of version 2", "older0005.ovl", OvlStart(2, 1)},
      {"a short text file with a line end", "lines0005.ovl", TextBytes(ovl_ + "\n")},
      {"a short text file with another name", "walker.ovl.txt", TextBytes(ovl_)},
      {"an upper-case tail", "upper0005.OVL", TextBytes(ovl_)},
      {"an empty file", "empty0005.ovl", Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Path("tmp") + "/" + c.leaf;
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    ProxyPath buffer;
    Set(buffer, path);
    ResolveProxy(buffer, "fallback.ovl");
    EXPECT_STREQ(buffer, path.c_str());
    EXPECT_EQ(ReadBytes(path), c.bytes);

    MintProxy(buffer, 9, 0, 0, "fallback.ovl");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(ReadBytes(path), c.bytes);
    fs::remove(buffer);
  }

  // Not a file at all: a folder and a pipe named like proxies. The pipe is
  // never opened (that would wait for a writer).
  const std::string folder = Path("tmp") + "/folder0001.ovl";
  const std::string pipe = Path("tmp") + "/pipe0001.ovl";
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {folder, pipe}) {
    SCOPED_TRACE(path);
    ProxyPath buffer;
    Set(buffer, path);
    ResolveProxy(buffer, "fallback.ovl");
    EXPECT_STREQ(buffer, path.c_str());
    EXPECT_TRUE(fs::exists(path));
  }
}

TEST_F(ProxyFilesTest, ProxiesMoveOnWhenADirectoryCannotTakeThem) {
  // The default temporary directory cannot take files: the host directory does.
  UseTempDir(UnwritableDirectory(dir_.path() / "locked"));
  ProxyPath buffer;
  Set(buffer, ovl_);
  MintProxy(buffer, 180, 1, 0, "fallback.ovl");
  EXPECT_EQ(fs::path(buffer).parent_path(), fs::path(Path("host")));
  EXPECT_EQ(ReadBytes(buffer), TextBytes(ovl_));
  fs::remove(buffer);

  // A host directory that does not exist is passed over, not replaced by the
  // service's default: the system directory takes the proxy.
  GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, Path("missing") + "/");
  Set(buffer, ovl_);
  MintProxy(buffer, 180, 1, 0, "fallback.ovl");
  EXPECT_EQ(fs::path(buffer).parent_path(), fs::path(Path("system")));
  fs::remove(buffer);

  // A host directory whose proxy name would not fit the path buffer.
  std::string deep = Path("host");
  while (deep.size() < kProxyPathSize - 12) deep += "/deeper";
  fs::create_directories(deep);
  GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, deep + "/");
  SetWindowsDirectory(Path("missing"));
  Set(buffer, ovl_);
  MintProxy(buffer, 7, 1, 1, "fallback.ovl");
  EXPECT_EQ(fs::path(buffer).parent_path(), fs::path(Path("last1")));
  EXPECT_TRUE(EndsWith(buffer, "a007.ovl"));
  fs::remove(buffer);
  EXPECT_TRUE(Entries(deep).empty());

  // Nothing takes it: the map names the fallback, and nothing is left behind.
  SetLastResortDirectories({Path("missing") + "/"});
  Set(buffer, ovl_);
  MintProxy(buffer, 7, 1, 0, "fallback.ovl");
  EXPECT_STREQ(buffer, "fallback.ovl");
  EXPECT_TRUE(WrittenFiles().empty());
}

// The first update of a render keeps a map's name unless nothing can be
// opened there: only then does the map take the fallback, and no file is
// touched either way (a pipe is never opened, a proxy never deleted).
TEST_F(ProxyFilesTest, OnlyANameWithNothingToOpenTakesTheFallbackAtTheFirstUpdate) {
  const std::string proxy = Path("tmp") + "/left0007.ovl";
  ASSERT_TRUE(WriteBytes(proxy, TextBytes(ovl_)));
  const std::string folder = Path("content") + "/folder.ovl";
  fs::create_directories(folder);
  const std::string pipe = Path("content") + "/pipe.ovl";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string dangling = Path("content") + "/dangling.ovl";
  fs::create_symlink(Path("content") + "/nowhere.ovl", dangling);
  const std::string moved = Path("content") + "/moved/walker.ovl";
  struct Case {
    const char* label;
    std::string name;
    std::string want;
  } cases[] = {{"a file that moved", moved, ovl_},
               {"a link that leads nowhere", dangling, ovl_},
               {"an OVL file that is there", ovl_, ovl_},
               {"a proxy left from before", proxy, proxy},
               {"a folder", folder, folder},
               {"a pipe", pipe, pipe}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProxyPath buffer;
    Set(buffer, c.name);
    ReplaceMissingName(buffer, ovl_.c_str());
    EXPECT_EQ(std::string(buffer), c.want);
  }
  EXPECT_EQ(ReadBytes(proxy), TextBytes(ovl_));
  EXPECT_EQ(ReadBytes(ovl_), OvlStart(3, 1));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
}

// A render killed before its render end leaves its proxies in its process's
// proxy folder. The next render's start deletes those that are proxies by
// name and content (and empty ones of a proxy's name, claimed when the
// process was killed), and leaves every other file there as it was, and with
// it the folder; a folder whose files are all proxies goes. This process's
// own proxies are never touched.
TEST_F(ProxyFilesTest, ARenderStartClearsAwayOnlyTheProxiesOfEndedProcesses) {
  ProxyPath own;
  Set(own, ovl_);
  MintProxy(own, 30, 1, 0, "fallback.ovl");
  ASSERT_TRUE(fs::exists(own));
  // Above the largest process id the system hands out: an ended process.
  const std::string ended = Path("tmp") + "/" + kProxyFolderTag + "-4194321-77";
  const std::string onlyProxies = Path("tmp") + "/" + kProxyFolderTag + "-4194322-78";
  fs::create_directories(ended);
  fs::create_directories(onlyProxies);
  ASSERT_TRUE(WriteBytes(Path("content") + "/kept.txt", TextBytes(ovl_)));
  struct Case {
    const char* label;
    const char* leaf;
    Bytes bytes;
    bool deleted;
  } cases[] = {
      {"a proxy", "abcd0180.ovl", TextBytes(ovl_), true},
      {"an alpha proxy", "abcea007.ovl", TextBytes("/maps/other.ovl"), true},
      {"a proxy claimed but not written", "abcf0005.ovl", Bytes{}, true},
      {"a larger text file named like a proxy", "notes0180.ovl", TextBytes(std::string(300, 'x')), false},
      {"an OVL file named like a proxy", "other0005.ovl", OvlStart(3, 1), false},
      {"an OVL file of kind 2", "kind0005.ovl", OvlStart(3, 2), false},
      {"a short text file with a line end", "lines0005.ovl", TextBytes(ovl_ + "\n"), false},
      {"a short text file with another name", "walker.ovl.txt", TextBytes(ovl_), false},
      {"an upper-case tail", "upper0005.OVL", TextBytes(ovl_), false},
  };
  for (const Case& c : cases) ASSERT_TRUE(WriteBytes(ended + "/" + c.leaf, c.bytes));
  // A link to a file of proxy content: neither the link nor its file goes.
  fs::create_symlink(Path("content") + "/kept.txt", ended + "/linked0005.ovl");
  ASSERT_TRUE(WriteBytes(onlyProxies + "/abcd0001.ovl", TextBytes(ovl_)));
  ASSERT_TRUE(WriteBytes(onlyProxies + "/abcd0002.ovl", Bytes{}));

  ForgetMintedProxies();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(fs::exists(ended + "/" + c.leaf), !c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(ReadBytes(ended + "/" + c.leaf), c.bytes);
    }
  }
  EXPECT_TRUE(fs::is_symlink(ended + "/linked0005.ovl"));
  EXPECT_EQ(ReadBytes(Path("content") + "/kept.txt"), TextBytes(ovl_));
  EXPECT_FALSE(fs::exists(onlyProxies)) << "a folder of nothing but proxies goes";
  EXPECT_EQ(ReadBytes(own), TextBytes(ovl_)) << "this process's own proxy stays";
  ResolveProxy(own, "fallback.ovl");
}

TEST_F(ProxyFilesTest, AFallbackThatDoesNotFitIsNeverCut) {
  const std::string tooLong = Path("content") + "/" + std::string(kProxyPathSize, 'p') + ".ovl";
  ProxyPath buffer;
  Set(buffer, Path("tmp") + "/gone0001.ovl");
  ResolveProxy(buffer, tooLong.c_str());
  EXPECT_STREQ(buffer, "");
  Set(buffer, "");
  EXPECT_EQ(IsOvlMapName(buffer, tooLong.c_str()), 0);
  EXPECT_STREQ(buffer, "");
}

TEST(IsOvlMapNameTest, LooksAtTheLastThreeCharactersAfterTheFallbackRule) {
  struct Case {
    const char* label;
    std::string name;
    const char* fallback;
    int expected;
    std::string after;
  } cases[] = {
      {"upper case", "/maps/WALKER.OVL", "f.jpg", 1, "/maps/WALKER.OVL"},
      {"mixed case, no dot tested", "/maps/walkerOvL", "f.jpg", 1, "/maps/walkerOvL"},
      {"another extension", "/maps/walker.jpg", "f.ovl", 0, "/maps/walker.jpg"},
      {"empty name tests the fallback", "", "/maps/f.ovl", 1, "/maps/f.ovl"},
      {"empty name, fallback not ours", "", "/maps/f.jpg", 0, "/maps/f.jpg"},
      {"two characters", "ab", "/maps/f.ovl", 1, "/maps/f.ovl"},
      {"byte 1 first", "\x01/maps/walker.jpg", "/maps/f.ovl", 1, "/maps/f.ovl"},
      {"three characters", "ovl", "f.jpg", 1, "ovl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProxyPath buffer;
    Set(buffer, c.name);
    EXPECT_EQ(IsOvlMapName(buffer, c.fallback), c.expected);
    EXPECT_EQ(std::string(buffer), c.after);
  }
}

}  // namespace
