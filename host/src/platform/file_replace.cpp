#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/tempfile.h"
#include "tempfile_impl.h"

namespace {

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Fail(Stage stage, int errorNumber) {
  if (errorNumber == 0) errorNumber = EIO;
  Abandon();
  failedStage_ = stage;
  errorNumber_ = errorNumber;
  const char* what = stage == Stage::kCreate  ? "cannot create a temporary file beside it"
                     : stage == Stage::kWrite ? "cannot write"
                                              : "cannot replace the file";
  error_ = target_ + ": " + what + ": " + std::strerror(errorNumber);
  return false;
}

bool FileReplacement::Begin(const std::string& target, const FileReplaceOptions& options) {
  if (file_ != nullptr || !temporary_.empty()) {
    // The replacement under way is kept; only this call fails.
    failedStage_ = Stage::kCreate;
    errorNumber_ = EBUSY;
    error_ = target + ": " + target_ + " is already being replaced";
    return false;
  }
  target_ = target;
  failedStage_ = Stage::kNone;
  errorNumber_ = 0;
  error_.clear();
  if (target.empty()) return Fail(Stage::kCreate, ENOENT);

  std::string dir = ".";
  std::string base = target;
  const std::size_t slash = target.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : target.substr(0, slash);
    base = target.substr(slash + 1);
  }
  // The temporary-name service falls back on the default temporary folder
  // when it is given none; a file there could not be renamed into place.
  struct stat dirStat;
  if (stat(dir.c_str(), &dirStat) != 0) return Fail(Stage::kCreate, errno);
  if (!S_ISDIR(dirStat.st_mode)) return Fail(Stage::kCreate, ENOTDIR);

  struct stat targetStat;
  if (options.keepTargetMode && stat(target.c_str(), &targetStat) == 0) {
    mode_ = static_cast<int>(targetStat.st_mode & 07777);
  } else if (options.mode != FileReplaceOptions::kDefaultMode) {
    mode_ = options.mode & 07777;
  } else {
    mode_ = static_cast<int>(NewFileMode());
  }

  // The path limit of the plug-ins' buffers does not apply to this file of
  // our own; the name is kept short of the file system's limit.
  errno = 0;
  char* claimed = ClaimTempFile(dir.c_str(), ("." + base.substr(0, 64) + ".").c_str(), ".new", PATH_MAX - 1);
  if (claimed == nullptr) return Fail(Stage::kCreate, errno != 0 ? errno : ENAMETOOLONG);
  temporary_ = claimed;
  FreeTempName(claimed);

  const int fd = open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(Stage::kCreate, errno);
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int saved = errno;
    close(fd);
    return Fail(Stage::kCreate, saved);
  }
  return true;
}

bool FileReplacement::Commit() {
  if (file_ == nullptr) return Fail(Stage::kWrite, EBADF);
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) return Fail(Stage::kWrite, errno);
  const int fd = fileno(file_);
  if (fchmod(fd, static_cast<mode_t>(mode_)) != 0 || fsync(fd) != 0) return Fail(Stage::kWrite, errno);
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) return Fail(Stage::kWrite, errno);
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(Stage::kReplace, errno);
  temporary_.clear();
  return true;
}

void FileReplacement::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}
