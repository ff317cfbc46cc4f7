// Replacing a file whole or not at all: the target keeps what it held until
// the commit, an abandoned or failed replacement leaves nothing behind, and
// failures name the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/tempfile.h"
#include "ovltest/files.h"

namespace {

namespace fs = std::filesystem;

class FileReplaceTest : public ::testing::Test {
 protected:
  void Put(const fs::path& path, const std::string& content) const {
    // The temporary stream is closed at the end of the statement, so the content is in the file
    // when Put returns. Existing content is truncated.
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Get(const fs::path& path) {
    // A file that is missing or cannot be opened reads as an empty string, so a comparison with
    // some expected text fails instead of throwing.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // Lists everything in the folder, hidden names included, so a leftover temporary shows
    // whatever it is called. The order is unspecified, which does not matter to the callers here,
    // as they each expect a single name.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    return names;
  }
  static void Write(FileReplacement& replacement, const std::string& text) {
    // A failed ASSERT returns from this helper only, not from the test. After a successful Write
    // the text may still sit in the stream's buffer rather than in the file.
    ASSERT_NE(replacement.file(), nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), replacement.file()), text.size());
  }

  ovltest::TempDir tmp_{"platform_file_replace_"};
  // Refers to what tmp_ holds, so tmp_ has to be declared, and thus initialised, before it.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(FileReplaceTest, CommitKeepsTheOldFileUntilTheNewOneIsComplete) {
  const fs::path target = dir_ / "scene.json";
  Put(target, "old");
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
  Write(replacement, "the new content");
  // Without the flush the text could still be in the stream's buffer, and reading the temporary by
  // its path below would find it empty.
  ASSERT_EQ(std::fflush(replacement.file()), 0);

  // Written and flushed, but not committed: the target is untouched and the
  // new data sits in a regular file of its own in the target's folder.
  EXPECT_EQ(Get(target), "old");
  // Copied now because a successful Commit clears temporaryPath, and the old name is needed
  // afterwards to check that nothing is left under it.
  const fs::path temporary = replacement.temporaryPath();
  ASSERT_FALSE(temporary.empty());
  // A rename works only within one file system, so the temporary belongs in the target's own
  // folder and not in a general one for temporary files.
  EXPECT_EQ(temporary.parent_path(), dir_);
  EXPECT_NE(temporary, target);
  // symlink_status does not follow links, so a link that leads to a regular file would fail here.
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
  // Begin alone must not make the target appear, not even as an empty file.
  EXPECT_FALSE(fs::exists(target));
  // More than a stream's buffer usually holds, so part of the data is written before the commit
  // and the rest by it.
  Write(replacement, std::string(100000, 'z'));
  ASSERT_TRUE(replacement.Commit()) << replacement.error();
  EXPECT_EQ(Get(target), std::string(100000, 'z'));
  EXPECT_EQ(Entries(), std::vector<std::string>{"new.cfg"});
}

