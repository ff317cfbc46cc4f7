#include "host_session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "debug.h"
#include "inode.h"
#include "interface.h"
#include "message_value.h"
#include "module_loader.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/process_folder.h"
#include "platform/program_path.h"
#include "render_output.h"

namespace fs = std::filesystem;

namespace {

// Creates |dir| and its parents when missing; it must end up a directory.
void EnsureDirectory(const fs::path& dir, const char* what) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    std::string why = ec ? ec.message() : "not a directory";
    throw UsageError(std::string("cannot use ") + what + " '" + MessageValue(dir.string()) + "': " + why);
  }
}

std::string WithSeparator(std::string dir) {
  if (dir.empty() || dir.back() != kPathSeparator) dir += kPathSeparator;
  return dir;
}

// The host ini file names, in the order the catalogue tries them.
constexpr const char* kHostIniNames[] = {"3dsmax.ini", "3dsviz.ini"};
constexpr const char* kMapSection = "BitmapDirs";
// The catalogue reads keys dir1 to dir999 and values of at most 299 bytes.
constexpr int kMaxMapKeys = 999;
constexpr int kMapValueRoom = 300;

bool IsRegularFile(const std::string& path) {
  std::FILE* f = OpenRegularFileForReading(path.c_str());
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The whole of a regular file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text) {
  std::FILE* f = OpenRegularFileForReading(path.c_str());
  if (f == nullptr) return false;
  char buffer[8192];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// The home's ini file the catalogue would read, or empty when there is none.
std::string HomeIniFile(const std::string& homeDir) {
  for (const char* name : kHostIniNames) {
    if (IsRegularFile(homeDir + name)) return homeDir + name;
  }
  return {};
}

// The folders of sessions live in the process's own temporary folder, which a
// later session clears away when the process was killed.
constexpr const char* kSessionFolderTag = "minihost-session";

// A session folder holds the session's ini file and nothing of the user's.
void RemoveSessionFile(const char* path) {
  if (fs::path(path).filename() == kHostIniNames[0]) ::unlink(path);
}

// The session's host directory: the process's own folder, after the folders
// of killed sessions have been cleared away.
std::string MakeSessionDirectory() {
  SweepAbandonedProcessFolders(kSessionFolderTag, RemoveSessionFile);
  const std::string dir = GetProcessTempDirectory(kSessionFolderTag);
  if (dir.empty()) throw std::runtime_error("cannot make a session folder in the temporary directory");
  return dir;
}

// Writes the session's ini into |dir|: the home's ini file (when there is
// one) with |dirs| as its [BitmapDirs] list, ended by NONE.
void WriteSessionIni(const std::string& dir, const std::string& homeIni, const std::vector<SceneMapPath>& dirs) {
  const std::string ini = dir + "/" + kHostIniNames[0];
  if (!homeIni.empty()) {
    std::string text;
    if (!ReadWholeFile(homeIni, &text))
      throw std::runtime_error("cannot read the host's ini file '" + MessageValue(homeIni) + "'");
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write the session's ini file '" + MessageValue(ini) + "'");
  }
  for (std::size_t i = 0; i <= dirs.size(); ++i) {
    const std::string key = "dir" + std::to_string(i + 1);
    const std::string value = i < dirs.size() ? dirs[i].folder : "NONE";
    if (!WritePrivateProfileString(kMapSection, key.c_str(), value.c_str(), ini.c_str()))
      throw std::runtime_error("cannot write the session's ini file '" + MessageValue(ini) + "'");
  }
}

}  // namespace

std::vector<SceneMapPath> HomeMapPaths(const std::string& homeDir) {
  std::vector<SceneMapPath> dirs;
  const std::string ini = HomeIniFile(homeDir);
  if (ini.empty()) return dirs;
  for (int n = 1; n <= kMaxMapKeys; ++n) {
    char value[kMapValueRoom] = {};
    const std::string key = "dir" + std::to_string(n);
    GetPrivateProfileString(kMapSection, key.c_str(), "NONE", value, sizeof value, ini.c_str());
    if (std::string(value) == "NONE") break;
    SceneMapPath m;
    m.folder = value[0] == '\0' ? std::string(value) : fs::absolute(fs::path(value)).lexically_normal().string();
    dirs.push_back(std::move(m));
  }
  return dirs;
}

std::string DefaultHomeDirectory() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/minihost";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/minihost";
  throw UsageError("no host directory: set HOME or XDG_DATA_HOME, or give --home DIR");
}

std::string DefaultPluginsFolder() {
  const std::string program = ProgramPath();
  if (program.empty()) throw UsageError("cannot tell which folder minihost runs from: give --plugins DIR");
  return (fs::path(program).parent_path() / MINIHOST_PLUGINS_FROM_BIN).lexically_normal().string();
}

HostPaths ResolveHostPaths(const GlobalOptions& options) {
  HostPaths paths;
  paths.plugins = options.plugins ? *options.plugins : DefaultPluginsFolder();
  std::error_code ec;
  if (!fs::is_directory(paths.plugins, ec)) {
    throw UsageError("plug-ins folder '" + MessageValue(paths.plugins) + "' does not exist");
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

HostSession::HostSession(const GlobalOptions& options, const std::vector<SceneMapPath>& front)
    : paths_(ResolveHostPaths(options)), verbose_(options.verbose) {
  // Each folder once, the first mention kept: the front ones, then the home's.
  std::set<std::string> seen;
  auto add = [&](const SceneMapPath& m) {
    if (seen.insert(fs::path(m.folder).lexically_normal().string()).second) mapPaths_.push_back(m);
  };
  for (const SceneMapPath& m : front) add(m);
  for (const SceneMapPath& m : HomeMapPaths(paths_.home)) add(m);
  // Without -v the log keeps its own default (OVL_DEBUG_STDERR).
  if (verbose_) HostLogSetEcho(true);
  Interface* core = GetCOREInterface();
  if (front.empty()) {
    core->SetDir(APP_HOSTROOT_DIR, paths_.home);
  } else {
    sessionDir_ = MakeSessionDirectory();
    try {
      WriteSessionIni(sessionDir_, HomeIniFile(paths_.home), mapPaths_);
    } catch (...) {
      RemoveSessionDirectory();
      throw;
    }
    core->SetDir(APP_HOSTROOT_DIR, WithSeparator(sessionDir_));
  }
  core->SetDir(APP_PLUGCFG_DIR, paths_.pluginConfig);

  ModuleLoader& loader = TheModuleLoader();
  const std::size_t problemsBefore = loader.Problems().size();
  loader.LoadFolder(paths_.plugins);
  AddJpegFrameWriter();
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
  RemoveSessionDirectory();
}

bool HostSession::SaveScene(const std::string& path, std::string& error) const {
  return ::SaveScene(path, GetCOREInterface()->GetRootNode(), error, mapPaths_);
}

void HostSession::RemoveSessionDirectory() {
  // The folder itself goes when the process ends.
  if (sessionDir_.empty()) return;
  RemoveSessionFile((fs::path(sessionDir_) / kHostIniNames[0]).c_str());
  sessionDir_.clear();
}
