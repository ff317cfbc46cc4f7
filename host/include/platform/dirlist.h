// Directory listing with a pattern, and the platform's fixed directories.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

// The names (not paths) of the files in a directory that match the last part
// of |pattern|, e.g. "/maps/people/*.ovl": '*' matches any run of characters,
// '?' one character, and letters match without regard to case. Only files
// (and links to files) are listed; directories are not. The order is not
// guaranteed. A missing directory lists nothing.
std::vector<std::string> ListDirectory(const std::string& pattern);

// Enumeration in the platform's handle form, over the same matches.
struct FindData {
  char cFileName[kMaxPath] = {};
  unsigned long long nFileSize = 0;
};
struct FileFind;
using HANDLE = FileFind*;
extern HANDLE const INVALID_HANDLE_VALUE;

// The first match, or INVALID_HANDLE_VALUE when there is none. Names longer
// than the buffer are skipped.
HANDLE FindFirstFile(const char* pattern, FindData* data);
BOOL FindNextFile(HANDLE find, FindData* data);
BOOL FindClose(HANDLE find);

// The platform's system directory ("the Windows directory"): a host setting,
// "/var/tmp" unless set. Copies it into |buffer| of |size| bytes and returns
// its length, or the size needed (terminator included) when it does not fit.
UINT GetWindowsDirectory(char* buffer, UINT size);
void SetWindowsDirectory(const std::string& dir);

// The directories to try last when nothing else can take a file (where the
// platform tries its drive roots): five directories, each ending in the
// separator. A host setting; by default $HOME/, /var/tmp/, /tmp/, /dev/shm/
// and the current directory.
std::vector<std::string> GetLastResortDirectories();
void SetLastResortDirectories(const std::vector<std::string>& dirs);
