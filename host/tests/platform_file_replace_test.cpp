// Replacing a file whole or not at all: the target keeps what it held until
// the commit, an abandoned or failed replacement leaves nothing behind, and
// failures name the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_replace.h"

namespace {

namespace fs = std::filesystem;

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("platform_file_replace_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Put(const fs::path& path, const std::string& content) const {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }
  static void Write(FileReplacement& replacement, const std::string& text) {
    ASSERT_NE(replacement.file(), nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), replacement.file()), text.size());
  }

  fs::path dir_;
};

TEST_F(FileReplaceTest, CommitKeepsTheOldFileUntilTheNewOneIsComplete) {
  const fs::path target = dir_ / "scene.json";
  Put(target, "old");
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
  Write(replacement, "the new content");
  ASSERT_EQ(std::fflush(replacement.file()), 0);

  // Written and flushed, but not committed: the target is untouched and the
  // new data sits in a regular file of its own in the target's folder.
  EXPECT_EQ(Get(target), "old");
  const fs::path temporary = replacement.temporaryPath();
  ASSERT_FALSE(temporary.empty());
  EXPECT_EQ(temporary.parent_path(), dir_);
  EXPECT_NE(temporary, target);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(temporary)));
  EXPECT_EQ(Get(temporary), "the new content");

  ASSERT_TRUE(replacement.Commit()) << replacement.error();
  EXPECT_EQ(Get(target), "the new content");
  EXPECT_EQ(replacement.file(), nullptr);
  EXPECT_TRUE(replacement.temporaryPath().empty());
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(Entries(), std::vector<std::string>{"scene.json"});
}

TEST_F(FileReplaceTest, CommitCreatesAMissingTarget) {
  const fs::path target = dir_ / "new.cfg";
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
  EXPECT_FALSE(fs::exists(target));
  Write(replacement, std::string(100000, 'z'));
  ASSERT_TRUE(replacement.Commit()) << replacement.error();
  EXPECT_EQ(Get(target), std::string(100000, 'z'));
  EXPECT_EQ(Entries(), std::vector<std::string>{"new.cfg"});
}

TEST_F(FileReplaceTest, AbandonLeavesTheTargetAndNoTemporary) {
  const fs::path target = dir_ / "keep.png";
  Put(target, "old picture");
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
    Write(replacement, "half a picture");
    std::fflush(replacement.file());
    replacement.Abandon();
    EXPECT_EQ(replacement.file(), nullptr);
    EXPECT_TRUE(replacement.temporaryPath().empty());
    replacement.Abandon();  // a second call has nothing left to do
  }
  EXPECT_EQ(Get(target), "old picture");
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.png"});

  // An abandoned replacement of a file that did not exist creates nothing.
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin((dir_ / "never.png").string())) << replacement.error();
    Write(replacement, "x");
    replacement.Abandon();
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.png"});
}

TEST_F(FileReplaceTest, AReplacementLeftUncommittedIsAbandonedWhenDestroyed) {
  const fs::path target = dir_ / "settings.cfg";
  Put(target, "old settings");
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
    Write(replacement, "new settings");
  }
  EXPECT_EQ(Get(target), "old settings");
  EXPECT_EQ(Entries(), std::vector<std::string>{"settings.cfg"});
}

TEST_F(FileReplaceTest, AMissingFolderFailsTheBeginAndNamesTheFile) {
  const std::string target = (dir_ / "no_such_dir" / "x.ovl").string();
  FileReplacement replacement;
  EXPECT_FALSE(replacement.Begin(target));
  EXPECT_EQ(replacement.file(), nullptr);
  EXPECT_EQ(replacement.failedStage(), FileReplacement::Stage::kCreate);
  EXPECT_EQ(replacement.errorNumber(), ENOENT);
  EXPECT_EQ(replacement.error().rfind(target + ": ", 0), 0u) << replacement.error();
  EXPECT_NE(replacement.error().find(std::strerror(ENOENT)), std::string::npos) << replacement.error();
  EXPECT_FALSE(fs::exists(dir_ / "no_such_dir"));
}

TEST_F(FileReplaceTest, AFolderThatIsAFileIsRefusedInsteadOfUsingAnotherFolder) {
  Put(dir_ / "plain", "a file, not a folder");
  const std::string target = (dir_ / "plain" / "x.cfg").string();
  FileReplacement replacement;
  EXPECT_FALSE(replacement.Begin(target));
  EXPECT_EQ(replacement.failedStage(), FileReplacement::Stage::kCreate);
  EXPECT_EQ(replacement.errorNumber(), ENOTDIR);
  EXPECT_NE(replacement.error().find(target), std::string::npos) << replacement.error();
  EXPECT_EQ(Get(dir_ / "plain"), "a file, not a folder");
}

struct FailedCommit {
  bool committed = true;
  FileReplacement::Stage stage = FileReplacement::Stage::kNone;
  int errorNumber = 0;
  std::string error;
};

