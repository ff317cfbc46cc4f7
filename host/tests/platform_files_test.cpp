// Temporary names, file deletion, directory listing with a pattern and the
// platform's fixed directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dirlist.h"
#include "platform/tempfile.h"
#include "ovltest/files.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next line looks at them. An existing file is cut and rewritten, and an existing link would be
  // written through.
  void Touch(const std::string& name, const std::string& content = "x") const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  ovltest::TempDir tmp_{"platform_files_"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(FilesTest, ManyNamesAtOnceAreDistinctAndEachFileExists) {
  // Several callers at the same time, each taking many names.
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  // One list per thread, created before the threads start. The outer vector is not resized
  // afterwards, so each thread can append to its own list without a lock.
  std::vector<std::vector<std::string>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs.
    threads.emplace_back([this, t, &taken] {
      for (int i = 0; i < kEach; ++i) {
        char* name = CreateTempName(dir_.c_str(), nullptr, "0180.ovl");
        // A failure inside a thread just ends that thread. Its list stays short, and the size
        // check after the join reports it.
        if (name == nullptr) return;
        taken[static_cast<std::size_t>(t)].push_back(name);
        // push_back has already built a std::string from the characters, so the name can be
        // released here.
        FreeTempName(name);
      }
    });
  }
  // The lists may be read only after the threads that fill them have finished.
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& names : taken) {
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kEach));
    all.insert(names.begin(), names.end());
  }
  // The set drops duplicates, so a name handed out twice, within one thread or across two, would
  // leave fewer than 8 * 100 = 800 entries.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const std::string& name : all) {
    struct stat st;
    // lstat describes the entry itself, so a symbolic link would fail the regular-file check
    // instead of passing as its target.
    ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a claimed name is private to its caller";
    EXPECT_EQ(fs::path(name).parent_path(), dir_);
    EXPECT_EQ(name.substr(name.size() - 8), "0180.ovl");
  }
}

// A staged sequence of unique parts, so that the test knows the names the
// service will try.
std::vector<std::string> gGuesses;
// Position of the next guess. It has to go back to 0 whenever gGuesses is refilled, and it has no
// lock, so the staged generator suits single-threaded tests.
std::size_t gNextGuess = 0;
// Once the list is used up, each further call returns "zz". A caller that keeps trying then meets
// the same name again and again.
std::string StagedGuess() { return gNextGuess < gGuesses.size() ? gGuesses[gNextGuess++] : "zz"; }

TEST_F(FilesTest, ALinkPlacedAtAGuessedNameIsNeverFollowed) {
  // Someone who guessed the next names planted links there: one to a file
  // of the user's, one dangling (where a write would create a file).
  Touch("victim", "precious");
  // The expected names are prefix, guess and suffix joined: "p" + "aa" + ".tmp" gives paa.tmp.
  fs::create_symlink(dir_ / "victim", dir_ / "paa.tmp");
  fs::create_symlink(dir_ / "planted", dir_ / "pab.tmp");
  Touch("pac.tmp", "someone else's file");
  // The first three guesses meet a link, a dangling link and a regular file. "ad" is the first
  // free one, hence pad.tmp below.
  gGuesses = {"aa", "ab", "ac", "ad"};
  gNextGuess = 0;
  SetTempNameGenerator(StagedGuess);
  char* name = CreateTempName(dir_.c_str(), "p", ".tmp");
  // The generator is restored before the ASSERT, which would otherwise leave the staged one
  // installed for later tests when it fails.
  SetTempNameGenerator(nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::path(name), dir_ / "pad.tmp");
  EXPECT_FALSE(fs::is_symlink(name));
  FreeTempName(name);
  std::ifstream in(dir_ / "victim");
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "precious");
  EXPECT_FALSE(fs::exists(dir_ / "planted")) << "the dangling link was followed";
  EXPECT_TRUE(fs::is_symlink(dir_ / "paa.tmp"));
  // "someone else's file" is 19 bytes long, so an unchanged size shows that the file was not
  // emptied.
  EXPECT_EQ(fs::file_size(dir_ / "pac.tmp"), 19u);

  // Every guess taken: the service gives up instead of looping.
  gGuesses.clear();
  // With the list empty, every guess is "zz", and this file occupies the one name that can result.
  Touch("pzz.tmp");
  SetTempNameGenerator(StagedGuess);
  EXPECT_EQ(CreateTempName(dir_.c_str(), "p", ".tmp"), nullptr);
  SetTempNameGenerator(nullptr);
}

