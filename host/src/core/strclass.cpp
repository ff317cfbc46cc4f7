// Formatting of CStr.
#include "strclass.h"

#include <cstdio>

void CStr::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up an argument list, so it runs on a copy and args stays fresh for the write.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    clear();
  } else {
    // Built apart from this string, since an argument may point into it. The extra byte takes the
    // terminator.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    assign(out);
  }
  va_end(args);
}