// Replaces |target| with |bytes| bytes while files may not grow past
// |limit| bytes, so that the stream's writes fail with EFBIG (instead of the
// signal) once the new file would pass it.
FailedCommit ReplaceUnderSizeLimit(const fs::path& target, std::size_t bytes, rlim_t limit) {
  FailedCommit result;
  struct rlimit saved;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return result;
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = limit;
  if (setrlimit(RLIMIT_FSIZE, &small) == 0) {
    FileReplacement replacement;
    if (replacement.Begin(target.string())) {
      const std::string block(bytes, 'b');
      std::fwrite(block.data(), 1, block.size(), replacement.file());
      result.committed = replacement.Commit();
      result.stage = replacement.failedStage();
      result.errorNumber = replacement.errorNumber();
      result.error = replacement.error();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
  }
  std::signal(SIGXFSZ, previous);
  return result;
}

TEST_F(FileReplaceTest, AFailingWriteReportsTheFileAndKeepsTheOldOne) {
  const fs::path target = dir_ / "big.ovl";
  Put(target, "old");

  // Still in the stream's buffer when Commit flushes it: the flush fails.
  const FailedCommit flushed = ReplaceUnderSizeLimit(target, 3000, 1024);
  EXPECT_FALSE(flushed.committed);
  EXPECT_EQ(flushed.stage, FileReplacement::Stage::kWrite);
  EXPECT_EQ(flushed.errorNumber, EFBIG);
  EXPECT_EQ(flushed.error.rfind(target.string() + ": cannot write: " + std::strerror(EFBIG), 0), 0u)
      << flushed.error;
  EXPECT_EQ(Get(target), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"big.ovl"});

  // Failed already inside the caller's fwrite: the commit still refuses.
  const FailedCommit written = ReplaceUnderSizeLimit(target, 1 << 16, 4096);
  EXPECT_FALSE(written.committed);
  EXPECT_EQ(written.stage, FileReplacement::Stage::kWrite);
  EXPECT_NE(written.errorNumber, 0);
  EXPECT_EQ(written.error.rfind(target.string() + ": cannot write: ", 0), 0u) << written.error;
  EXPECT_EQ(Get(target), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"big.ovl"});
}

TEST_F(FileReplaceTest, AFailingRenameReportsTheFileAndLeavesNoTemporary) {
  // A folder that holds a file cannot be replaced by a file.
  const fs::path target = dir_ / "occupied";
  fs::create_directories(target);
  Put(target / "inside", "kept");
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
  Write(replacement, "new");
  EXPECT_FALSE(replacement.Commit());
  EXPECT_EQ(replacement.failedStage(), FileReplacement::Stage::kReplace);
  EXPECT_NE(replacement.errorNumber(), 0);
  EXPECT_EQ(replacement.error().rfind(target.string() + ": cannot replace the file: ", 0), 0u)
      << replacement.error();
  EXPECT_EQ(Get(target / "inside"), "kept");
  EXPECT_EQ(Entries(), std::vector<std::string>{"occupied"});
}

TEST_F(FileReplaceTest, TheFinishedFileGetsTheRequestedPermissions) {
  const mode_t mask = umask(0022);
  const fs::path target = dir_ / "modes";

  auto replaceWith = [&](const FileReplaceOptions& options) {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target.string(), options)) << replacement.error();
    Write(replacement, "x");
    ASSERT_TRUE(replacement.Commit()) << replacement.error();
  };
  auto modeOf = [&]() {
    struct stat st;
    EXPECT_EQ(stat(target.c_str(), &st), 0);
    return st.st_mode & 07777;
  };

  replaceWith(FileReplaceOptions());
  EXPECT_EQ(modeOf(), 0644u);  // 0666 less the umask

  FileReplaceOptions fixed;
  fixed.mode = 0600;
  replaceWith(fixed);
  EXPECT_EQ(modeOf(), 0600u);

  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  FileReplaceOptions keep;
  keep.keepTargetMode = true;
  keep.mode = 0600;
  replaceWith(keep);
  EXPECT_EQ(modeOf(), 0640u);

  // With no target to keep the bits of, |mode| applies.
  fs::remove(target);
  replaceWith(keep);
  EXPECT_EQ(modeOf(), 0600u);
  umask(mask);
}

TEST_F(FileReplaceTest, ASecondBeginKeepsTheReplacementUnderWay) {
  const fs::path target = dir_ / "one";
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
  Write(replacement, "first");
  EXPECT_FALSE(replacement.Begin((dir_ / "two").string()));
  ASSERT_NE(replacement.file(), nullptr);
  ASSERT_TRUE(replacement.Commit()) << replacement.error();
  EXPECT_EQ(Get(target), "first");
  EXPECT_EQ(Entries(), std::vector<std::string>{"one"});
}

}  // namespace
