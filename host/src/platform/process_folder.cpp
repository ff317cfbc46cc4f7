#include "platform/process_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tempfile.h"
#include "tempfile_impl.h"
#include "platform/types.h"

namespace {

// What the process table says of a process id.
enum class Process {
  kRunning,  // a process of that id runs; |start| holds its start time
  kEnded,    // no process of that id, or one that has ended (a zombie)
  kUnknown,  // the table cannot be read
};

// Reads the state and start time of process |id| ("self" or a number) from
// its /proc/ID/stat. The command name (field 2, in parentheses) may hold
// spaces and parentheses itself, so fields are counted from the last ')':
// the state is field 3, the start time field 22.
Process ReadProcess(const std::string& id, unsigned long long* start) {
  *start = 0;
  const std::string path = "/proc/" + id + "/stat";
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? Process::kEnded : Process::kUnknown;
  char text[4096];
  std::size_t size = 0;
  while (size < sizeof text - 1) {
    const ssize_t n = read(fd, text + size, sizeof text - 1 - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  text[size] = '\0';
  // A process that ended between the open and the read reads as nothing.
  if (size == 0) return Process::kEnded;
  const char* p = std::strrchr(text, ')');
  if (p == nullptr) return Process::kUnknown;
  ++p;
  std::vector<std::string> fields;
  while (*p != '\0' && fields.size() < 20) {
    while (*p == ' ') ++p;
    const char* begin = p;
    while (*p != '\0' && *p != ' ' && *p != '\n') ++p;
    if (p == begin) break;
    fields.emplace_back(begin, p);
  }
  if (fields.size() < 20) return Process::kUnknown;
  if (fields[0] == "Z" || fields[0] == "X") return Process::kEnded;
  char* end = nullptr;
  errno = 0;
  *start = std::strtoull(fields[19].c_str(), &end, 10);
  if (errno != 0 || end == fields[19].c_str() || *end != '\0') return Process::kUnknown;
  return Process::kRunning;
}

bool IsValidTag(const char* tag) {
  return tag != nullptr && *tag != '\0' && std::strchr(tag, kPathSeparator) == nullptr;
}

// A decimal number of 1 to |maxDigits| digits without a leading zero, at
// |text|; true with its value and |text| moved past it.
bool ReadNumber(const char*& text, std::size_t maxDigits, unsigned long long* value) {
  std::size_t digits = 0;
  while (text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > maxDigits || (digits > 1 && text[0] == '0')) return false;
  *value = std::strtoull(std::string(text, digits).c_str(), nullptr, 10);
  text += digits;
  return true;
}

// Whether |name| is "<tag>-<id>-<start>", with the id and the start time.
bool ParseFolderName(const char* name, const std::string& tag, unsigned long long* id, unsigned long long* start) {
  if (std::strncmp(name, tag.c_str(), tag.size()) != 0 || name[tag.size()] != '-') return false;
  const char* p = name + tag.size() + 1;
  if (!ReadNumber(p, 10, id) || *id == 0 || *id > 0x7fffffffULL || *p++ != '-') return false;
  // Start times of 19 digits at most: any value of them fits the type.
  return ReadNumber(p, 19, start) && *p == '\0';
}

std::string FolderPath(const std::string& base, const std::string& name) {
  return base.back() == kPathSeparator ? base + name : base + kPathSeparator + name;
}

bool TryLock(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether |path| is still the very folder |opened| describes.
bool IsSameFolder(const std::string& path, const struct stat& opened) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && S_ISDIR(now.st_mode) && now.st_dev == opened.st_dev &&
         now.st_ino == opened.st_ino;
}

// A folder of this process's, held by its lock.
struct OwnFolder {
  std::string path;
  int fd = -1;
  struct stat status {};
  pid_t owner = 0;
};

struct Registry {
  std::mutex mutex;
  std::vector<OwnFolder> folders;
  bool exiting = false;
  bool exitHandlerSet = false;
  pid_t startOf = 0;  // the process whose start time |start| holds
  unsigned long long start = 0;
};

// Never destroyed: the exit handler and late callers find it still there.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// At the process's normal end: each own folder is removed if it is empty
// (one that still holds files stays for a later sweep, which finds it
// abandoned) and its lock is let go. A child made by fork inherits this
// handler and its parent's folders, which it leaves alone.
void ReleaseOwnFolders() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.exiting = true;
  for (const OwnFolder& f : r.folders) {
    if (f.owner == getpid() && IsSameFolder(f.path, f.status)) rmdir(f.path.c_str());
    close(f.fd);
  }
  r.folders.clear();
}

// Makes (or takes over, when a folder of an ended process with the same id
// and start time is there) the folder |path| and locks it. The descriptor,
// or -1.
int MakeOwnFolder(const std::string& path, struct stat* status) {
  // A few rounds, for a new empty folder that something removed before it
  // was locked.
  for (int round = 0; round < 3; ++round) {
    const bool made = mkdir(path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return -1;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed before it was opened
      if (made) rmdir(path.c_str());
      return -1;  // a file or link of that name, never followed
    }
    auto giveUp = [&] {
      close(fd);
      if (made) rmdir(path.c_str());
      return -1;
    };
    if (fstat(fd, status) != 0 || status->st_uid != geteuid()) return giveUp();
    // A process sweeping the folder holds its lock for a moment; anything
    // longer is another process's hold, and the folder is not ours.
    bool locked = TryLock(fd);
    for (int wait = 0; !locked && errno == EWOULDBLOCK && wait < 20; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      locked = TryLock(fd);
    }
    if (!locked) return giveUp();
    if (IsSameFolder(path, *status)) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace

std::string GetProcessTempDirectory(const char* tag) {
  if (!IsValidTag(tag)) return {};
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.exiting) return {};
  const pid_t self = getpid();
  // Folders that have gone (a temporary directory cleared, a test's folder
  // removed) are let go, and so are a parent's after a fork.
  r.folders.erase(std::remove_if(r.folders.begin(), r.folders.end(),
                                 [&](const OwnFolder& f) {
                                   if (f.owner == self && IsSameFolder(f.path, f.status)) return false;
                                   close(f.fd);
                                   return true;
                                 }),
                  r.folders.end());
  if (r.startOf != self) {
    unsigned long long start = 0;
    if (ReadProcess("self", &start) != Process::kRunning) return {};
    r.startOf = self;
    r.start = start;
  }
  const std::string name = std::string(tag) + "-" + std::to_string(self) + "-" + std::to_string(r.start);
  // A folder kept above was found where its path leads, so the directory
  // TMPDIR names, when that path runs through it, is still a directory and
  // the default temporary directory's answer: the usual call asks the
  // system nothing more.
  auto kept = [&](const std::string& path) {
    return std::any_of(r.folders.begin(), r.folders.end(), [&](const OwnFolder& f) { return f.path == path; });
  };
  const std::string named = FolderPath(NamedTempDirectory(), name);
  if (kept(named)) return named;
  const std::string path = FolderPath(GetDefaultTempDirectory(), name);
  if (kept(path)) return path;
  // Everything that may fail to allocate comes before the folder is made
  // and locked, so that a failure leaves no descriptor holding the lock.
  OwnFolder folder;
  folder.path = path;
  folder.owner = self;
  r.folders.reserve(r.folders.size() + 1);
  folder.fd = MakeOwnFolder(path, &folder.status);
  if (folder.fd < 0) return {};
  r.folders.push_back(std::move(folder));
  if (!r.exitHandlerSet) r.exitHandlerSet = std::atexit(ReleaseOwnFolders) == 0;
  return path;
}

namespace {

// Sweeps the folder |path|, of the process |id| started at |start|, when it
// is abandoned.
void SweepFolder(const std::string& path, unsigned long long id, unsigned long long start,
                 void (*removeIfOwn)(const char* path)) {
  struct stat seen;
  if (lstat(path.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode) || seen.st_uid != geteuid()) return;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  // Held by its process (or by another sweep), or not lockable at all: not
  // abandoned.
  if (fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino || !TryLock(fd)) {
    close(fd);
    return;
  }
  unsigned long long running = 0;
  const Process process = ReadProcess(std::to_string(id), &running);
  if (process == Process::kUnknown || (process == Process::kRunning && running == start)) {
    close(fd);
    return;
  }
  // The names first, then the caller's deletions, so that the listing never
  // runs over a folder that changes under it.
  std::vector<std::string> files;
  const int listing = dup(fd);
  if (DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr) {
    while (const dirent* e = readdir(dir)) {
      struct stat st;
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
        files.push_back(FolderPath(path, e->d_name));
      }
    }
    closedir(dir);
  } else if (listing >= 0) {
    close(listing);
  }
  for (const std::string& file : files) removeIfOwn(file.c_str());
  // Removes nothing but an empty folder.
  if (IsSameFolder(path, opened)) rmdir(path.c_str());
  close(fd);
}

}  // namespace

void SweepAbandonedProcessFolders(const char* tag, void (*removeIfOwn)(const char* path)) {
  if (!IsValidTag(tag) || removeIfOwn == nullptr) return;
  // Where this process's own entry cannot be read, no other can be judged.
  unsigned long long self = 0;
  if (ReadProcess("self", &self) != Process::kRunning) return;
  const std::string base = GetDefaultTempDirectory();
  const std::string prefix = tag;
  struct Found {
    std::string path;
    unsigned long long id;
    unsigned long long start;
  };
  std::vector<Found> found;
  if (DIR* dir = opendir(base.c_str())) {
    while (const dirent* e = readdir(dir)) {
      unsigned long long id = 0, start = 0;
      if (ParseFolderName(e->d_name, prefix, &id, &start)) found.push_back({FolderPath(base, e->d_name), id, start});
    }
    closedir(dir);
  }
  for (const Found& f : found) SweepFolder(f.path, f.id, f.start, removeIfOwn);
}
