// Owners that release a request's buffers on every path out of it, and the
// allocation the buffers come from (its files are owned by the platform
// layer's FileHandle).
#pragma once

#include <cstddef>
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

// A buffer of |bytes| that starts |skew| bytes past a multiple of
// |alignment| (a power of two, |skew| below it); empty when memory runs out.
// Not cleared: for a buffer written whole before it is read, as a decode's
// (which sets what it does not decode to 0), whose rows the decoder then
// writes in place.
class SkewedBuffer {
 public:
  SkewedBuffer(std::uint64_t bytes, std::size_t alignment, std::size_t skew) {
    if (bytes > SIZE_MAX - 2 * alignment) return;
    block_.reset(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(bytes) + 2 * alignment)));
    if (!block_) return;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block_.get());
    const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    data_ = block_.get() + (aligned - start) + skew;
  }
  std::uint8_t* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  void reset() {
    block_.reset();
    data_ = nullptr;
  }

 private:
  Buffer<std::uint8_t> block_;
  std::uint8_t* data_ = nullptr;
};

}  // namespace ovl_plugin
