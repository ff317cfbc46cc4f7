#include "platform/program_path.h"

#include <filesystem>
#include <system_error>

std::string ProgramPath() {
  // The kernel's own link to the executable: already resolved, and right
  // whatever the program was started as (argv[0] may be a bare name).
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}
