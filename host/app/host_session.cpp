#include "host_session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "debug.h"
#include "interface.h"
#include "module_loader.h"

namespace fs = std::filesystem;

namespace {

// Creates |dir| and its parents when missing; it must end up a directory.
void EnsureDirectory(const fs::path& dir, const char* what) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir)) {
    std::string why = ec ? ec.message() : "not a directory";
    throw UsageError(std::string("cannot use ") + what + " '" + dir.string() + "': " + why);
  }
}

std::string WithSeparator(std::string dir) {
  if (dir.empty() || dir.back() != kPathSeparator) dir += kPathSeparator;
  return dir;
}

}  // namespace

std::string DefaultHomeDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/minihost";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/minihost";
  throw UsageError("no host directory: set HOME or XDG_DATA_HOME, or give --home DIR");
}

HostPaths ResolveHostPaths(const GlobalOptions& options) {
  HostPaths paths;
  paths.plugins = options.plugins ? *options.plugins : std::string(MINIHOST_MODULE_DIR);
  if (!fs::is_directory(paths.plugins)) {
    throw UsageError("plug-ins folder '" + paths.plugins + "' does not exist");
  }
  const fs::path home = options.home ? fs::path(*options.home) : fs::path(DefaultHomeDirectory());
  EnsureDirectory(home, "host directory");
  const fs::path config = home / kPluginConfigFolder;
  EnsureDirectory(config, "plug-in configuration directory");
  // The host's directory text ends in the separator: readers of the host's
  // ini file append its name directly.
  paths.home = WithSeparator(home.string());
  paths.pluginConfig = config.string();
  return paths;
}

HostSession::HostSession(const GlobalOptions& options)
    : paths_(ResolveHostPaths(options)), verbose_(options.verbose) {
  // Without -v the log keeps its own default (OVL_DEBUG_STDERR).
  if (verbose_) HostLogSetEcho(true);
  Interface* core = GetCOREInterface();
  core->SetDir(APP_HOSTROOT_DIR, paths_.home);
  core->SetDir(APP_PLUGCFG_DIR, paths_.pluginConfig);

  ModuleLoader& loader = TheModuleLoader();
  const std::size_t problemsBefore = loader.Problems().size();
  loader.LoadFolder(paths_.plugins);
  // With -v the loader's own diagnostics have already been echoed.
  if (!verbose_) {
    const auto& problems = loader.Problems();
    for (std::size_t i = problemsBefore; i < problems.size(); ++i) {
      std::fprintf(stderr, "minihost: warning: %s\n", problems[i].c_str());
    }
  }
}

HostSession::~HostSession() {
  TheModuleLoader().UnloadAll();
}
