#include "host_session.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "debug.h"
#include "inode.h"
#include "interface.h"
#include "module_loader.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "render_output.h"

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

// A new, private folder for the session's host directory.
std::string MakeSessionDirectory() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "minihost-session-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a session folder in '" + base.string() + "': " + std::strerror(errno));
  }
  return pattern;
}

// Writes the session's ini into |dir|: the home's ini file (when there is
// one) with |dirs| as its [BitmapDirs] list, ended by NONE.
void WriteSessionIni(const std::string& dir, const std::string& homeIni, const std::vector<SceneMapPath>& dirs) {
  const std::string ini = dir + "/" + kHostIniNames[0];
  if (!homeIni.empty()) {
    std::string text;
    if (!ReadWholeFile(homeIni, &text)) throw std::runtime_error("cannot read the host's ini file '" + homeIni + "'");
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write the session's ini file '" + ini + "'");
  }
  for (std::size_t i = 0; i <= dirs.size(); ++i) {
    const std::string key = "dir" + std::to_string(i + 1);
    const std::string value = i < dirs.size() ? dirs[i].folder : "NONE";
    if (!WritePrivateProfileString(kMapSection, key.c_str(), value.c_str(), ini.c_str()))
      throw std::runtime_error("cannot write the session's ini file '" + ini + "'");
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
  if (sessionDir_.empty()) return;
  std::error_code ec;
  fs::remove_all(sessionDir_, ec);
  sessionDir_.clear();
}
