// Owners that release a request's buffers on every path out of it, and the
// allocation the buffers come from (its files are owned by the platform
// layer's FileHandle).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ovl_plugin {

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

// The same, not cleared: for a buffer that is written whole before it is
// read (a decode's, which sets what it does not decode to 0).
inline void* AllocateUncleared(std::uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  return std::malloc(bytes == 0 ? 1 : static_cast<std::size_t>(bytes));
}

}  // namespace ovl_plugin
