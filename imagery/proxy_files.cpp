#include "proxy_files.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "interface.h"
#include "ovl_format.h"
#include "platform/dirlist.h"
#include "platform/file_io.h"
#include "platform/process_folder.h"
#include "platform/tempfile.h"

namespace {

// Copies |text| into |path| when it fits; otherwise |path| becomes empty, so
// that no cut path (which would name another file) is ever handed on.
void CopyWhole(ProxyPath& path, const char* text) {
  const std::size_t length = text != nullptr ? std::strlen(text) : kProxyPathSize;
  if (length >= kProxyPathSize) {
    path[0] = '\0';
    return;
  }
  std::memcpy(path, text, length + 1);
}

void Terminate(ProxyPath& path) { path[kProxyPathSize - 1] = '\0'; }

std::uint32_t Le32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

bool IsExistingDirectory(const std::string& dir) {
  std::error_code ec;
  return !dir.empty() && std::filesystem::is_directory(dir, ec);
}

// The folder of this process's proxies in the default temporary directory;
// empty when the process has none (the directory takes no new folder).
std::string ProxyHome() { return GetProcessTempDirectory(kProxyFolderTag); }

// The directories of one pass, in the order they are tried. An empty text
// stands for the service's own default temporary directory, which is tried
// itself right after the process's proxy folder in it, for when the folder
// cannot take the proxy (a name that is longer there and would not fit the
// path buffer).
std::vector<std::string> ProxyDirectories(const std::string& home) {
  std::vector<std::string> dirs;
  if (!home.empty()) dirs.push_back(home);
  dirs.emplace_back();
  const char* host = GetCOREInterface()->GetDir(APP_HOSTROOT_DIR);
  dirs.emplace_back(host != nullptr ? host : "");
  char system[kMaxPath];
  const UINT length = GetWindowsDirectory(system, sizeof system);
  dirs.emplace_back(length > 0 && length < sizeof system ? system : "");
  for (const std::string& d : GetLastResortDirectories()) dirs.push_back(d);
  return dirs;
}

// Claims a proxy in |dir| (empty: the default temporary directory) and writes
// |content| into it. True with the proxy's name in |path|.
bool WriteProxyIn(const std::string& dir, const char* tail, const char* content, ProxyPath& path) {
  // The service falls back on its default directory for a directory that
  // does not exist; such a directory is a failed attempt here instead.
  if (!dir.empty() && !IsExistingDirectory(dir)) return false;
  char* claimed = CreateTempFileWithText(dir.empty() ? nullptr : dir.c_str(), nullptr, tail, content);
  if (claimed == nullptr) return false;
  // The service's names fit the path buffer (kProxyPathSize is kMaxPath).
  std::memcpy(path, claimed, std::strlen(claimed) + 1);
  FreeTempName(claimed);
  return true;
}

}  // namespace

bool ProxyTail(int index, bool alpha, char (&out)[kProxyTailLength + 1]) {
  out[0] = '\0';
  if (index < 0 || index > kMaxProxyIndex) return false;
  out[0] = alpha ? 'a' : '0';
  out[1] = static_cast<char>('0' + index / 100);
  out[2] = static_cast<char>('0' + (index % 100) / 10);
  out[3] = static_cast<char>('0' + index % 10);
  std::memcpy(out + 4, ".ovl", 5);
  return true;
}

bool HasProxyName(const char* name) {
  if (name == nullptr) return false;
  const std::size_t length = std::strlen(name);
  if (length <= kProxyTailLength) return false;
  const char* tail = name + length - kProxyTailLength;
  if (tail[0] != '0' && tail[0] != 'a') return false;
  for (int i = 1; i <= 3; ++i) {
    if (tail[i] < '0' || tail[i] > '9') return false;
  }
  return std::strcmp(tail + 4, ".ovl") == 0 && tail[-1] != kPathSeparator;
}

bool IsProxyContent(const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0 || size > kMaxProxyFileBytes) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == 0 || bytes[i] == '\n' || bytes[i] == '\r') return false;
  }
  return !(size >= 8 && IsAcceptedOvlHeader(Le32(bytes), Le32(bytes + 4)));
}

