/*
 * Replaces the global operator new and delete, so plain and nothrow heap requests pass through one
 * pair of helpers over malloc and free. The helpers count live blocks and can make one chosen
 * request fail. A test arms the failure, runs its code, then reads the flag and the count.
 */
#include "ovltest/allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gLive{0};
// Allocations to let through before the one that fails; -1: none fails.
std::atomic<long> gFailIn{-1};
std::atomic<bool> gFailed{false};

// Armed with 2, the counter lets two requests through and fails the third; that leaves it at -1,
// so later ones succeed.
void* CountedAlloc(std::size_t n) {
  if (gFailIn.load() >= 0 && gFailIn.fetch_sub(1) == 0) {
    gFailed = true;
    return nullptr;
  }
  // malloc(0) may return null, which callers would take for a failure.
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

void ovltest::FailAllocationAfter(long n) {
  gFailed = false;
  gFailIn = n;
}

void ovltest::StopFailingAllocations() { gFailIn = -1; }

bool ovltest::AllocationFailed() { return gFailed.load(); }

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