TEST_F(FilesTest, AFileClaimedWithTextHoldsExactlyTheTextAndNeverFollowsALink) {
  // The text goes into the claimed file itself: a link planted at the first
  // guessed name is passed over, and the user's file it points to keeps its
  // content.
  Touch("victim", "precious");
  // The first guess, "aa", lands on this link, so the text must end up in pab.ovl.
  fs::create_symlink(dir_ / "victim", dir_ / "paa.ovl");
  gGuesses = {"aa", "ab"};
  gNextGuess = 0;
  SetTempNameGenerator(StagedGuess);
  char* name = CreateTempFileWithText(dir_.c_str(), "p", ".ovl", "/maps/people/walker.ovl");
  SetTempNameGenerator(nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::path(name), dir_ / "pab.ovl");
  struct stat st;
  ASSERT_EQ(lstat(name, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(name, std::ios::binary);
  // Reading byte by byte to the end would reveal an added line end or terminator, which getline
  // would hide.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "/maps/people/walker.ovl");
  FreeTempName(name);
  std::ifstream victim(dir_ / "victim");
  std::string content;
  std::getline(victim, content);
  EXPECT_EQ(content, "precious");

  // No text: an empty file. No file can be made: null, and nothing is left.
  name = CreateTempFileWithText(dir_.c_str(), "q", nullptr, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::file_size(name), 0u);
  FreeTempName(name);
  // Counting the entries before and after catches a leftover under whatever name it might have.
  const std::size_t before = static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  EXPECT_EQ(CreateTempFileWithText(dir_.c_str(), std::string(300, 'p').c_str(), nullptr, "x"), nullptr);
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})), before);
}

TEST_F(FilesTest, AFileRenamedToATempNameKeepsItsContentAndReplacesNothing) {
  Touch("old0001.ovl", "/maps/people/walker.ovl");
  Touch("victim", "precious");
  fs::create_symlink(dir_ / "victim", dir_ / "paa.ovl");
  Touch("pab.ovl", "someone else's file");
  // "aa" is a link and "ab" is a file, so the rename has to settle on "ac". A plain rename onto
  // either taken name would have replaced it.
  gGuesses = {"aa", "ab", "ac"};
  gNextGuess = 0;
  SetTempNameGenerator(StagedGuess);
  char* name = RenameToTempName((dir_ / "old0001.ovl").c_str(), dir_.c_str(), "p", ".ovl");
  SetTempNameGenerator(nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::path(name), dir_ / "pac.ovl");
  EXPECT_FALSE(fs::exists(dir_ / "old0001.ovl"));
  std::ifstream in(name, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "/maps/people/walker.ovl");
  FreeTempName(name);
  EXPECT_TRUE(fs::is_symlink(dir_ / "paa.ovl"));
  EXPECT_EQ(fs::file_size(dir_ / "victim"), 8u);
  EXPECT_EQ(fs::file_size(dir_ / "pab.ovl"), 19u);

  // Where it cannot go, the file stays where it was.
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // A process with root rights can write here in spite of the permission bits. The probe finds
  // that out, and the refusal is checked only where the bits really hold.
  const bool lockedHolds = !std::ofstream(locked / "probe");
  if (lockedHolds) {
    EXPECT_EQ(RenameToTempName((dir_ / "pac.ovl").c_str(), locked.c_str(), nullptr, ".ovl"), nullptr);
    EXPECT_TRUE(fs::exists(dir_ / "pac.ovl"));
  }
  // Write permission returns so that TearDown can clear the directory.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(RenameToTempName((dir_ / "pac.ovl").c_str(), dir_.c_str(), nullptr, "/x"), nullptr);
  EXPECT_EQ(RenameToTempName((dir_ / "missing").c_str(), dir_.c_str(), nullptr, ".ovl"), nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "pac.ovl"));
}

TEST_F(FilesTest, DirectoryChoiceAndRefusals) {
  // No directory, or one that does not exist: the default directory.
  char* name = CreateTempName(nullptr, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::path(name).parent_path(), fs::path(GetDefaultTempDirectory()));
  // This file lies in the default directory, which TearDown does not clean. It has to be deleted
  // while name is still valid, before FreeTempName.
  EXPECT_TRUE(DeleteFile(name));
  FreeTempName(name);
  name = CreateTempName((dir_ / "missing").c_str(), "q");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(fs::path(name).parent_path(), fs::path(GetDefaultTempDirectory()));
  EXPECT_TRUE(DeleteFile(name));
  FreeTempName(name);
  // A trailing separator on the directory makes no double one.
  name = CreateTempName((dir_.string() + "/").c_str(), nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name).find("//"), std::string::npos);
  FreeTempName(name);
  // A prefix or suffix holding a separator could leave the directory.
  EXPECT_EQ(CreateTempName(dir_.c_str(), "../x", nullptr), nullptr);
  EXPECT_EQ(CreateTempName(dir_.c_str(), nullptr, "/x"), nullptr);
  // A name that would not fit the platform's path buffer.
  EXPECT_EQ(CreateTempName(dir_.c_str(), std::string(300, 'p').c_str()), nullptr);
}

