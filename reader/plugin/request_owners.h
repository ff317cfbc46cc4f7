// Owners that release a request's files and buffers on every path out of it,
// and the allocation the buffers come from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ovl_plugin {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T, FreeDeleter>;

// A zero-filled buffer of |bytes| (at least one, so that an empty image
// still gets a pointer); null when memory runs out.
inline void* AllocateZeroed(std::uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  return std::calloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes), 1);
}

}  // namespace ovl_plugin