TEST_F(FileReplaceTest, AbandonLeavesTheTargetAndNoTemporary) {
  const fs::path target = dir_ / "keep.png";
  Put(target, "old picture");
  {
    // The block makes the destructor run after Abandon as well, before the folder is checked.
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
    Write(replacement, "half a picture");
    // Puts the half-written data on the disk, so that Abandon has a temporary with content to
    // remove.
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
    // Neither Commit nor Abandon is called: the end of the block is what has to drop the new data
    // and remove the temporary.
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
  // rfind with position 0 can match only at the very start, so this checks that the message begins
  // with the target's path and a colon.
  EXPECT_EQ(replacement.error().rfind(target + ": ", 0), 0u) << replacement.error();
  EXPECT_NE(replacement.error().find(std::strerror(ENOENT)), std::string::npos) << replacement.error();
  // Begin must not create the missing folder on its way.
  EXPECT_FALSE(fs::exists(dir_ / "no_such_dir"));
}

TEST_F(FileReplaceTest, AFolderThatIsAFileIsRefusedInsteadOfUsingAnotherFolder) {
  Put(dir_ / "plain", "a file, not a folder");
  const std::string target = (dir_ / "plain" / "x.cfg").string();
  FileReplacement replacement;
  EXPECT_FALSE(replacement.Begin(target));
  EXPECT_EQ(replacement.failedStage(), FileReplacement::Stage::kCreate);
  // ENOTDIR rather than ENOENT: the parent exists but is a plain file. A fallback to some other
  // folder would have let the Begin succeed.
  EXPECT_EQ(replacement.errorNumber(), ENOTDIR);
  EXPECT_NE(replacement.error().find(target), std::string::npos) << replacement.error();
  EXPECT_EQ(Get(dir_ / "plain"), "a file, not a folder");
}

struct FailedCommit {
  // Starts as true so that a helper that gives up early, because a limit cannot be read or set or
  // the Begin fails, makes the tests' check for a refused commit fail instead of pass.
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
  // The signal is ignored before the limit is lowered, because its default action would end the
  // test process at the first write past the limit.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit goes down. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights.
  small.rlim_cur = limit;
  if (setrlimit(RLIMIT_FSIZE, &small) == 0) {
    FileReplacement replacement;
    if (replacement.Begin(target.string())) {
      const std::string block(bytes, 'b');
      // The result is left unchecked on purpose: the caller's failed write has to come to light in
      // Commit.
      std::fwrite(block.data(), 1, block.size(), replacement.file());
      result.committed = replacement.Commit();
      result.stage = replacement.failedStage();
      result.errorNumber = replacement.errorNumber();
      result.error = replacement.error();
    }
    // The limit holds for the whole process, so it is put back before the caller reads or writes
    // files again, and before the signal gets its earlier handling back.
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
  // With 3000 bytes against a limit of 1024 the flush can write only part of the data. The stage
  // has to be kWrite, which means the target was never touched.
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
  // Here 65536 bytes meet a limit of 4096 and the error arises before Commit is called, so the
  // test asks for some error number and not for a particular one.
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
  // Begin accepts the folder as a target; only the replacing step of Commit finds out that it
  // cannot be done.
  ASSERT_TRUE(replacement.Begin(target.string())) << replacement.error();
  Write(replacement, "new");
  EXPECT_FALSE(replacement.Commit());
  EXPECT_EQ(replacement.failedStage(), FileReplacement::Stage::kReplace);
  EXPECT_NE(replacement.errorNumber(), 0);
  EXPECT_EQ(replacement.error().rfind(target.string() + ": cannot replace the file: ", 0), 0u)
      << replacement.error();
  EXPECT_EQ(Get(target / "inside"), "kept");
  // The temporary was complete when the replacing failed, so Commit has to remove it itself.
  EXPECT_EQ(Entries(), std::vector<std::string>{"occupied"});
}

TEST_F(FileReplaceTest, TheFinishedFileGetsTheRequestedPermissions) {
  // The umask belongs to the process. Fixing it at 0022 makes the first result independent of the
  // environment, and the old value is kept to be restored at the end.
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
    // Masks off the file type and leaves the permission bits with the set-id and sticky bits.
    return st.st_mode & 07777;
  };

  replaceWith(FileReplaceOptions());
  EXPECT_EQ(modeOf(), 0644u);  // 0666 less the umask

  FileReplaceOptions fixed;
  fixed.mode = 0600;
  replaceWith(fixed);
  // The target had 0644 from the step before, so this shows that the requested mode wins over the
  // old file's when keepTargetMode is off.
  EXPECT_EQ(modeOf(), 0600u);

  // 0640 differs from the default 0644 and from the requested 0600, so the result shows clearly
  // which of the three was used.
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
  // The refused Begin must not disturb the first replacement: its stream stays open, its data is
  // kept, and nothing appears for the second name.
  EXPECT_FALSE(replacement.Begin((dir_ / "two").string()));
  ASSERT_NE(replacement.file(), nullptr);
  ASSERT_TRUE(replacement.Commit()) << replacement.error();
  EXPECT_EQ(Get(target), "first");
  EXPECT_EQ(Entries(), std::vector<std::string>{"one"});
}

TEST_F(FileReplaceTest, LinksAreReplacedOrFollowedAsTheCallerChooses) {
  // Layout: real/target.cfg, and in the folder: a link to it, a link to that
  // link (relative), a link that leads nowhere yet, links to a folder and to
  // a FIFO.
  fs::create_directories(dir_ / "real");
  Put(dir_ / "real" / "target.cfg", "old");
  // A relative link is resolved from the folder that holds the link, not from the current
  // directory.
  fs::create_symlink("real/target.cfg", dir_ / "link.cfg");
  fs::create_symlink("link.cfg", dir_ / "chain.cfg");
  fs::create_symlink("real/later.cfg", dir_ / "dangling.cfg");
  fs::create_symlink("real", dir_ / "folder.cfg");
  ASSERT_TRUE(ovltest::MakeFifo((dir_ / "real" / "fifo").string()));
  fs::create_symlink("real/fifo", dir_ / "fifo.cfg");

  struct Case {
    const char* link;
    // Relative to the test's folder, like the link. A null entry means that Begin itself must
    // refuse, with the next field as its error number.
    const char* lands;  // the file that gets the content; null: refused
    int refusal;
  } cases[] = {
      {"link.cfg", "real/target.cfg", 0},
      {"chain.cfg", "real/target.cfg", 0},
      {"dangling.cfg", "real/later.cfg", 0},
      {"folder.cfg", nullptr, EISDIR},
      {"fifo.cfg", nullptr, EINVAL},
      {"real/fifo", nullptr, EINVAL},
  };
  FileReplaceOptions follow;
  follow.followLinks = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const fs::path link = dir_ / c.link;
    const bool wasLink = fs::is_symlink(link);
    FileReplacement replacement;
    bool begun = false;
    // Opening a FIFO can block until its other end is opened, so the call is run under a check
    // that it returns by itself.
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { begun = replacement.Begin(link.string(), follow); }));
    if (c.lands == nullptr) {
      EXPECT_FALSE(begun);
      EXPECT_EQ(replacement.errorNumber(), c.refusal);
      // The message names the path the caller passed in, not the one the link leads to.
      EXPECT_EQ(replacement.error(), link.string() + ": not a regular file, not replaced");
      continue;
    }
    ASSERT_TRUE(begun) << replacement.error();
    Write(replacement, std::string("through ") + c.link);
    ASSERT_TRUE(replacement.Commit()) << replacement.error();
    // link.cfg and chain.cfg both end at real/target.cfg, so the second case overwrites the text
    // of the first. The check at the end of the test relies on this order.
    EXPECT_EQ(Get(dir_ / c.lands), std::string("through ") + c.link);
    EXPECT_EQ(fs::is_symlink(link), wasLink) << "the link stays";
  }
  EXPECT_EQ(fs::status(dir_ / "real" / "fifo").type(), fs::file_type::fifo);
  std::vector<std::string> real;
  for (const auto& entry : fs::directory_iterator(dir_ / "real")) real.push_back(entry.path().filename().string());
  std::sort(real.begin(), real.end());
  // later.cfg is new: it was created through the link that led nowhere. The refused cases added
  // nothing.
  EXPECT_EQ(real, (std::vector<std::string>{"fifo", "later.cfg", "target.cfg"})) << "no temporary is left";

  // Not followed, the link itself is replaced and what it led to is kept.
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin((dir_ / "link.cfg").string())) << replacement.error();
  Write(replacement, "plain");
  ASSERT_TRUE(replacement.Commit()) << replacement.error();
  EXPECT_FALSE(fs::is_symlink(dir_ / "link.cfg"));
  EXPECT_EQ(Get(dir_ / "link.cfg"), "plain");
  // Still the text from the chain.cfg case, the last one written through a link, so replacing
  // link.cfg did not reach the file behind it.
  EXPECT_EQ(Get(dir_ / "real" / "target.cfg"), "through chain.cfg");
}

