#include "platform/tempfile.h"

#include "tempfile_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

namespace {

bool IsDirectory(const char* path) {
  struct stat st;
  return path != nullptr && *path != '\0' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithoutTrailingSeparators(std::string dir) {
  while (dir.size() > 1 && dir.back() == kPathSeparator) dir.pop_back();
  return dir;
}

// Attempts before giving up on a directory full of collisions.
constexpr int kMaxAttempts = 256;

std::mutex gMutex;
std::string (*gGenerator)() = nullptr;

// Eight random letters and digits: 36^8 names, so a guess by someone else
// rarely hits; when one does, the exclusive create refuses it.
std::string RandomPart() {
  static std::mt19937_64 engine{std::random_device{}() ^ (static_cast<std::uint64_t>(getpid()) << 32)};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 8; ++i) out += kChars[engine() % (sizeof kChars - 1)];
  return out;
}

std::string UniquePart() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gGenerator != nullptr ? gGenerator() : RandomPart();
}

}  // namespace

std::string NamedTempDirectory() {
  const char* env = std::getenv("TMPDIR");
  return env != nullptr && *env != '\0' ? WithoutTrailingSeparators(env) : "/tmp";
}

const char* GetDefaultTempDirectory() {
  // Per thread, so that a caller's pointer is not moved by another thread's
  // call.
  thread_local std::string dir;
  dir = IsDirectory(std::getenv("TMPDIR")) ? NamedTempDirectory() : "/tmp";
  return dir.c_str();
}

DWORD GetTempPath(DWORD size, char* buffer) {
  std::string dir = GetDefaultTempDirectory();
  if (dir.back() != kPathSeparator) dir += kPathSeparator;
  if (buffer == nullptr || dir.size() + 1 > size) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}

namespace {

// "<dir>/", or the default temporary directory's for no |dir|.
std::string TempBase(const char* dir) {
  std::string base = dir != nullptr && *dir != '\0' ? WithoutTrailingSeparators(dir) : GetDefaultTempDirectory();
  if (base.back() != kPathSeparator) base += kPathSeparator;
  return base;
}

// Tries names "<dir>/<prefix><unique part><suffix>" with |take| until it
// takes one (answers 0) or fails for another reason than the name being
// taken (answers that errno). |dir| not a directory: the default temporary
// directory. Whether |dir| is one is asked only when a first name in it
// fails for another reason than being taken (as it would in a directory
// that is not there), so that the usual call makes no more calls than its
// takes.
template <typename Take>
char* TryTempNames(const char* dir, const char* prefix, const char* suffix, std::size_t maxLength, Take take) {
  const std::string pre = prefix != nullptr ? prefix : "";
  const std::string post = suffix != nullptr ? suffix : "";
  if (pre.find(kPathSeparator) != std::string::npos || post.find(kPathSeparator) != std::string::npos) return nullptr;
  std::string base = TempBase(dir);
  bool placeKnown = dir == nullptr || *dir == '\0';
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string path = base + pre + UniquePart() + post;
    const int error = path.size() > maxLength ? ENAMETOOLONG : take(path);
    if (error == 0) return strdup(path.c_str());
    if (error == EEXIST) continue;
    if (placeKnown || IsDirectory(dir)) return nullptr;
    placeKnown = true;
    base = TempBase(nullptr);
  }
  return nullptr;
}

}  // namespace

char* ClaimTempFile(const char* dir, const char* prefix, const char* suffix, std::size_t maxLength, int* fd) {
  if (fd != nullptr) *fd = -1;
  int created = -1;
  char* name = TryTempNames(dir, prefix, suffix, maxLength, [&](const std::string& path) {
    // O_EXCL fails on any existing name, a link (even a dangling one)
    // included, so the file made here is new and ours.
    created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return created >= 0 ? 0 : errno;
  });
  if (name == nullptr) {
    if (created >= 0) close(created);
    return nullptr;
  }
  if (fd != nullptr) {
    *fd = created;
  } else {
    close(created);
  }
  return name;
}

char* RenameToTempName(const char* path, const char* dir, const char* prefix, const char* suffix) {
  if (path == nullptr) return nullptr;
  // RENAME_NOREPLACE fails on any existing name, a link included, so
  // nothing of anyone else's is replaced.
  return TryTempNames(dir, prefix, suffix, kMaxPath - 1, [&](const std::string& to) {
    return renameat2(AT_FDCWD, path, AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  });
}

char* CreateTempName(const char* dir, const char* prefix, const char* suffix) {
  return ClaimTempFile(dir, prefix, suffix, kMaxPath - 1);
}

char* CreateTempFileWithText(const char* dir, const char* prefix, const char* suffix, const char* text) {
  int fd = -1;
  char* name = ClaimTempFile(dir, prefix, suffix, kMaxPath - 1, &fd);
  if (name == nullptr) return nullptr;
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < length) {
    const ssize_t n = write(fd, text + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ok = false;
    }
  }
  ok = close(fd) == 0 && ok;
  if (!ok) {
    // The claimed file is ours and would only be litter.
    unlink(name);
    std::free(name);
    return nullptr;
  }
  return name;
}

void SetTempNameGenerator(std::string (*generator)()) {
  std::lock_guard<std::mutex> lock(gMutex);
  gGenerator = generator;
}

void FreeTempName(char* name) { std::free(name); }

BOOL DeleteFile(const char* path) {
  // unlink removes a link itself and refuses a folder (EISDIR).
  return path != nullptr && unlink(path) == 0 ? TRUE : FALSE;
}
