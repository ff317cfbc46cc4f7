#include "platform/tempfile.h"

#include "tempfile_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

const char* GetDefaultTempDirectory() {
  // Per thread, so that a caller's pointer is not moved by another thread's
  // call.
  thread_local std::string dir;
  const char* env = std::getenv("TMPDIR");
  dir = IsDirectory(env) ? WithoutTrailingSeparators(env) : "/tmp";
  return dir.c_str();
}

DWORD GetTempPath(DWORD size, char* buffer) {
  std::string dir = GetDefaultTempDirectory();
  if (dir.back() != kPathSeparator) dir += kPathSeparator;
  if (buffer == nullptr || dir.size() + 1 > size) return static_cast<DWORD>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<DWORD>(dir.size());
}

char* ClaimTempFile(const char* dir, const char* prefix, const char* suffix, std::size_t maxLength, int* fd) {
  if (fd != nullptr) *fd = -1;
  const std::string pre = prefix != nullptr ? prefix : "";
  const std::string post = suffix != nullptr ? suffix : "";
  if (pre.find(kPathSeparator) != std::string::npos || post.find(kPathSeparator) != std::string::npos) return nullptr;
  std::string base = IsDirectory(dir) ? WithoutTrailingSeparators(dir) : GetDefaultTempDirectory();
  if (base.back() != kPathSeparator) base += kPathSeparator;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    std::string path = base + pre + UniquePart() + post;
    if (path.size() > maxLength) return nullptr;
    // O_EXCL fails on any existing name, a link (even a dangling one)
    // included, so the file made here is new and ours.
    const int created = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created >= 0) {
      char* name = strdup(path.c_str());
      if (fd != nullptr && name != nullptr) {
        *fd = created;
      } else {
        close(created);
      }
      return name;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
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
  struct stat st;
  if (path == nullptr || lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
  return unlink(path) == 0 ? TRUE : FALSE;
}
