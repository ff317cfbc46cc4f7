/*
 * Replaces the global operator new and delete so that a program can ask how many heap blocks are
 * alive. The replaced forms share one malloc/free pair that steps one atomic counter, so threads
 * may allocate at the same time. A caller compares two readings of it: equal ones mean that as
 * many blocks were freed as were taken.
 */
#include "ovltest/allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gLive{0};

void* CountedAlloc(std::size_t n) {
  // malloc(0) may answer null, which the throwing forms would report as bad_alloc.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p != nullptr) ++gLive;
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  --gLive;
  std::free(p);
}

}  // namespace

long ovltest::LiveAllocations() { return gLive.load(); }

void* operator new(std::size_t n) {
  if (void* p = CountedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = CountedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
