/*
 * Wraps build-time macros in functions, from which the version line is put together.
 */
#include "build_version.h"

#include "ovl_build_commit.h"

const char* OvlProjectVersion() { return OVL_PROJECT_VERSION; }

const char* OvlBuildCommit() { return OVL_BUILD_COMMIT; }

std::string OvlVersionLine(const char* program) {
  std::string line = std::string(program) + " " + OvlProjectVersion();
  // Dereferenced unchecked, so a missing commit must be "", not null.
  if (*OvlBuildCommit() != '\0') line += std::string(" (commit ") + OvlBuildCommit() + ")";
  return line + "\n";
}
