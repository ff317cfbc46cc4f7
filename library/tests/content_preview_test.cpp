// The preview picture's conversions: the scaling of a byte to 31 or 63
// levels with its rounding, the 16-bit packings, the bitmap bytes per screen
// depth, and the one-image list built from them.
#include "content_preview.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "platform/imagelist.h"

namespace {

// The figures beside the cases are v x levels / 256. The divisor matters: 128 on 31 is exactly
// 15.5 and goes down to 15, while a division by 255 would give 15.56 and round up to 16.
TEST(ContentPreviewTest, BytesScaleToLevelsWithAnExactHalfGoingDown) {
  struct Case {
    int v, levels, expected;
  } cases[] = {
      {0, 31, 0},    {255, 31, 31},  // 30.88: up
      {128, 31, 15},                 // 15.5 exactly: down
      {132, 31, 16},                 // 15.98
      {129, 31, 16},                 // 15.62: up
      {8, 31, 1},                    // 0.97: up
      {4, 31, 0},                    // 0.48: down
      {128, 63, 31},                 // 31.5 exactly: down
      {255, 63, 63},                 // 62.75: up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.v << " on " << c.levels);
    EXPECT_EQ(ScalePreviewChannel(static_cast<std::uint8_t>(c.v), c.levels), c.expected);
  }
}

// The arguments come as blue, green, red, the order of the stored bytes; the flag picks 5-5-5.
// Green then loses a bit, so red starts at bit 10 instead of 11 and the top bit stays clear.
TEST(ContentPreviewTest, SixteenBitWordsPackFiveSixFiveOrFiveFiveFive) {
  EXPECT_EQ(PackPreviewPixel(255, 255, 255, false), 0xFFFF);
  EXPECT_EQ(PackPreviewPixel(255, 255, 255, true), 0x7FFF);
  EXPECT_EQ(PackPreviewPixel(0, 0, 0, false), 0);
  // One channel at a time: blue in the low bits, red in the high ones.
  EXPECT_EQ(PackPreviewPixel(255, 0, 0, false), 31);
  EXPECT_EQ(PackPreviewPixel(0, 255, 0, false), 63 << 5);
  EXPECT_EQ(PackPreviewPixel(0, 0, 255, false), 31 << 11);
  EXPECT_EQ(PackPreviewPixel(0, 255, 0, true), 31 << 5);
  EXPECT_EQ(PackPreviewPixel(0, 0, 255, true), 31 << 10);
  // 132 scales to 16 and 128 to 15, so the word is 15360 + 480 + 16 = 15856; unequal channels show
  // a mix-up that pure white would hide.
  EXPECT_EQ(PackPreviewPixel(132, 128, 128, true), 15 * 1024 + 15 * 32 + 16);
}

// Neighbouring bytes differ by 7, and by 8 across a row end, so a swapped channel or a shifted
// pixel changes the result. Pixel 1, for example, holds 21, 28, 35.
std::vector<std::uint8_t> Block() {
  std::vector<std::uint8_t> block(kPreviewBlockSize);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7 + i / 372);
  return block;
}

TEST(ContentPreviewTest, BitmapBytesFollowTheScreenDepth) {
  const std::vector<std::uint8_t> block = Block();
  constexpr std::size_t kPixels = 124 * 98;
  const std::vector<std::uint8_t> b24 = PreviewBitmapBits(block.data(), 24, false);
  EXPECT_EQ(b24, block);
  const std::vector<std::uint8_t> b32 = PreviewBitmapBits(block.data(), 32, true);
  ASSERT_EQ(b32.size(), kPixels * 4);
  const std::vector<std::uint8_t> b16 = PreviewBitmapBits(block.data(), 16, false);
  ASSERT_EQ(b16.size(), kPixels * 2);
  // The first and last pixel of the top row, the first of the second row and the last of all:
  // padding between rows or a flipped row order would show here.
  for (std::size_t p : {std::size_t{0}, std::size_t{123}, std::size_t{124}, kPixels - 1}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(b32[4 * p], block[3 * p]);
    EXPECT_EQ(b32[4 * p + 1], block[3 * p + 1]);
    EXPECT_EQ(b32[4 * p + 2], block[3 * p + 2]);
    EXPECT_EQ(b32[4 * p + 3], 0);
    // The low byte of each word is stored first.
    const int word = b16[2 * p] | b16[2 * p + 1] << 8;
    EXPECT_EQ(word, PackPreviewPixel(block[3 * p], block[3 * p + 1], block[3 * p + 2], false));
  }
  for (int depth : {1, 4, 8, 15}) {
    SCOPED_TRACE(depth);
    EXPECT_TRUE(PreviewBitmapBits(block.data(), depth, false).empty());
  }
}

TEST(ContentPreviewTest, TheImageListHoldsOnePictureAndNoBitmapIsLeft) {
  const std::vector<std::uint8_t> block = Block();
  // Counts taken beforehand make the later checks relative, so objects that already exist do not
  // disturb them.
  const int bitmaps = LiveBitmapCount();
  const int lists = LiveImageListCount();
  struct Case {
    int depth;
    UINT flags;
  } cases[] = {{16, ILC_COLOR16}, {24, ILC_COLOR24}, {32, ILC_COLOR32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    HIMAGELIST list = BuildPreviewImageList(block.data(), c.depth, true, nullptr, 116);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    int w = 0, h = 0;
    ImageList_GetIconSize(list, &w, &h);
    EXPECT_EQ(w, 124);
    EXPECT_EQ(h, 98);
    // The mask drops bit 0, ILC_MASK, and leaves the colour depth to compare.
    EXPECT_EQ(ImageList_GetFlags(list) & 0xFE, c.flags);
    HBITMAP shown = ImageList_GetImageBitmap(list, 0);
    EXPECT_EQ(GetBitmapBytes(shown), PreviewBitmapBits(block.data(), c.depth, true));
    // The bitmap handed out must go first, or it would be counted in the next check, which runs
    // while the list is still alive.
    DeleteObject(shown);
    EXPECT_EQ(LiveBitmapCount(), bitmaps);
    ImageList_Destroy(list);
  }
  // Another depth without the module's logo: nothing is made, nothing left.
  EXPECT_EQ(BuildPreviewImageList(block.data(), 8, false, nullptr, 116), nullptr);
  EXPECT_EQ(LiveImageListCount(), lists);
  EXPECT_EQ(LiveBitmapCount(), bitmaps);
}

}  // namespace