namespace {

// The proxies minted since the current render began, still in place. Looked
// up and erased by the caller's text, which allocates nothing.
std::set<std::string, std::less<>>& MintedThisRender() {
  static std::set<std::string, std::less<>> minted;
  return minted;
}

void RememberMinted(const char* path) {
  try {
    MintedThisRender().insert(path);
  } catch (const std::bad_alloc&) {
    // Not remembered: a shared map's next first update keeps it as it is.
  }
}

bool WasMinted(const char* path) { return MintedThisRender().count(std::string_view(path)) != 0; }

// The proxy |proxy| is gone (deleted or moved): no longer one of this
// render's.
void ForgetMinted(const char* proxy) {
  auto& minted = MintedThisRender();
  const auto it = minted.find(std::string_view(proxy));
  if (it != minted.end()) minted.erase(it);
}

// Whether a proxy has been made since the proxy folders of ended processes
// were last swept; so at first, for the first render of the process.
bool& SweepDue() {
  static bool due = true;
  return due;
}

// The sweep's test of a regular file in the proxy folder of an ended
// process: it is deleted only when it is a proxy by name and by content, as
// ResolveProxy tells one, or a proxy the process had claimed but not yet
// written when it was killed (an empty file of a proxy's name).
void RemoveIfProxy(const char* path) {
  std::uint8_t bytes[kMaxProxyFileBytes + 1];
  std::size_t size = 0;
  bool isLink = false;
  if (ReadFileStart(path, bytes, sizeof bytes, &size, &isLink) == FileStart::kRead && !isLink &&
      HasProxyName(path) && (size == 0 || IsProxyContent(bytes, size))) {
    DeleteFile(path);
  }
}

// Deletes the proxy file |proxy|, which is then no longer one of this
// render's.
void DeleteProxy(const char* proxy) {
  DeleteFile(proxy);
  ForgetMinted(proxy);
}

// ResolveProxy, except that a proxy's file is left where it is: true, with
// its name in |proxy| and |movable| telling whether it is a file of its own
// (not a link), when |path| named one.
bool ResolveKeepingProxy(ProxyPath& path, const char* fallback, ProxyPath& proxy, bool* movable) {
  Terminate(path);
  *movable = false;
  // One byte more than a proxy may hold tells a proxy from a larger file.
  std::uint8_t bytes[kMaxProxyFileBytes + 1];
  std::size_t size = 0;
  bool isLink = false;
  switch (ReadFileStart(path, bytes, sizeof bytes, &size, &isLink)) {
    case FileStart::kMissing:
      CopyWhole(path, fallback);
      return false;
    case FileStart::kNotRegular:
      return false;  // a folder, pipe or device is nobody's proxy
    case FileStart::kRead:
      break;
  }
  // An accepted OVL content file is no proxy content: its name stays.
  if (!HasProxyName(path) || !IsProxyContent(bytes, size)) return false;
  std::memcpy(proxy, path, sizeof proxy);
  std::memcpy(path, bytes, size);
  path[size] = '\0';
  *movable = !isLink;
  return true;
}

}  // namespace

void ResolveProxy(ProxyPath& path, const char* fallback) {
  ProxyPath proxy;
  bool movable = false;
  if (ResolveKeepingProxy(path, fallback, proxy, &movable)) DeleteProxy(proxy);
}

void ReplaceMissingName(ProxyPath& path, const char* fallback) {
  Terminate(path);
  // The same test as the resolve's: the file is opened (and nothing read).
  std::uint8_t none = 0;
  std::size_t size = 0;
  bool isLink = false;
  if (ReadFileStart(path, &none, 0, &size, &isLink) == FileStart::kMissing) CopyWhole(path, fallback);
}

void ForgetMintedProxies() {
  MintedThisRender().clear();
  if (SweepDue()) {
    SweepDue() = false;
    SweepAbandonedProcessFolders(kProxyFolderTag, RemoveIfProxy);
  }
}

void MintProxy(ProxyPath& path, int index, int keepCurrent, int alpha, const char* fallback) {
  Terminate(path);
  // A proxy made in this render is no map's own OVL name, whatever update
  // this is: it is resolved like any previous proxy.
  if (keepCurrent && WasMinted(path)) keepCurrent = 0;
  // The proxy the buffer named before, resolved; it is gone by the time this
  // returns, either deleted or moved to the new proxy's name.
  ProxyPath previous;
  bool hasPrevious = false;
  bool movable = false;
  if (!keepCurrent) hasPrevious = ResolveKeepingProxy(path, fallback, previous, &movable);
  auto dropPrevious = [&] {
    if (hasPrevious) DeleteProxy(previous);
    hasPrevious = false;
  };
  char content[kProxyPathSize];
  std::memcpy(content, path, sizeof content);
  char tail[kProxyTailLength + 1];
  // A proxy carries one line: an empty path, or one with a line end, would
  // make a file that no resolve could read back or recognise as ours.
  if (!ProxyTail(index, alpha != 0, tail) || content[0] == '\0' || std::strpbrk(content, "\r\n") != nullptr) {
    dropPrevious();
    return;
  }
  // The previous proxy already holds exactly this content: where the first
  // directory tried takes it, it is moved to the new name instead of being
  // deleted and written again, which spares the file system a new file.
  const std::string home = ProxyHome();
  if (hasPrevious && movable) {
    if (char* moved = RenameToTempName(previous, home.empty() ? nullptr : home.c_str(), nullptr, tail)) {
      std::memcpy(path, moved, std::strlen(moved) + 1);
      FreeTempName(moved);
      ForgetMinted(previous);
      RememberMinted(path);
      SweepDue() = true;
      return;
    }
  }
  dropPrevious();
  const std::vector<std::string> dirs = ProxyDirectories(home);
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& dir : dirs) {
      if (WriteProxyIn(dir, tail, content, path)) {
        RememberMinted(path);
        SweepDue() = true;
        return;
      }
    }
  }
  CopyWhole(path, fallback);
}

int IsOvlMapName(ProxyPath& name, const char* fallback) {
  Terminate(name);
  if (static_cast<unsigned char>(name[0]) == 1 || std::strlen(name) < 3) CopyWhole(name, fallback);
  const std::size_t length = std::strlen(name);
  if (length < 3) return 0;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(name[length - 3]) == 'o' && lower(name[length - 2]) == 'v' && lower(name[length - 1]) == 'l' ? 1 : 0;
}
