// A process's own temporary folder, and the sweep of folders whose process
// has ended: who counts as ended (the lock and the process table together,
// a reused process id, a zombie), and that nothing but the caller's own files
// in an abandoned folder, and then the empty folder, is ever removed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ovltest/allocations.h"
#include "ovltest/files.h"
#include "platform/process_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kTag[] = "sweep-test";

// The start time of process |id| from /proc/ID/stat, read here on its own:
// the 20th field after the command name's closing parenthesis.
unsigned long long StartTimeOf(const std::string& id) {
  std::ifstream in("/proc/" + id + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string rest = text.substr(text.rfind(')') + 2);
  std::vector<std::string> fields;
  std::size_t at = 0;
  while (at < rest.size()) {
    const std::size_t space = rest.find(' ', at);
    fields.push_back(rest.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return fields.size() > 19 ? std::stoull(fields[19]) : 0;
}

std::string FolderName(long long id, unsigned long long start) {
  return std::string(kTag) + "-" + std::to_string(id) + "-" + std::to_string(start);
}

// The files and folders below |root|, as paths relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    out.insert(it->path().lexically_relative(root).string());
  }
  return out;
}

// The caller's own files in the test's sweeps end in ".mine"; every path the
// sweep offers is recorded.
std::vector<std::string> gOffered;
void RemoveMine(const char* path) {
  gOffered.push_back(path);
  const std::string p = path;
  if (p.size() > 5 && p.compare(p.size() - 5, 5, ".mine") == 0) fs::remove(p);
}

class ProcessFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    hadTmpDir_ = old != nullptr;
    if (hadTmpDir_) oldTmpDir_ = old;
    fs::create_directories(tmp_);
    setenv("TMPDIR", tmp_.c_str(), 1);
    gOffered.clear();
  }
  void TearDown() override {
    if (hadTmpDir_) {
      setenv("TMPDIR", oldTmpDir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code ec;
    fs::permissions(tmp_, fs::perms::owner_all, ec);
  }

  void Touch(const fs::path& path, const std::string& text = "x") { std::ofstream(path, std::ios::binary) << text; }

  // A process that has ended: its id (reaped, so no longer in the table) and
  // the start time it had. |reap| false leaves it a zombie, reaped by
  // ReapZombie.
  std::pair<pid_t, unsigned long long> EndedProcess(bool reap = true) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // A zombie keeps its entry until it is reaped.
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    const unsigned long long start = StartTimeOf(std::to_string(child));
    if (reap) waitpid(child, nullptr, 0);
    return {child, start};
  }

  ovltest::TempDir dir_{"process_folder_"};
  fs::path tmp_ = dir_.path() / "tmp";

 private:
  bool hadTmpDir_ = false;
  std::string oldTmpDir_;
};

TEST_F(ProcessFolderTest, TheOwnFolderIsNamedByIdAndStartTimeLockedAndMadeAgainWhenGone) {
  const std::string expected = (tmp_ / FolderName(getpid(), StartTimeOf("self"))).string();
  const std::string folder = GetProcessTempDirectory(kTag);
  EXPECT_EQ(folder, expected);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(GetProcessTempDirectory(kTag), folder) << "the same folder on every call";

  // Held: no other open description of the folder can take its lock.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);

  // Removed from outside (a temporary directory cleared): made again, and
  // held again.
  fs::remove_all(folder);
  EXPECT_EQ(GetProcessTempDirectory(kTag), folder);
  EXPECT_TRUE(fs::is_directory(folder));
  const int again = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(again, 0);
  EXPECT_NE(flock(again, LOCK_EX | LOCK_NB), 0);
  close(again);
  fs::remove_all(folder);
}

