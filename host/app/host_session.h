// The running host of one minihost command: its directories, the plug-in
// modules it loaded, and the host services set up around them.
#pragma once

#include <string>
#include <vector>

#include "cli.h"
#include "scene_io.h"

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

// The default plug-ins folder: MINIHOST_PLUGINS_FROM_BIN (where the install
// puts the modules, relative to where it puts the program) from the folder
// of the running program, so an installed tree finds its modules wherever it
// was moved to, and a build tree, laid out the same way, finds its own.
// Throws UsageError when the program's folder cannot be found.
std::string DefaultPluginsFolder();

// Resolves the directories of |options| (defaults where not given). The
// plug-ins folder must exist; the host directory and its plug-in
// configuration directory are created when missing. Throws UsageError naming
// the directory that is missing or cannot be made.
HostPaths ResolveHostPaths(const GlobalOptions& options);

// The map paths the host's ini file in |homeDir| (ending in '/') lists
// under [BitmapDirs]: "3dsmax.ini", else "3dsviz.ini" (the first that is a
// regular file), keys dir1, dir2, ... up to the first missing one or "NONE".
// Relative folders are taken from the working directory.
std::vector<SceneMapPath> HomeMapPaths(const std::string& homeDir);

// Starting the host: directories 9 and 15 on the core interface, diagnostics
// to standard error with -v, and every module of the plug-ins folder loaded,
// sorted by name (the bitmap manager takes their I/O plug-ins from the
// loader). The destructor unloads them all again, the last loaded first.
//
// The session's map paths are |front| (a script's, a scene's, the command
// line's), then the home's own, each folder once. With any in front, the
// session gets a host directory of its own (directory 15, the process's own
// folder in the temporary directory, which a later session clears away when
// this process was killed) whose ini file is the home's with that
// list as its [BitmapDirs]: the plug-ins read the session's list through
// the ini as always, and the home's ini is never written.
class HostSession {
 public:
  explicit HostSession(const GlobalOptions& options, const std::vector<SceneMapPath>& front = {});
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  const HostPaths& Paths() const { return paths_; }
  bool Verbose() const { return verbose_; }
  // The map paths of the session, in the order the catalogue searches them.
  const std::vector<SceneMapPath>& MapPaths() const { return mapPaths_; }
  // Saves the scene to |path| with the session's map paths. False, with
  // |error| naming the file and the fault, as SaveScene.
  bool SaveScene(const std::string& path, std::string& error) const;

 private:
  void RemoveSessionDirectory();

  HostPaths paths_;
  bool verbose_ = false;
  std::vector<SceneMapPath> mapPaths_;
  std::string sessionDir_;  // the session's own host directory, or empty
};
