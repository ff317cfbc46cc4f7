#include "pixel_memory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// |bytes| new bytes, on huge-page boundaries where the system offers huge
// pages: one fault a huge page instead of one a page. A storage's pixels are
// about to be written whole, so the pages are made present at once: one call
// instead of a fault for every page the first rows touch.
BYTE* Map(std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t length = (bytes + page - 1) / page * page;
  if (length < kHuge) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<BYTE*>(p);
  }
  void* p = ::mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // The whole pages before the boundary and after the buffer go back.
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = start + length + kHuge;
  if (aligned > start) ::munmap(p, aligned - start);
  if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // Where the system cannot populate this way, the pages come with the
  // first writes as usual.
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_POPULATE_WRITE);
#endif
  return reinterpret_cast<BYTE*>(aligned);
}

// What is kept at most: as much as a render of large photographs has in use
// at once (three frames of a hundred 2 MB images in flight), within an eighth
// of the machine's memory.
std::size_t MostKept() {
  constexpr std::size_t kMost = std::size_t{1} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kMost / 2;
  const std::size_t eighth = static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(pageSize);
  return eighth < kMost ? eighth : kMost;
}

}  // namespace

BYTE* PixelMemory::Get(std::size_t bytes) {
  if (bytes < large_) return new (std::nothrow) BYTE[bytes];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = kept_.size(); i-- > 0;) {
      if (kept_[i].bytes != bytes) continue;
      BYTE* p = kept_[i].pixels;
      kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
      keptBytes_ -= bytes;
      return p;
    }
  }
  return Map(bytes);
}

void PixelMemory::Put(BYTE* pixels, std::size_t bytes) {
  if (bytes < large_) {
    delete[] pixels;
    return;
  }
  std::vector<Kept> evicted;
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes <= mostKept_) {
      try {
        // Room first, so that nothing below can fail half done; the list of
        // buffers to give back is only made when there are some.
        if (keptBytes_ + bytes > mostKept_) evicted.reserve(kept_.size());
        kept_.reserve(kept_.size() + 1);
        std::size_t oldest = 0;
        while (keptBytes_ + bytes > mostKept_) {
          evicted.push_back(kept_[oldest]);
          keptBytes_ -= kept_[oldest].bytes;
          ++oldest;
        }
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(oldest));
        kept_.push_back({pixels, bytes});  // room reserved above: cannot throw
        keptBytes_ += bytes;
        kept = true;
      } catch (const std::bad_alloc&) {
        // Not kept: unmapped below; nothing was taken out.
      }
    }
  }
  // Unmapped outside the lock: other threads' storages need not wait.
  for (const Kept& k : evicted) ::munmap(k.pixels, k.bytes);
  if (!kept) ::munmap(pixels, bytes);
}

void PixelMemory::Release() {
  std::vector<Kept> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kept.swap(kept_);
    keptBytes_ = 0;
  }
  for (const Kept& k : kept) ::munmap(k.pixels, k.bytes);
}

std::size_t PixelMemory::KeptBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keptBytes_;
}

PixelMemory& ThePixelMemory() {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer every buffer comes from the allocator, whose
  // bounds the sanitizer checks.
  constexpr std::size_t kLarge = SIZE_MAX;
#else
  constexpr std::size_t kLarge = std::size_t{64} << 10;
#endif
  static PixelMemory* memory = new PixelMemory(kLarge, MostKept());
  return *memory;
}

void ReleaseSparePixels() { ThePixelMemory().Release(); }
