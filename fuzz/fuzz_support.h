// What the fuzz targets share: a scratch folder for the files a reader opens
// by name, a reader of the control bytes in front of an input, and the check
// that stops a run when a reader broke a promise it makes.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The entry points of a target (libFuzzer's names): every target defines the
// first, those with set-up to do the second.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fuzz {

// A broken promise of the code under test: names it and aborts, which both
// libFuzzer and the regression driver report as a failure of this input.
#define FUZZ_CHECK(condition, what)                                                    \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__,      \
                   #condition, what);                                                  \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

// With OVL_FUZZ_VERBOSE set, says why an input was refused or failed: for
// seeing what a corpus reaches.
inline void Why(const char* what, const char* why) {
  static const bool verbose = std::getenv("OVL_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "  %s: %s\n", what, why);
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

// A folder of this process for the files the readers open by name, removed
// when the process ends normally (a finding ends it otherwise). In TMPDIR
// when that is set, which is where scripts/run.sh keeps it for each target;
// else on a memory file system where there is one, so the many small writes
// of a run cost little.
inline const std::string& ScratchDir() {
  // Never destroyed, so the removal at exit still has the name (a static
  // string would be gone by then: it is destroyed before a handler
  // registered while it was being made).
  static const std::string* const dir = [] {
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    auto* pattern = new std::string(std::string(base) + "/ovl_fuzz.XXXXXX");
    if (mkdtemp(&(*pattern)[0]) == nullptr) {
      std::perror("ovl fuzz: cannot make a scratch folder");
      std::abort();
    }
    return pattern;
  }();
  static const bool removedAtExit =
      std::atexit([] { nftw(dir->c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }) == 0;
  (void)removedAtExit;
  return *dir;
}

inline std::string ScratchPath(const std::string& leaf) { return ScratchDir() + "/" + leaf; }

// Writes |size| bytes to |path|, replacing what was there. Aborts when the
// scratch folder cannot take the file: that is the harness's fault, and a run
// that goes on would test nothing.
inline void WriteScratchFile(const std::string& path, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f != nullptr && (size == 0 || std::fwrite(data, 1, size, f) == size);
  if (f == nullptr || std::fclose(f) != 0 || !ok) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The entries of a folder other than "." and "..".
inline int FolderEntryCount(const std::string& dir) {
  int count = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++count;
    }
    closedir(d);
  }
  return count;
}

// The open descriptors of the process.
inline int OpenDescriptorCount() { return FolderEntryCount("/proc/self/fd") - 1; }  // less the listing's own

// Takes the control bytes in front of an input: each call takes the next
// byte (0 once the input is used up), TakeLine the bytes up to the next line
// feed (which is dropped) or to the end. What is left is Rest().
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t TakeByte() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::string TakeLine() {
    std::string line;
    while (pos_ < size_) {
      const char c = static_cast<char>(data_[pos_++]);
      if (c == '\n') break;
      line += c;
    }
    return line;
  }

  const std::uint8_t* Rest() const { return data_ + pos_; }
  std::size_t RestSize() const { return size_ - pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace fuzz
