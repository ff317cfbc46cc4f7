// The running host of one minihost command: its directories, the plug-in
// modules it loaded, and the host services set up around them.
#pragma once

#include <string>

#include "cli.h"

// Where the host keeps its files, resolved from the global options.
struct HostPaths {
  std::string home;          // the host's own directory (directory 15), ends in '/'
  std::string pluginConfig;  // plug-in configuration directory (directory 9), below home
  std::string plugins;       // the folder of plug-in modules
};

// The name of the plug-in configuration directory below the host's directory.
constexpr const char* kPluginConfigFolder = "plugcfg";

// The default host directory: $XDG_DATA_HOME/minihost when that variable
// holds an absolute path, else $HOME/.local/share/minihost. Throws UsageError
// when neither variable is usable.
std::string DefaultHomeDirectory();

// Resolves the directories of |options| (defaults where not given). The
// plug-ins folder must exist; the host directory and its plug-in
// configuration directory are created when missing. Throws UsageError naming
// the directory that is missing or cannot be made.
HostPaths ResolveHostPaths(const GlobalOptions& options);

// Starting the host: directories 9 and 15 on the core interface, diagnostics
// to standard error with -v, and every module of the plug-ins folder loaded,
// sorted by name (the bitmap manager takes their I/O plug-ins from the
// loader). The destructor unloads them all again, the last loaded first.
class HostSession {
 public:
  explicit HostSession(const GlobalOptions& options);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  const HostPaths& Paths() const { return paths_; }
  bool Verbose() const { return verbose_; }

 private:
  HostPaths paths_;
  bool verbose_ = false;
};
