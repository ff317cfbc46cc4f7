// Temporary files and file deletion.
//
// The platform's name-only service hands out a name that no file has yet and
// creates nothing, so between the call and the caller's open another process
// may take the name or place a link there. This service differs: it claims
// the name by creating the file itself, exclusively (O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600) and retries with a new name on a collision. The
// name it returns is then the caller's own empty file, never a link, never
// shared with another caller. It also uses the directory it is given when
// that is a directory, instead of preferring the environment's.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

// The default temporary directory: $TMPDIR when it names a directory, else
// "/tmp". Written without a trailing separator. The text stays valid until
// the calling thread's next call.
const char* GetDefaultTempDirectory();

// Copies the default temporary directory followed by the separator into
// |buffer| of |size| bytes; returns its length, or the size needed (terminator
// included) when the buffer is too small (nothing is copied then).
DWORD GetTempPath(DWORD size, char* buffer);

// Claims a new file "<dir>/<prefix><unique part><suffix>" by creating it
// empty and exclusively, and returns its path as a heap string the caller
// releases with FreeTempName. |dir| null or empty, or not a directory: the
// default temporary directory. |prefix| and |suffix| may be null; neither
// may hold a separator. Null when no file can be created there (unwritable
// directory, too many collisions, a path longer than kMaxPath - 1).
char* CreateTempName(const char* dir, const char* prefix, const char* suffix = nullptr);

// Claims a new file as CreateTempName does and writes |text| (null: nothing)
// into it through the descriptor that created it: the name is not opened a
// second time, so nothing can be put in the file's place between, and the
// file is never truncated (which would make some file systems write it out
// to the disk at once, although a temporary file is mostly deleted before
// that would happen). Null, leaving no file, when no file can be claimed or
// the text cannot be written.
char* CreateTempFileWithText(const char* dir, const char* prefix, const char* suffix, const char* text);

// Moves the file |path| names (a regular file of the caller's own) to a new
// name "<dir>/<prefix><unique part><suffix>" chosen as CreateTempName
// chooses one, never over an existing name: the file keeps its content and
// becomes the caller's new temporary file, without a file being made or
// removed. Returns the new path (released with FreeTempName), or null,
// leaving the file where it was, when it cannot be moved there (another file
// system, a directory that takes no new names, a file system that cannot
// rename without replacing, a path longer than kMaxPath - 1).
char* RenameToTempName(const char* path, const char* dir, const char* prefix, const char* suffix);

// For tests: replaces the source of the unique part of new names (null
// restores the random one), so that collisions can be staged.
void SetTempNameGenerator(std::string (*generator)());

// Releases a name from CreateTempName. Null is ignored.
void FreeTempName(char* name);

// Deletes a file. FALSE when it does not exist or is a directory; a link is
// removed itself, never what it points to.
BOOL DeleteFile(const char* path);