// The folder lies in the temporary directory that TMPDIR names as long as it
// names a directory, whichever way it is written, and follows TMPDIR when it
// changes; a TMPDIR that stops being a directory leaves the default one.
TEST_F(ProcessFolderTest, TheOwnFolderFollowsTheTemporaryDirectoryTmpdirNames) {
  const std::string name = FolderName(getpid(), StartTimeOf("self"));
  const fs::path other = dir_.path() / "other";
  fs::create_directories(other);
  struct Step {
    std::string tmpdir;
    std::string expected;
  };
  const Step steps[] = {
      {tmp_.string(), (tmp_ / name).string()},
      {tmp_.string() + "//", (tmp_ / name).string()},
      {other.string(), (other / name).string()},
      {tmp_.string(), (tmp_ / name).string()},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("TMPDIR=" + step.tmpdir);
    setenv("TMPDIR", step.tmpdir.c_str(), 1);
    EXPECT_EQ(GetProcessTempDirectory(kTag), step.expected);
    EXPECT_TRUE(fs::is_directory(step.expected));
  }

  // The directory TMPDIR names is replaced by a file: the folder in it is
  // gone, and the next one is made in the default temporary directory.
  fs::remove_all(other);
  std::ofstream(other) << "not a directory";
  setenv("TMPDIR", other.c_str(), 1);
  const std::string fallback = GetProcessTempDirectory(kTag);
  EXPECT_EQ(fallback, "/tmp/" + name);
  EXPECT_TRUE(fs::is_directory(fallback));
  fs::remove(fallback);
  fs::remove_all(tmp_ / name);
}

// Open descriptors of this process.
int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(ProcessFolderTest, AnAllocationThatFailsWhileTheFolderIsMadeLeavesNoLockBehind) {
  const std::string expected = (tmp_ / FolderName(getpid(), StartTimeOf("self"))).string();
  ASSERT_EQ(GetProcessTempDirectory(kTag), expected);
  const int before = OpenDescriptors();
  bool reached = true;
  for (long n = 0; reached; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    fs::remove_all(expected);  // gone: the next call makes it again
    ovltest::FailAllocationAfter(n);
    std::string made;
    try {
      made = GetProcessTempDirectory(kTag);
    } catch (const std::bad_alloc&) {
    }
    reached = ovltest::AllocationFailed();
    ovltest::StopFailingAllocations();
    if (made.empty()) made = GetProcessTempDirectory(kTag);
    EXPECT_EQ(made, expected) << "the folder is made once the memory is there";
    EXPECT_LE(OpenDescriptors(), before) << "no descriptor left behind";
  }
  fs::remove_all(expected);
}

TEST_F(ProcessFolderTest, NoFolderWhereNoneCanBeOurs) {
  EXPECT_EQ(GetProcessTempDirectory(""), "");
  EXPECT_EQ(GetProcessTempDirectory("a/b"), "");
  EXPECT_EQ(GetProcessTempDirectory(nullptr), "");

  // A file, and a link to a folder, at the folder's name: left as they are.
  const fs::path name = tmp_ / FolderName(getpid(), StartTimeOf("self"));
  Touch(name, "a user's file");
  EXPECT_EQ(GetProcessTempDirectory(kTag), "");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
  fs::remove(name);
  fs::create_directories(dir_.path() / "elsewhere");
  fs::create_directory_symlink(dir_.path() / "elsewhere", name);
  EXPECT_EQ(GetProcessTempDirectory(kTag), "");
  EXPECT_TRUE(fs::is_symlink(name));
  fs::remove(name);

  // A temporary directory that takes no new folder.
  fs::permissions(tmp_, fs::perms::owner_read | fs::perms::owner_exec);
  if (mkdir((tmp_ / "probe").c_str(), 0700) != 0) {
    EXPECT_EQ(GetProcessTempDirectory(kTag), "");
  }
}

