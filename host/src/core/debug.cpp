#include "debug.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct HostLog {
  std::mutex mutex;
  std::string text;
  bool echo = false;
  std::FILE* file = nullptr;

  HostLog() {
    const char* env = std::getenv("OVL_DEBUG_STDERR");
    echo = env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0;
  }
  ~HostLog() {
    if (file != nullptr) std::fclose(file);
  }

  void Append(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    if (size >= kHostLogLimit) {
      text.assign(data + (size - kHostLogLimit), kHostLogLimit);
    } else {
      if (text.size() + size > kHostLogLimit) {
        // A quarter of the limit goes at once (more when the new text needs
        // it): a render that prints at every request would otherwise move
        // the whole log at every print.
        const std::size_t drop =
            std::min(text.size(), std::max(text.size() + size - kHostLogLimit, kHostLogLimit / 4));
        text.erase(0, drop);
      }
      text.append(data, size);
    }
    if (echo) {
      std::fwrite(data, 1, size, stderr);
      std::fflush(stderr);
    }
    if (file != nullptr) {
      std::fwrite(data, 1, size, file);
      std::fflush(file);
    }
  }
};

// Function-local so that module static initialisers may print before the
// host library's own statics are constructed.
HostLog& Log() {
  static HostLog log;
  return log;
}

}  // namespace

void DebugPrint(const char* format, ...) {
  if (format == nullptr) return;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(needed) < sizeof small) {
    va_end(again);
    Log().Append(small, static_cast<std::size_t>(needed));
    return;
  }
  std::string big(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(&big[0], big.size(), format, again);
  va_end(again);
  Log().Append(big.data(), static_cast<std::size_t>(needed));
}

std::string HostLogText() {
  HostLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  return log.text;
}

void HostLogClear() {
  HostLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.text.clear();
}

void HostLogSetEcho(bool echo) {
  HostLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  log.echo = echo;
}

bool HostLogSetFile(const std::string& path) {
  HostLog& log = Log();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.file != nullptr) {
    std::fclose(log.file);
    log.file = nullptr;
  }
  if (path.empty()) return true;
  log.file = std::fopen(path.c_str(), "a");
  return log.file != nullptr;
}

void HostAssertFailure(const char* file, int line, const char* expression) {
  char message[1024];
  std::snprintf(message, sizeof message, "Assertion failed: %s, file %s, line %d\n",
                expression != nullptr ? expression : "?", file != nullptr ? file : "?", line);
  HostLog& log = Log();
  // An assertion may fire while the log is held; the message then goes to
  // standard error only rather than waiting on a lock that is never freed.
  if (log.mutex.try_lock()) {
    log.text.append(message);
    if (log.file != nullptr) {
      std::fputs(message, log.file);
      std::fflush(log.file);
    }
    log.mutex.unlock();
  }
  std::fputs(message, stderr);
  std::fflush(stderr);
  std::abort();
}