TEST_F(FilesTest, TempPathFollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  // setenv may invalidate the pointer from getenv, so the text is copied first. Afterwards old
  // serves only to tell an unset variable from an empty one.
  std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  char buffer[kMaxPath];
  DWORD n = GetTempPath(sizeof buffer, buffer);
  EXPECT_EQ(std::string(buffer, n), dir_.string() + "/");
  // On success the count leaves out the terminator. When the buffer is too small, the result
  // includes it: "/t/" would give 3 and then 4.
  EXPECT_EQ(GetTempPath(3, buffer), n + 1) << "too small a buffer gets the size needed";
  setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
  EXPECT_STREQ(GetDefaultTempDirectory(), "/tmp");
  // The checks above are EXPECTs, so a failure still reaches this restore.
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST_F(FilesTest, DeleteFileRemovesFilesAndLinksOnly) {
  Touch("target");
  fs::create_symlink(dir_ / "target", dir_ / "link");
  fs::create_directory(dir_ / "sub");
  EXPECT_TRUE(DeleteFile((dir_ / "link").c_str()));
  EXPECT_TRUE(fs::exists(dir_ / "target")) << "the link went, not what it named";
  EXPECT_FALSE(DeleteFile((dir_ / "sub").c_str()));
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  EXPECT_TRUE(DeleteFile((dir_ / "target").c_str()));
  // The second deletion of the same path fails because nothing is there any more.
  EXPECT_FALSE(DeleteFile((dir_ / "target").c_str()));
  EXPECT_FALSE(DeleteFile(nullptr));
}

TEST_F(FilesTest, PatternListingMatchesExtensionsWithoutRegardToCase) {
  for (const char* n : {"a.ovl", "B.OVL", "c.Ovl", "d.ovlx", "e.html", "f.htm", "ovl", "g.ovl.bak"}) Touch(n);
  fs::create_directory(dir_ / "dir.ovl");
  fs::create_symlink(dir_ / "a.ovl", dir_ / "link.ovl");
  fs::create_symlink(dir_ / "gone", dir_ / "dangling.ovl");

  std::vector<std::string> names = ListDirectory((dir_ / "*.ovl").string());
  // Directory order is unspecified. Sorting by byte value puts "B.OVL" before "a.ovl".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.OVL", "a.ovl", "c.Ovl", "link.ovl"}));

  // No short names here: *.htm does not find x.html.
  EXPECT_EQ(ListDirectory((dir_ / "*.htm").string()), std::vector<std::string>{"f.htm"});
  // The question mark stands for the single character "d", and the upper-case extension still
  // matches.
  EXPECT_EQ(ListDirectory((dir_ / "?.OVLX").string()), std::vector<std::string>{"d.ovlx"});
  // Every file, with or without a dot; not the folder nor the dangling link.
  EXPECT_EQ(ListDirectory((dir_ / "*.*").string()).size(), 9u);
  EXPECT_TRUE(ListDirectory((dir_ / "missing" / "*.ovl").string()).empty());

  // The handle form yields the same matches.
  std::vector<std::string> found;
  FindData data;
  HANDLE h = FindFirstFile((dir_ / "*.OVL").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // FindFirstFile has already filled data with the first match, so it is stored before
  // FindNextFile overwrites it.
  do {
    found.push_back(data.cFileName);
  } while (FindNextFile(h, &data));
  EXPECT_TRUE(FindClose(h));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, names);
  EXPECT_EQ(FindFirstFile((dir_ / "*.none").c_str(), &data), INVALID_HANDLE_VALUE);
}

TEST_F(FilesTest, FixedDirectoriesAreHostSettings) {
  char buffer[kMaxPath];
  UINT n = GetWindowsDirectory(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), "/var/tmp");
  SetWindowsDirectory(dir_.string());
  n = GetWindowsDirectory(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n), dir_.string());
  // Four bytes cannot hold the path, so the result is the size needed, terminator included.
  EXPECT_EQ(GetWindowsDirectory(buffer, 4), dir_.string().size() + 1);
  SetWindowsDirectory("/var/tmp");

  std::vector<std::string> dirs = GetLastResortDirectories();
  ASSERT_EQ(dirs.size(), 5u);
  for (const std::string& d : dirs) EXPECT_EQ(d.back(), '/') << d;
  SetLastResortDirectories({dir_.string() + "/"});
  EXPECT_EQ(GetLastResortDirectories(), std::vector<std::string>{dir_.string() + "/"});
  // The list saved above goes back. The ASSERT on its size comes before the first change, so an
  // early exit there leaves nothing to restore.
  SetLastResortDirectories(dirs);
}

}  // namespace