// One sweep over folders of every kind: only those whose process has ended
// (and whose lock is free) are looked into, and only the caller's own files
// there are offered regular files; a folder is removed only when left empty.
TEST_F(ProcessFolderTest, OnlyAbandonedFoldersAreSweptAndOnlyTheCallersFilesLeave) {
  const auto [ended, endedStart] = EndedProcess();
  const auto [zombie, zombieStart] = EndedProcess(false);
  const pid_t self = getpid();
  const unsigned long long selfStart = StartTimeOf("self");
  // Above the largest process id the system hands out: never a process.
  const long long never = 4194304 + 17;

  struct Case {
    const char* label;
    std::string name;
    bool removed;  // the folder and the files that are the caller's
  } cases[] = {
      {"a process that has ended", FolderName(ended, endedStart), true},
      {"an ended process not yet reaped", FolderName(zombie, zombieStart), true},
      {"this id, started at another time (a reused id)", FolderName(self, selfStart + 1), true},
      {"an id no process has", FolderName(never, 5), true},
      {"a running process whose lock is not seen", FolderName(self, selfStart), false},
      {"an ended process whose lock is held (ids of another namespace)", FolderName(never, 6), false},
      {"another tag", "sweep-tests-" + std::to_string(never) + "-5", false},
      {"no start time", std::string(kTag) + "-" + std::to_string(never), false},
      {"a third number", FolderName(never, 7) + "-1", false},
      {"not a number", std::string(kTag) + "-12x-5", false},
      {"a leading zero", std::string(kTag) + "-0" + std::to_string(never) + "-5", false},
      {"id zero", FolderName(0, 5), false},
  };
  for (const Case& c : cases) {
    fs::create_directories(tmp_ / c.name);
    Touch(tmp_ / c.name / "a.mine");
    Touch(tmp_ / c.name / "b.mine");
  }
  const int held = open((tmp_ / FolderName(never, 6)).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  // An abandoned folder that also holds what is not the caller's: a file of
  // another's, a folder with a file of the caller's kind in it, a link to a
  // file of that kind, and a pipe. Only its regular files are offered, and
  // the folder stays with everything that is not the caller's.
  const fs::path mixed = tmp_ / FolderName(never, 8);
  fs::create_directories(mixed / "inner");
  Touch(mixed / "a.mine");
  Touch(mixed / "notes.txt");
  Touch(mixed / "inner" / "c.mine");
  Touch(dir_.path() / "target.mine");
  fs::create_symlink(dir_.path() / "target.mine", mixed / "link.mine");
  ASSERT_EQ(mkfifo((mixed / "pipe.mine").c_str(), 0600), 0);
  // A link named like an abandoned folder, to a folder of the caller's kind
  // of files: never followed.
  fs::create_directories(dir_.path() / "linked");
  Touch(dir_.path() / "linked" / "d.mine");
  fs::create_directory_symlink(dir_.path() / "linked", tmp_ / FolderName(never, 9));
  // A file named like one.
  Touch(tmp_ / FolderName(never, 10), "a user's file");

  SweepAbandonedProcessFolders(kTag, RemoveMine);
  close(held);
  waitpid(zombie, nullptr, 0);

  std::set<std::string> offered(gOffered.begin(), gOffered.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(fs::exists(tmp_ / c.name), !c.removed);
    EXPECT_EQ(offered.count((tmp_ / c.name / "a.mine").string()), c.removed ? 1u : 0u);
  }
  EXPECT_EQ(offered.count((mixed / "a.mine").string()), 1u);
  EXPECT_EQ(offered.count((mixed / "notes.txt").string()), 1u);
  EXPECT_EQ(Tree(mixed), (std::set<std::string>{"inner", "inner/c.mine", "link.mine", "notes.txt", "pipe.mine"}));
  EXPECT_TRUE(fs::exists(dir_.path() / "target.mine"));
  EXPECT_TRUE(fs::is_symlink(tmp_ / FolderName(never, 9)));
  EXPECT_TRUE(fs::exists(dir_.path() / "linked" / "d.mine"));
  EXPECT_TRUE(fs::is_regular_file(tmp_ / FolderName(never, 10)));
  // Every path offered is a regular file directly in an abandoned folder.
  EXPECT_EQ(gOffered.size(), 4u * 2u + 2u);
}

TEST_F(ProcessFolderTest, TheOwnFolderOfARunningProcessIsNeverSwept) {
  const std::string own = GetProcessTempDirectory(kTag);
  ASSERT_FALSE(own.empty());
  Touch(fs::path(own) / "a.mine");
  SweepAbandonedProcessFolders(kTag, RemoveMine);
  EXPECT_TRUE(gOffered.empty());
  EXPECT_TRUE(fs::exists(fs::path(own) / "a.mine"));
  fs::remove_all(own);
}

}  // namespace
