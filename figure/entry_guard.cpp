#include "entry_guard.h"

#include "debug.h"

void ReportFailedEntry(const char* entry, const char* what) noexcept {
  try {
    DebugPrint("ambrel: %s failed: %s\n", entry, what != nullptr ? what : "");
  } catch (...) {
    // The log could not take the line either; the failure answer still says it.
  }
}
