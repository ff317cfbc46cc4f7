// The resource compiler (host/rescomp) over any bytes as a module's resource
// source: it compiles or names the line that is wrong, and nothing else.
#include <string>

#include "fuzz_support.h"
#include "platform/resources.h"
#include "rescomp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string code, error;
  if (CompileResourceSource(text, "fuzz.res", &code, &error)) {
    FUZZ_CHECK(code.find(kResourceTableExport) != std::string::npos, "the table is exported under its name");
  } else {
    FUZZ_CHECK(code.empty(), "a refused source yields no code");
    FUZZ_CHECK(error.compare(0, 9, "fuzz.res:") == 0, "the error names the source and the line");
  }
  return 0;
}
