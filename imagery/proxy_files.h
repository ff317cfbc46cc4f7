// Proxy files: how the figure object tells the reader plug-in which image of
// an OVL file a bitmap map shows, without the two modules calling each other.
//
// A proxy is a small text file whose content is the full path of an OVL file
// (no line end, nothing else) and whose name ends in eight characters: the
// channel letter ('0' colour, 'a' alpha), the image index as three decimal
// digits and ".ovl", for example "0180.ovl" or "a007.ovl". The part in front
// of the tail is a name the platform's temporary-name service claimed.
//
// Every path handled here lives in a caller-owned buffer of kProxyPathSize
// bytes (terminator included) that the calls rewrite in place; on return the
// buffer always holds a terminated text. A path that does not fit the buffer
// is never cut (a cut path names another file): see each call.
//
// Proxy files belong to the object side from MintProxy until ResolveProxy
// deletes them. ResolveProxy deletes nothing but a proxy: a file whose name
// has the proxy tail and that is a short text file (IsProxyContent), never an
// accepted OVL content file or anything else a map names.
//
// Where proxies live: the first place MintProxy tries is this process's own
// folder under the default temporary directory (GetProcessTempDirectory with
// kProxyFolderTag), so that the proxies of a render whose process was killed
// before its render end can be told from those of a render still running.
// A later render's start (ForgetMintedProxies) removes them: in the folders
// of processes that have ended it deletes the files that are proxies by name
// and content, and then each folder that is left empty; nothing else there or
// anywhere is touched. Proxies that land in a later directory of the
// sequence (the host directory and those after it) are not in such a folder.
//
// All calls run on the host's user-interface thread. The only state kept is
// the names of the proxies MintProxy has made since the current render began
// (ForgetMintedProxies), so that a map shared by several objects is told
// from one that still names a proxy of an earlier render, and whether the
// folders of ended processes have been swept since the last proxy was made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Size of every path buffer of the proxy calls, terminator included.
constexpr std::size_t kProxyPathSize = kMaxPath;  // 260
// The proxy tail: channel letter, three digits, ".ovl".
constexpr std::size_t kProxyTailLength = 8;
// The largest proxy file: its content is a path that fits a path buffer.
constexpr std::size_t kMaxProxyFileBytes = kProxyPathSize - 1;  // 259
// Image indexes a proxy name can carry.
constexpr int kMaxProxyIndex = 999;
// The tag of the process folders that proxies are made in.
constexpr char kProxyFolderTag[] = "ovl-proxies";

using ProxyPath = char[kProxyPathSize];

// The eight-character tail for |index| (0..999) on the colour or alpha
// channel, into |out| (terminated). False, with |out| empty, for an index
// outside 0..999.
bool ProxyTail(int index, bool alpha, char (&out)[kProxyTailLength + 1]);

// Whether |name| ends in a proxy tail ('0' or 'a', three digits, ".ovl")
// with at least one character in front of it.
bool HasProxyName(const char* name);

// Whether |bytes| (|size| of them, the whole file) can be a proxy's content:
// at most kMaxProxyFileBytes bytes, at least one, holding no NUL byte and no
// line end, and not the start of an accepted OVL content file.
bool IsProxyContent(const std::uint8_t* bytes, std::size_t size);

// Turns the name in |path| back into an OVL path:
//   - the file cannot be opened: |path| becomes |fallback|;
//   - it is an accepted OVL content file (version 3, kind 1 or 3): |path|
//     keeps its name and the file stays;
//   - it is a proxy (HasProxyName and IsProxyContent): |path| becomes the
//     path written in it and the proxy file is deleted;
//   - anything else (a user's file named like a proxy but larger, an OVL
//     file of another version or kind, a directory or pipe, which is never
//     opened): |path| and the file stay as they are.
// A |fallback| that does not fit the buffer (or is null) leaves |path| empty
// where the fallback would go.
void ResolveProxy(ProxyPath& path, const char* fallback);

// For the first update of a render, which keeps a map's own name (MintProxy's
// keepCurrent): a name whose file cannot be opened stands for content that
// has moved to another map folder since the map was made (or is gone), and
// |path| becomes |fallback|, as ResolveProxy would make it. Any other name
// (a file that is there, a folder, a proxy) stays; no file is touched.
void ReplaceMissingName(ProxyPath& path, const char* fallback);

// Writes a new proxy naming the OVL path in |path| and leaves the proxy's
// name in |path|:
//   1. unless |keepCurrent|, ResolveProxy(path, fallback) first, so that the
//      proxy the buffer named before is gone; so also with |keepCurrent| when
//      |path| names a proxy minted since ForgetMintedProxies (a map another
//      object, or another place in the same material, has repointed in this
//      render), which would otherwise become a proxy naming a proxy;
//   2. an |index| of -1, or outside 0..999, writes nothing: |path| holds the
//      resolved path; so does a path a proxy cannot carry (an empty one, or
//      one holding a line end);
//   3. the proxy is claimed, with its tail as the suffix, through the
//      temporary-name service in these directories, each skipped when it is
//      not an existing directory: the service's default temporary directory
//      (this process's proxy folder in it first, then the directory itself
//      for when the folder cannot take the proxy), the host directory 15, the platform's system directory, then the
//      platform's five last-resort directories; the whole sequence twice. The
//      claimed file is the proxy itself: nothing else is left in the folder.
//      A claimed file that cannot be written is deleted and the next
//      directory is tried;
//   4. when every attempt fails, |path| becomes |fallback|.
// The proxy resolved in step 1 holds exactly the new proxy's content: when
// it is a file of its own and the first directory of step 3 (the process's
// proxy folder, else the default temporary directory) takes it, it is
// moved to the new name (never over an existing one) instead of being
// deleted and written again; otherwise it is deleted before step 3.
void MintProxy(ProxyPath& path, int index, int keepCurrent, int alpha, const char* fallback);

// A render begins: the proxies minted until now are no longer this render's
// own (a map still naming one at the first update keeps it, see MintProxy).
// Unless no proxy has been made since the last time (the render start of
// every object of a render calls this), the proxy folders of processes that
// have ended are swept: each regular file there that is a proxy (HasProxyName
// and IsProxyContent, or an empty file of a proxy's name: one claimed but not
// yet written when its process was killed) is deleted, then each folder left
// empty.
void ForgetMintedProxies();

// Whether a bitmap map's file name belongs to this system. When |name|
// starts with the byte 1 or is shorter than three characters, |fallback| is
// copied into it first (as ResolveProxy copies it). Answers 1 when the last
// three characters are 'o', 'v', 'l' in either case, else 0.
int IsOvlMapName(ProxyPath& name, const char* fallback);