// The names the temporary-name service hands out lead into a folder that
// does not exist, so no new file can be made beside any target: a folder
// that takes no new file, whoever runs the test.
std::string NameThatCannotBeMade() { return "/no such folder/"; }

TEST_F(FileReplaceTest, WhereNoNewFileCanBeMadeAWritableTargetIsRewrittenInPlaceIfAsked) {
  const fs::path target = dir_ / "jpeg.cfg";
  Put(target, "the old settings, longer than the new");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // The generator is set for the whole process and stays in force until it is reset with null at
  // the end of the test.
  SetTempNameGenerator(&NameThatCannotBeMade);
  {
    FileReplacement replacement;
    EXPECT_FALSE(replacement.Begin(target.string())) << "not asked: the Begin fails";
    EXPECT_EQ(replacement.failedStage(), FileReplacement::Stage::kCreate);
  }
  FileReplaceOptions inPlace;
  inPlace.writeInPlaceWhenNoNewFile = true;
  inPlace.mode = 0600;
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target.string(), inPlace)) << replacement.error();
    EXPECT_TRUE(replacement.inPlace());
    Write(replacement, "abandoned");
    // Even when writing in place, an abandoned replacement must leave the target as it was, so the
    // data cannot go to the target before Commit.
    replacement.Abandon();
  }
  EXPECT_EQ(Get(target), "the old settings, longer than the new");
  // The first text, 5 characters over 37, would leave a tail of the old content if the file were
  // not cut to length. The second is far longer than what it replaces.
  for (const std::string& content : {std::string("short"), std::string(70000, 'L')}) {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(target.string(), inPlace)) << replacement.error();
    Write(replacement, content);
    // In the first round the target still begins with "the old s", the first 9 characters of the
    // original. In the second it holds just "short" from the round before, which substr returns
    // whole.
    EXPECT_EQ(Get(target).substr(0, 9), content == "short" ? "the old s" : "short") << "untouched until the commit";
    ASSERT_TRUE(replacement.Commit()) << replacement.error();
    EXPECT_EQ(Get(target), content);
  }
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mode asked for was 0600, but it does not apply to a file that is rewritten instead of
  // replaced.
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its own mode";
  EXPECT_EQ(Entries(), std::vector<std::string>{"jpeg.cfg"});
  // With nothing to rewrite, or something that is no regular file, the
  // Begin fails as before, and waits on nothing.
  ASSERT_TRUE(ovltest::MakeFifo((dir_ / "fifo").string()));
  for (const char* name : {"missing.cfg", "fifo"}) {
    SCOPED_TRACE(name);
    FileReplacement replacement;
    // Starts as true, so only a Begin that really ran and returned false passes the check below.
    bool begun = true;
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { begun = replacement.Begin((dir_ / name).string(), inPlace); }));
    EXPECT_FALSE(begun);
    EXPECT_EQ(replacement.failedStage(), FileReplacement::Stage::kCreate);
  }
  // Gives name making back to the default, so that later tests in this process can create their
  // temporaries.
  SetTempNameGenerator(nullptr);
}

}  // namespace
