// CStr: the host's 8-bit text type, a std::string with the host's calls.
#pragma once

#include <cstdarg>
#include <string>

class CStr : public std::string {
 public:
  using std::string::string;
  CStr() = default;
  CStr(const std::string& s) : std::string(s) {}  // NOLINT: implicit on purpose
  CStr(const char* s) : std::string(s != nullptr ? s : "") {}  // null gives ""

  // The text; never null.
  const char* data() const noexcept { return c_str(); }
  int Length() const noexcept { return static_cast<int>(size()); }
  // Replaces the text with a printf-style formatted one.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};
