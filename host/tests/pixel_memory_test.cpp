// The storages' pixel memory: which buffers it keeps for the next storage of
// their size, what it gives back at its limit, and when it lets go of all.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "bitmap.h"
#include "interface.h"
#include "pixel_memory.h"

namespace {

constexpr std::size_t kKiB = 1024;

TEST(PixelMemoryTest, KeepsBuffersBySizeAndGivesBackTheOldestAtItsLimit) {
  PixelMemory memory(64 * kKiB, 1024 * kKiB);
  BYTE* quarter[4];
  for (BYTE*& p : quarter) {
    p = memory.Get(256 * kKiB);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0x5A, 256 * kKiB);  // the whole buffer is writable
  }
  for (BYTE* p : quarter) memory.Put(p, 256 * kKiB);
  EXPECT_EQ(memory.KeptBytes(), 1024 * kKiB);

  // Half the limit more: the two buffers let go of first go back.
  BYTE* half = memory.Get(512 * kKiB);
  ASSERT_NE(half, nullptr);
  memory.Put(half, 512 * kKiB);
  EXPECT_EQ(memory.KeptBytes(), 1024 * kKiB);
  // Of a size, the buffer let go of last comes first; the older ones are gone.
  EXPECT_EQ(memory.Get(256 * kKiB), quarter[3]);
  EXPECT_EQ(memory.Get(256 * kKiB), quarter[2]);
  EXPECT_EQ(memory.KeptBytes(), 512 * kKiB);
  EXPECT_EQ(memory.Get(512 * kKiB), half);
  EXPECT_EQ(memory.KeptBytes(), 0u);

  // Larger than the limit, or smaller than a large buffer: not kept.
  BYTE* huge = memory.Get(2048 * kKiB);
  ASSERT_NE(huge, nullptr);
  memory.Put(huge, 2048 * kKiB);
  BYTE* small = memory.Get(4 * kKiB);
  ASSERT_NE(small, nullptr);
  memory.Put(small, 4 * kKiB);
  EXPECT_EQ(memory.KeptBytes(), 0u);

  memory.Put(quarter[3], 256 * kKiB);
  memory.Put(quarter[2], 256 * kKiB);
  memory.Put(half, 512 * kKiB);
  EXPECT_EQ(memory.KeptBytes(), 1024 * kKiB);
  memory.Release();
  EXPECT_EQ(memory.KeptBytes(), 0u);
}

// A render's storages leave their memory for the next render of the scene;
// a new scene takes it back from the system.
TEST(PixelMemoryTest, ResettingTheSceneGivesTheKeptMemoryBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer storages' pixels come from the allocator and none are kept";
#endif
  ReleaseSparePixels();
  BitmapInfo info;
  info.SetWidth(512);
  info.SetHeight(512);
  BitmapStorage* storage = BMMCreateStorage(TheManager, BMM_TRUE_32);
  ASSERT_NE(storage, nullptr);
  ASSERT_EQ(storage->Allocate(&info, TheManager, BMM_OPEN_R), 1);
  storage->DeleteThis();
  EXPECT_EQ(ThePixelMemory().KeptBytes(), std::size_t{512} * 512 * 4);
  GetCOREInterface()->ResetScene();
  EXPECT_EQ(ThePixelMemory().KeptBytes(), 0u);
}

}  // namespace
