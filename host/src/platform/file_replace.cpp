#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/tempfile.h"
#include "tempfile_impl.h"

namespace {

// The process's umask. umask() tells it only by setting another for a
// moment, and a file another thread creates in that moment would get that
// one: the kernel's status file shows it without a change, and the
// setting for a moment is left for a system whose status file has no
// such line.
mode_t CurrentUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

mode_t NewFileMode() { return 0666 & ~CurrentUmask(); }

// The file |path| leads to through symbolic links; a relative link counts
// from the folder that holds it. The last name may not exist yet. False,
// with errno, for a chain that cannot be followed (a loop, an unreadable
// link).
bool FollowLinks(const std::string& path, std::string* out) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      *out = current;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *out = current;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) >= sizeof link - 1) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(link, static_cast<std::size_t>(n));
    const std::size_t slash = current.rfind('/');
    if (next.empty() || next[0] == '/' || slash == std::string::npos) {
      current = next;
    } else {
      current = current.substr(0, slash + 1) + next;
    }
  }
  errno = ELOOP;
  return false;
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
  destination_ = target;
  failedStage_ = Stage::kNone;
  errorNumber_ = 0;
  error_.clear();
  if (target.empty()) return Fail(Stage::kCreate, ENOENT);
  if (options.followLinks) {
    if (!FollowLinks(target, &destination_)) return Fail(Stage::kCreate, errno);
    struct stat st;
    if (stat(destination_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      Fail(Stage::kCreate, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      error_ = target_ + ": not a regular file, not replaced";
      return false;
    }
  }

  std::string dir = ".";
  std::string base = destination_;
  const std::size_t slash = destination_.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : destination_.substr(0, slash);
    base = destination_.substr(slash + 1);
  }
  // The temporary-name service falls back on the default temporary folder
  // when it is given none; a file there could not be renamed into place.
  struct stat dirStat;
  if (stat(dir.c_str(), &dirStat) != 0) return Fail(Stage::kCreate, errno);
  if (!S_ISDIR(dirStat.st_mode)) return Fail(Stage::kCreate, ENOTDIR);

  struct stat targetStat;
  if (options.keepTargetMode && stat(destination_.c_str(), &targetStat) == 0) {
    mode_ = static_cast<int>(targetStat.st_mode & 07777);
  } else if (options.mode != FileReplaceOptions::kDefaultMode) {
    mode_ = options.mode & 07777;
  } else {
    mode_ = static_cast<int>(NewFileMode());
  }

  // The path limit of the plug-ins' buffers does not apply to this file of
  // our own; the name is kept short of the file system's limit.
  errno = 0;
  int fd = -1;
  char* claimed = ClaimTempFile(dir.c_str(), ("." + base.substr(0, 64) + ".").c_str(), ".new", PATH_MAX - 1, &fd);
  if (claimed == nullptr) {
    const int reason = errno != 0 ? errno : ENAMETOOLONG;
    if (options.writeInPlaceWhenNoNewFile && BeginInPlace(destination_, options.followLinks)) return true;
    return Fail(Stage::kCreate, reason);
  }
  temporary_ = claimed;
  FreeTempName(claimed);

  // Written through the descriptor that created the file: the name is not
  // opened again.
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int saved = errno;
    close(fd);
    return Fail(Stage::kCreate, saved);
  }
  return true;
}

bool FileReplacement::BeginInPlace(const std::string& destination, bool followLinks) {
  // The target must already be a regular file that opens for writing; the
  // open waits on nothing, and a link is taken only when links are followed.
  int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!followLinks) flags |= O_NOFOLLOW;
  const int fd = open(destination.c_str(), flags);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    return false;
  }
  std::FILE* memory = open_memstream(&inPlaceBytes_, &inPlaceSize_);
  if (memory == nullptr) {
    close(fd);
    return false;
  }
  inPlaceFd_ = fd;
  file_ = memory;
  return true;
}

bool FileReplacement::CommitInPlace() {
  std::FILE* memory = file_;
  file_ = nullptr;
  errno = 0;
  const bool collected = std::fflush(memory) == 0 && !std::ferror(memory);
  const int collectErrno = errno;
  std::fclose(memory);  // the buffer and its size stay valid after the close
  if (!collected) return Fail(Stage::kWrite, collectErrno);
  std::size_t done = 0;
  while (done < inPlaceSize_) {
    const ssize_t n = pwrite(inPlaceFd_, inPlaceBytes_ + done, inPlaceSize_ - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(Stage::kWrite, n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (ftruncate(inPlaceFd_, static_cast<off_t>(inPlaceSize_)) != 0 || fsync(inPlaceFd_) != 0)
    return Fail(Stage::kWrite, errno);
  const int fd = inPlaceFd_;
  inPlaceFd_ = -1;
  std::free(inPlaceBytes_);
  inPlaceBytes_ = nullptr;
  inPlaceSize_ = 0;
  if (close(fd) != 0) return Fail(Stage::kWrite, errno);
  return true;
}

bool FileReplacement::Commit() {
  if (file_ == nullptr) return Fail(Stage::kWrite, EBADF);
  if (inPlaceFd_ >= 0) return CommitInPlace();
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) return Fail(Stage::kWrite, errno);
  const int fd = fileno(file_);
  if (fchmod(fd, static_cast<mode_t>(mode_)) != 0 || fsync(fd) != 0) return Fail(Stage::kWrite, errno);
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) return Fail(Stage::kWrite, errno);
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) return Fail(Stage::kReplace, errno);
  temporary_.clear();
  return true;
}

void FileReplacement::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (inPlaceFd_ >= 0) {
    close(inPlaceFd_);
    inPlaceFd_ = -1;
  }
  std::free(inPlaceBytes_);
  inPlaceBytes_ = nullptr;
  inPlaceSize_ = 0;
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}
