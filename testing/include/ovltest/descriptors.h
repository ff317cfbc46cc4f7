// The open-descriptor check: a test counts the process's open descriptors
// before and after a request, so a request that leaves a file open fails.
#pragma once

#include <dirent.h>

namespace ovltest {

// How many descriptors the process has open now (the one this count opens
// itself is not counted).
inline int OpenDescriptorCount() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++count;
    }
    closedir(d);
  }
  return count - 1;
}

}  // namespace ovltest
