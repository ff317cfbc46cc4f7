/*
 * Offers wildcard file searches in the find-first, find-next style on top of the POSIX directory
 * calls. A folder is read in one pass: ListDirectory returns the names, while FindFirstFile stores
 * the matches in a FileFind that FindNextFile steps through and FindClose frees, so later changes
 * to the folder do not show in a running search. The Windows directory and the last-resort folders
 * are process-wide settings that can be replaced.
 */
#include "platform/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

// Entry i of names belongs to entry i of sizes, so both must grow together; next is the index of
// the match to hand out next.
struct FileFind {
  std::vector<std::string> names;
  std::vector<unsigned long long> sizes;
  std::size_t next = 0;
};

HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// '*' any run, '?' one character, letters without regard to case.
bool Matches(const char* mask, const char* name) {
  // The latest star and the place in the name where its run ends are remembered, so a mismatch can
  // lengthen that run instead of failing.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask != '\0' && Lower(*mask) == Lower(*name))) {
      ++mask;
      ++name;
    } else if (star != nullptr) {
      // For mask *ab and name aab, the first try fails at the second a; the star then takes one
      // character and ab matches the rest.
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}

struct Match {
  std::string name;
  unsigned long long size;
};

// |withSizes| false: the sizes are left 0, and a directory entry that says it
// is a regular file is taken without a status call, which a listing of many
// files would otherwise pay once per file.
std::vector<Match> Enumerate(const std::string& pattern, bool withSizes) {
  std::vector<Match> out;
  std::string dir = ".";
  std::string mask = pattern;
  std::size_t slash = pattern.rfind(kPathSeparator);
  if (slash != std::string::npos) {
    // A separator at position 0 means the root folder, where cutting the text before it would
    // leave an empty path.
    dir = slash == 0 ? std::string(1, kPathSeparator) : pattern.substr(0, slash);
    mask = pattern.substr(slash + 1);
  }
  // A pattern that ends in a separator names no files and gives an empty list.
  if (mask.empty()) return out;
  if (mask == "*.*") mask = "*";  // the platform's "every file"
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  const int dirFd = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!Matches(mask.c_str(), e->d_name)) continue;
    if (!withSizes && e->d_type == DT_REG) {
      out.push_back(Match{e->d_name, 0});
      continue;
    }
    // Some file systems do not report a type, so unknown entries go on to the status call along
    // with links. Folders and devices stop here.
    if (e->d_type != DT_REG && e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
    // Links are followed: a link to a file is listed.
    struct stat st;
    // A link whose target is gone fails the call and is left out.
    if (fstatat(dirFd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back(Match{e->d_name, static_cast<unsigned long long>(st.st_size)});
  }
  closedir(d);
  return out;
}

// Copies the name without a length check, so names must already fit cFileName; FindFirstFile
// filters them. The position moves only on success.
bool Fill(FileFind* find, FindData* data) {
  if (find->next >= find->names.size()) return false;
  const std::string& name = find->names[find->next];
  std::memcpy(data->cFileName, name.c_str(), name.size() + 1);
  data->nFileSize = find->sizes[find->next];
  ++find->next;
  return true;
}

std::string& WindowsDirectory() {
  static std::string dir = "/var/tmp";
  return dir;
}

// HOME is read once, on first use; changing it later has no effect. The default entries all end in
// a separator.
std::vector<std::string>& LastResort() {
  static std::vector<std::string> dirs = [] {
    const char* home = std::getenv("HOME");
    std::string first = home != nullptr && *home != '\0' ? std::string(home) : std::string("/");
    if (first.back() != kPathSeparator) first += kPathSeparator;
    return std::vector<std::string>{first, "/var/tmp/", "/tmp/", "/dev/shm/", "./"};
  }();
  return dirs;
}

}  // namespace

std::vector<std::string> ListDirectory(const std::string& pattern) {
  std::vector<std::string> names;
  for (Match& m : Enumerate(pattern, false)) names.push_back(std::move(m.name));
  return names;
}

// No match and an unreadable folder look the same to the caller: INVALID_HANDLE_VALUE, with
// nothing left to close.
HANDLE FindFirstFile(const char* pattern, FindData* data) {
  if (pattern == nullptr || data == nullptr) return INVALID_HANDLE_VALUE;
  auto* find = new FileFind();
  for (Match& m : Enumerate(pattern, true)) {
    if (m.name.size() + 1 > kMaxPath) continue;  // would not fit cFileName
    find->names.push_back(std::move(m.name));
    find->sizes.push_back(m.size);
  }
  if (!Fill(find, data)) {
    delete find;
    return INVALID_HANDLE_VALUE;
  }
  return find;
}

// FALSE at the end of the matches does not free the search; FindClose is still needed.
BOOL FindNextFile(HANDLE find, FindData* data) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) return FALSE;
  return Fill(find, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) return FALSE;
  delete find;
  return TRUE;
}

// Success returns the length without the terminator, a missing or short buffer the size needed
// with it: for /var/tmp that is 8 or 9.
UINT GetWindowsDirectory(char* buffer, UINT size) {
  const std::string& dir = WindowsDirectory();
  if (buffer == nullptr || dir.size() + 1 > size) return static_cast<UINT>(dir.size() + 1);
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
  return static_cast<UINT>(dir.size());
}

void SetWindowsDirectory(const std::string& dir) { WindowsDirectory() = dir; }

std::vector<std::string> GetLastResortDirectories() { return LastResort(); }

void SetLastResortDirectories(const std::vector<std::string>& dirs) { LastResort() = dirs; }
