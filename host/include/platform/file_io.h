// Files read by path, their sizes and 64-bit positions, and the owner of an
// open stream: the file calls that code outside the platform layer makes, in
// one place.
//
// Only regular files are content. Opening waits on nothing: a FIFO, a device
// or a socket at the path is opened without blocking, seen for what it is and
// refused, so that a request naming one fails at once instead of waiting for
// a writer that never comes.
//
// Everything here is inline, so that code which links nothing of the host
// (the OVL format readers) can use it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

// Opens |path| for reading and answers its descriptor when it names a
// regular file (a link is followed), with |size| (may be null) set to its
// size in bytes. Answers -1 otherwise, with errno: the open's own reason
// (ENOENT and ENOTDIR for a path that names nothing), EISDIR for a folder,
// EINVAL for anything else that is not a regular file. The caller closes the
// descriptor. It keeps the non-blocking flag of the open, which only a pipe,
// a socket or a device heeds: reads of a regular file wait for the disk
// whatever the flag says, so clearing it would only cost a call per open.
inline int OpenRegularFile(const char* path, std::int64_t* size = nullptr) {
  if (path == nullptr) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat status;
  int problem = 0;
  if (::fstat(fd, &status) != 0) {
    problem = errno;
  } else if (!S_ISREG(status.st_mode)) {
    problem = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  }
  if (problem != 0) {
    ::close(fd);
    errno = problem;
    return -1;
  }
  if (size != nullptr) *size = static_cast<std::int64_t>(status.st_size);
  return fd;
}

// Reads up to |want| bytes from the descriptor |fd| into |out|, as fread
// does: until that many have come, the file ends or a read fails (a read the
// system interrupts is made again). From the descriptor's position, which
// moves past them, or with |at| 0 or more from that offset of the file,
// leaving the position alone (|at| plus |want| must fit the platform's
// offsets). Answers how many came.
inline std::size_t ReadDescriptor(int fd, void* out, std::size_t want, std::int64_t at = -1) {
  std::size_t got = 0;
  while (got < want) {
    char* to = static_cast<char*>(out) + got;
    const ssize_t n = at < 0 ? ::read(fd, to, want - got) : ::pread(fd, to, want - got, static_cast<off_t>(at) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Closes the stream it owns on every way out of a scope: the one owner of a
// FILE* outside the platform layer. Empty when the open it was given failed.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A binary read stream over |fd|, which it then owns: closed with the stream,
// or at once when no stream can be made (null then). A negative |fd| gives
// null and leaves errno as it was.
inline std::FILE* ReadStreamOf(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}

// OpenRegularFile as a binary read stream (buffered as fopen's are; the
// caller may still change the buffering before the first read). Null, with
// errno as OpenRegularFile sets it, when the path names no regular file.
inline std::FILE* OpenRegularFileForReading(const char* path) { return ReadStreamOf(OpenRegularFile(path)); }

// OpenRegularFileForReading, owned.
inline FileHandle OpenRegularFileHandle(const char* path) { return FileHandle(OpenRegularFileForReading(path)); }

// What OpenRegularFile's errno means, for a message: "not a regular file"
// for anything that is not one, otherwise the system's text.
inline const char* OpenFailureText(int error) {
  if (error == EISDIR) return "a folder, not a file";
  if (error == EINVAL) return "not a regular file";
  return std::strerror(error);
}

// The size in bytes of the file a stream reads, or -1. A regular file's size
// comes from its status, which costs one call and leaves the stream's
// position and buffer alone; for any other stream it is found by seeking to
// the end, and the position is left there.
inline std::int64_t FileSize(std::FILE* file) {
  if (file == nullptr) return -1;
  struct stat status;
  const int fd = ::fileno(file);
  if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return static_cast<std::int64_t>(status.st_size);
  if (::fseeko(file, 0, SEEK_END) != 0) return -1;
  return static_cast<std::int64_t>(::ftello(file));
}

// Positions |file| at the absolute 64-bit |offset|. False for offsets the
// platform's positions cannot express, and when the seek fails. Seeking past
// the end of a file open for writing is allowed: the next write leaves a hole.
inline bool SeekFile(std::FILE* file, std::uint64_t offset) {
  if (file == nullptr || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// What ReadFileStart found at a path.
enum class FileStart {
  kMissing,     // nothing there, or it cannot be opened
  kNotRegular,  // a folder, pipe, device or socket: never opened
  kRead,        // a regular file, its first bytes read
};

// Reads up to |capacity| bytes from the start of the file |path| names (a
// link is followed) into |bytes|, |size| set to how many. Only a regular
// file is opened: anything else is told by its status and never opened
// (opening a pipe would wait for a writer, or release one). |isLink| tells
// whether |path| itself is a link.
inline FileStart ReadFileStart(const char* path, std::uint8_t* bytes, std::size_t capacity, std::size_t* size,
                               bool* isLink) {
  *size = 0;
  *isLink = false;
  struct stat st;
  if (path == nullptr || ::lstat(path, &st) != 0) return FileStart::kMissing;
  *isLink = S_ISLNK(st.st_mode);
  if (*isLink && ::stat(path, &st) != 0) return FileStart::kMissing;
  if (!S_ISREG(st.st_mode)) return FileStart::kNotRegular;
  // Without blocking, in case something else has been put at the path since.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (*isLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return FileStart::kMissing;
  const std::size_t want =
      static_cast<std::uint64_t>(st.st_size) < capacity ? static_cast<std::size_t>(st.st_size) : capacity;
  *size = ReadDescriptor(fd, bytes, want);
  ::close(fd);
  return FileStart::kRead;
}

// Whether anything answers to |path| (a link is followed, so a link that
// leads nowhere answers false).
inline bool PathExists(const char* path) {
  struct stat status;
  return path != nullptr && ::stat(path, &status) == 0;
}
