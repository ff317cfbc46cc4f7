// Image descriptions, pixel storage, bitmaps and numbered file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap.h"

namespace {

// Sizes are held as WORD, so 65535 is the largest width or height that can be asked for here.
BitmapInfo Sized(int w, int h) {
  BitmapInfo bi;
  bi.SetWidth(static_cast<WORD>(w));
  bi.SetHeight(static_cast<WORD>(h));
  return bi;
}

// A storage is let go of through its own DeleteThis and not with delete, so a plain unique_ptr
// would not do.
struct StorageDeleter {
  void operator()(BitmapStorage* s) const { s->DeleteThis(); }
};
using StoragePtr = std::unique_ptr<BitmapStorage, StorageDeleter>;

TEST(BitmapInfoTest, CopyImageInfoCopiesNameAndFactsButNotTheProgressWindow) {
  BitmapInfo from;
  from.SetName("/maps/a.png");
  from.SetWidth(640);
  from.SetHeight(480);
  from.SetType(BMM_TRUE_24);
  from.SetAspect(2.0f);
  from.SetFirstFrame(3);
  from.SetLastFrame(9);
  from.SetFlags(0x12);
  // The two handles are just distinct values to compare; no window stands behind them. The copy
  // has to leave the target's own handle in place.
  from.SetUpdateWindow(reinterpret_cast<HWND>(0x1000));

  BitmapInfo to;
  HWND own = reinterpret_cast<HWND>(0x2000);
  to.SetUpdateWindow(own);
  to.CopyImageInfo(&from);
  EXPECT_STREQ(to.Name(), "/maps/a.png");
  EXPECT_EQ(to.Width(), 640);
  EXPECT_EQ(to.Height(), 480);
  EXPECT_EQ(to.Type(), BMM_TRUE_24);
  EXPECT_FLOAT_EQ(to.Aspect(), 2.0f);
  EXPECT_EQ(to.FirstFrame(), 3);
  EXPECT_EQ(to.LastFrame(), 9);
  EXPECT_EQ(to.Flags(), 0x12u);
  EXPECT_EQ(to.GetUpdateWindow(), own);

  // ResetFlags clears the bits it is given and keeps the rest: 0x12 without 0x02 leaves 0x10.
  to.ResetFlags(2);
  EXPECT_EQ(to.Flags(), 0x10u);
}

TEST(BitmapStorageTest, CreateKnowsOnlyItsFourTypeCodes) {
  // The codes next to the valid ones are among these, so a range check in place of an exact match
  // would fail. An unknown code gives null, not a default storage.
  for (UINT type : {0u, 1u, 2u, 4u, 5u, 9u, 64u}) {
    EXPECT_EQ(BMMCreateStorage(TheManager, type), nullptr) << "type " << type;
  }
  for (UINT type : {3u, 6u, 7u, 8u}) {
    StoragePtr s(BMMCreateStorage(TheManager, type));
    ASSERT_NE(s, nullptr) << "type " << type;
    EXPECT_EQ(s->Type(), static_cast<int>(type));
    EXPECT_EQ(s->Manager(), TheManager);
  }
}

// A loader that copies three-byte pixels straight into a storage relies on
// this: only a 24-bit storage offers direct access, and every storage reports
// its own type code with it.
TEST(BitmapStorageTest, DirectAccessOnlyForTwentyFourBitStorage) {
  struct Case {
    UINT type;
    bool direct;
  };
  for (Case c : {Case{BMM_GRAY_8, false}, Case{BMM_TRUE_32, false}, Case{BMM_TRUE_64, false},
                 Case{BMM_TRUE_24, true}}) {
    StoragePtr s(BMMCreateStorage(TheManager, c.type));
    BitmapInfo bi = Sized(5, 3);
    ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
    EXPECT_EQ(s->OpenMode(), BMM_OPEN_R);
    int reported = -1;
    // The type is reported even when the pointer is null, so a caller has to test the pointer
    // before it copies pixels.
    BYTE* p = s->GetStoragePixels(&reported);
    EXPECT_EQ(reported, static_cast<int>(c.type));
    EXPECT_EQ(p != nullptr, c.direct) << "type " << c.type;
  }
}

TEST(BitmapStorageTest, SixteenBitStoragesKeepValuesExactly) {
  // BMM_GRAY_8 belongs here in spite of its name: its storage keeps all four channels at 16 bits,
  // just as BMM_TRUE_64 does.
  for (UINT type : {BMM_GRAY_8, BMM_TRUE_64}) {
    StoragePtr s(BMMCreateStorage(TheManager, type));
    BitmapInfo bi = Sized(35, 39);
    ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
    EXPECT_EQ(s->Width(), 35);
    EXPECT_EQ(s->Height(), 39);

    std::vector<BMM_Color_64> row(35);
    for (int y = 0; y < 39; ++y) {
      for (int x = 0; x < 35; ++x) {
        // At x = 34, y = 38 this gives 8704, 9729, 65463 and 1292. Low bytes are in use, so a
        // storage that kept only the high byte would fail.
        row[x] = BMM_Color_64{static_cast<WORD>(x * 256), static_cast<WORD>(y * 256 + 1),
                              static_cast<WORD>(65535 - x - y), static_cast<WORD>(x * y)};
      }
      ASSERT_EQ(s->PutStorageRow(0, y, 35, row.data()), 1);
    }
    // Reading starts only after all rows are stored, so a row that landed on top of another one
    // shows.
    std::vector<BMM_Color_64> back(35);
    for (int y = 0; y < 39; ++y) {
      ASSERT_EQ(s->GetStorageRow(0, y, 35, back.data()), 1);
      for (int x = 0; x < 35; ++x) {
        ASSERT_EQ(back[x].r, x * 256) << "type " << type;
        ASSERT_EQ(back[x].g, y * 256 + 1);
        ASSERT_EQ(back[x].b, 65535 - x - y);
        ASSERT_EQ(back[x].a, x * y);
      }
    }
  }
}

// A 32-bit storage keeps 8 bits per channel: what an I/O plug-in makes of an
// 8-bit sample (v * 256) comes back exactly, any other value as its high byte
// * 256. Spans of every length from 1 to the width and at every column reach
// the vector steps and the pixel-by-pixel rest in each alignment.
TEST(BitmapStorageTest, ThirtyTwoBitStorageKeepsTheHighByteOfEveryChannel) {
  const int w = 39;
  StoragePtr s(BMMCreateStorage(TheManager, BMM_TRUE_32));
  BitmapInfo bi = Sized(w, 1);
  ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);

  struct Case {
    WORD in, out;
  };
  // The low byte is cut off, not rounded: 0x12FF becomes 0x1200, and 0xFFFF becomes 0xFF00 instead
  // of overflowing.
  const Case fixed[] = {{0x0000, 0x0000}, {0x00FF, 0x0000}, {0x0100, 0x0100}, {0x12FF, 0x1200},
                        {0x8001, 0x8000}, {0xFF00, 0xFF00}, {0xFFFF, 0xFF00}};
  for (const Case& c : fixed) {
    const BMM_Color_64 px{c.in, c.in, c.in, c.in};
    ASSERT_EQ(s->PutStorageRow(5, 0, 1, &px), 1);
    BMM_Color_64 back{};
    ASSERT_EQ(s->GetStorageRow(5, 0, 1, &back), 1);
    EXPECT_EQ(back.r, c.out) << std::hex << c.in;
    EXPECT_EQ(back.g, c.out);
    EXPECT_EQ(back.b, c.out);
    EXPECT_EQ(back.a, c.out);
  }

  // Every 8-bit value in every channel, each channel different, so that a
  // channel stored in the wrong place shows.
  std::vector<BMM_Color_64> exact(256);
  // For v = 1 the channels are 0x0100, 0xFE00, 0x0700 and 0x8100. All low bytes are zero, so these
  // pixels must come back unchanged.
  for (int v = 0; v < 256; ++v) {
    exact[v] = BMM_Color_64{static_cast<WORD>(v << 8), static_cast<WORD>((255 - v) << 8),
                            static_cast<WORD>(((v * 7) & 0xFF) << 8), static_cast<WORD>(((v + 128) & 0xFF) << 8)};
  }
  // The fixed seed gives the same values on every run, so a failure can be repeated. The upper 16
  // bits are taken because the low bits of such a generator repeat after short periods.
  std::uint32_t seed = 1;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<WORD>(seed >> 16);
  };
  std::vector<BMM_Color_64> in(w), back(w);
  for (int x = 0; x < w; ++x) {
    // With a width of 39 this makes 780 spans, each stored over what the earlier ones left and
    // read back at once.
    for (int n = 1; x + n <= w; ++n) {
      for (int i = 0; i < n; ++i) {
        // Exact and pseudo-random pixels alternate within a span, and the order flips with n, so
        // both kinds reach each position of a vector step. For x = 2, n = 3, i = 1 the exact entry
        // is 62 + 21 + 1 = 84.
        in[i] = (n + i) % 2 == 0 ? exact[(x * 31 + n * 7 + i) % 256]
                                 : BMM_Color_64{next(), next(), next(), next()};
      }
      ASSERT_EQ(s->PutStorageRow(x, 0, n, in.data()), 1);
      ASSERT_EQ(s->GetStorageRow(x, 0, n, back.data()), 1);
      for (int i = 0; i < n; ++i) {
        // One mask serves both kinds of input, since it leaves the exact pixels as they are.
        ASSERT_EQ(back[i].r, in[i].r & 0xFF00) << "x=" << x << " n=" << n << " i=" << i;
        ASSERT_EQ(back[i].g, in[i].g & 0xFF00) << "x=" << x << " n=" << n << " i=" << i;
        ASSERT_EQ(back[i].b, in[i].b & 0xFF00) << "x=" << x << " n=" << n << " i=" << i;
        ASSERT_EQ(back[i].a, in[i].a & 0xFF00) << "x=" << x << " n=" << n << " i=" << i;
      }
    }
  }

  // A 32-bit image written to an 8-bit writer loses nothing more: the output
  // pixels are the kept bytes.
  const BMM_Color_64 px[2] = {{0x12FF, 0x3400, 0x56AB, 0xFFFF}, {0x0001, 0xFF00, 0x8080, 0x0100}};
  ASSERT_EQ(s->PutStorageRow(0, 0, 2, px), 1);
  Bitmap bm(TheManager);
  // The bitmap takes the storage over, so the smart pointer has to give it up or it would be let
  // go of twice. From here on it is reached through the bitmap.
  bm.SetStorage(s.release());
  struct Output : BitmapIO {
    int ExtensionCount() override { return 0; }
    const char* ExtensionText(int) override { return ""; }
    const char* LongDescription() override { return ""; }
    const char* ShortDescription() override { return ""; }
    void SetOutput(Bitmap* m) { map = m; }
  } io;
  io.SetOutput(&bm);
  BMM_Color_32 out[2];
  ASSERT_EQ(io.GetDitheredOutputPixels(0, 0, 2, out), 1);
  // Four bytes per pixel in the order red, green, blue, alpha: 0x56AB gives 0x56, and 0x0001 gives
  // 0x00.
  const BYTE expected[8] = {0x12, 0x34, 0x56, 0xFF, 0x00, 0xFF, 0x80, 0x01};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
}

// Pixels read as zero until they are stored, whatever the type, whichever row
// is stored first and whatever a storage held before Allocate.
TEST(BitmapStorageTest, PixelsNotYetStoredReadAsZero) {
  const int w = 37, h = 6;
  for (UINT type : {BMM_GRAY_8, BMM_TRUE_32, BMM_TRUE_64, BMM_TRUE_24}) {
    // What a never-stored pixel reads as: zero, and opaque where the type has
    // no alpha.
    const WORD noAlpha = type == BMM_TRUE_24 ? 0xFFFF : 0;
    StoragePtr s(BMMCreateStorage(TheManager, type));
    BitmapInfo bi = Sized(w, h);
    // The low bytes are zero, so the types with 8 bits per channel and those with 16 read back the
    // same value, and one expectation fits them all.
    const std::vector<BMM_Color_64> full(w, BMM_Color_64{0xAB00, 0xCD00, 0xEF00, 0x1200});
    // The second round reallocates over pixels that were all stored.
    for (int round = 0; round < 2; ++round) {
      // In the second round the storage already holds pixels in every row, which this call has to
      // drop although the size is the same.
      ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
      std::vector<BMM_Color_64> back(w);
      const BMM_Color_64 unstored{0, 0, 0, noAlpha};
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(s->GetStorageRow(0, y, w, back.data()), 1);
        for (int x = 0; x < w; ++x) {
          ASSERT_EQ(std::memcmp(&back[x], &unstored, sizeof unstored), 0)
              << "type " << type << " round " << round << " at " << x << "," << y;
        }
      }
      // Row 1 first, then part of row 2: row 0, the rest of row 2 and rows 3
      // to 5 are still unstored.
      ASSERT_EQ(s->PutStorageRow(0, 1, w, full.data()), 1);
      ASSERT_EQ(s->PutStorageRow(10, 2, 5, full.data()), 1);
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(s->GetStorageRow(0, y, w, back.data()), 1);
        for (int x = 0; x < w; ++x) {
          // The partial store covers columns 10 to 14 of row 2. The pixels on both sides of it
          // must read as zero even though their row has been touched.
          const bool stored = y == 1 || (y == 2 && x >= 10 && x < 15);
          const BMM_Color_64 want = stored ? BMM_Color_64{0xAB00, 0xCD00, 0xEF00,
                                                          static_cast<WORD>(type == BMM_TRUE_24 ? 0xFFFF : 0x1200)}
                                           : unstored;
          ASSERT_EQ(std::memcmp(&back[x], &want, sizeof want), 0)
              << "type " << type << " round " << round << " at " << x << "," << y;
        }
      }
      // The 8-bit reading gives the high bytes of the same pixels, stored or
      // not, also for a span that starts inside a row.
      std::vector<BYTE> bytes8(4 * static_cast<std::size_t>(w));
      for (int y = 0; y < h; ++y) {
        // Column 11 lies inside the stored part of row 2, so that span begins with stored pixels
        // and runs on into ones never stored.
        for (int x0 : {0, 11}) {
          ASSERT_EQ(s->GetStorageRow(x0, y, w - x0, back.data()), 1);
          ASSERT_EQ(s->GetStorageRow8(x0, y, w - x0, bytes8.data()), 1);
          for (int x = 0; x < w - x0; ++x) {
            const BYTE want[4] = {static_cast<BYTE>(back[x].r >> 8), static_cast<BYTE>(back[x].g >> 8),
                                  static_cast<BYTE>(back[x].b >> 8), static_cast<BYTE>(back[x].a >> 8)};
            ASSERT_EQ(std::memcmp(&bytes8[4 * static_cast<std::size_t>(x)], want, 4), 0)
                << "type " << type << " round " << round << " at " << x0 + x << "," << y;
          }
        }
      }
      // The 8-bit reading has the same limits as the 16-bit one: a row past the last, a span
      // ending at column 38 of 37 and a null buffer are each refused with 0.
      EXPECT_EQ(s->GetStorageRow8(0, h, 1, bytes8.data()), 0);
      EXPECT_EQ(s->GetStorageRow8(w - 1, 0, 2, bytes8.data()), 0);
      EXPECT_EQ(s->GetStorageRow8(0, 0, 1, nullptr), 0);
      if (type == BMM_TRUE_24) {
        // Direct access sees the same: zero bytes for every unstored pixel.
        const BYTE* bytes = s->GetStoragePixels(nullptr);
        ASSERT_NE(bytes, nullptr);
        for (int i = 0; i < 3 * w * h; ++i) {
          const int x = i / 3 % w, y = i / 3 / w;
          const bool stored = y == 1 || (y == 2 && x >= 10 && x < 15);
          // The shift picks the byte for each channel: 16, 8 and 0 give 0xAB, 0xCD and 0xEF. Byte
          // 111 = 3 * 37 is the red of the first pixel in row 1, so 0xAB.
          ASSERT_EQ(bytes[i], stored ? (0xABCDEF >> (16 - 8 * (i % 3))) & 0xFF : 0) << "byte " << i;
        }
      }
      // Fills every row, so that anything the next Allocate fails to clear shows up as a non-zero
      // pixel.
      for (int y = 0; y < h; ++y) ASSERT_EQ(s->PutStorageRow(0, y, w, full.data()), 1);
    }
  }
}

TEST(BitmapStorageTest, TwentyFourBitStorageHoldsHighBytesAndReadsOpaque) {
  StoragePtr s(BMMCreateStorage(TheManager, BMM_TRUE_24));
  BitmapInfo bi = Sized(2, 2);
  ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
  // The alpha values 0 and 7 have no place in a 24-bit pixel and are dropped.
  const BMM_Color_64 px[2] = {{0x1234, 0xFF00, 0x00FF, 0}, {0xABCD, 0x0100, 0xFFFF, 7}};
  ASSERT_EQ(s->PutStorageRow(0, 1, 2, px), 1);

  int type = 0;
  const BYTE* bytes = s->GetStoragePixels(&type);
  ASSERT_NE(bytes, nullptr);
  // Row 1 starts at byte 6 = 3 * 2: rows follow each other without padding, each pixel as red,
  // green, blue. The first six bytes are row 0, which was never stored.
  const BYTE expected[12] = {0, 0, 0, 0, 0, 0, 0x12, 0xFF, 0x00, 0xAB, 0x01, 0xFF};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);

  BMM_Color_64 back[2];
  ASSERT_EQ(s->GetStorageRow(0, 1, 2, back), 1);
  EXPECT_EQ(back[0].r, 0x1200);
  EXPECT_EQ(back[1].b, 0xFF00);
  // Alpha was given as 0 and still reads as opaque, because the storage has none to return.
  EXPECT_EQ(back[0].a, 0xFFFF);
}

TEST(BitmapStorageTest, SpansOutsideTheImageAreRefusedAndChangeNothing) {
  StoragePtr s(BMMCreateStorage(TheManager, BMM_TRUE_32));
  BitmapInfo bi = Sized(4, 2);
  ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
  std::vector<BMM_Color_64> row(8, BMM_Color_64{0x100, 0x200, 0x300, 0x400});
  struct Span {
    int x, y, n;
    int ok;
  };
  // An empty span at the right edge is accepted, while one pixel beyond it is not. In the last
  // entry x + n would overflow an int, so the limit has to be checked without relying on that sum.
  const Span spans[] = {{0, 0, 4, 1}, {3, 1, 1, 1}, {4, 0, 0, 1}, {0, 0, 5, 0}, {1, 0, 4, 0},
                        {-1, 0, 2, 0}, {0, -1, 1, 0}, {0, 2, 1, 0}, {0, 0, -1, 0},
                        {0x7FFFFFFF, 0, 2, 0}};
  for (const Span& sp : spans) {
    EXPECT_EQ(s->PutStorageRow(sp.x, sp.y, sp.n, row.data()), sp.ok)
        << sp.x << "," << sp.y << " n=" << sp.n;
    // Reading back into the same buffer is harmless to later rounds: the values have zero low
    // bytes, so an accepted span returns exactly what was put in.
    EXPECT_EQ(s->GetStorageRow(sp.x, sp.y, sp.n, row.data()), sp.ok);
  }
  BMM_Color_64 back[4];
  ASSERT_EQ(s->GetStorageRow(0, 1, 4, back), 1);
  // Only the span at column 3 stored anything in row 1. A refused span that was clipped or wrapped
  // into this row would show in column 0.
  EXPECT_EQ(back[0].r, 0) << "row 1 column 0 was never written";
  EXPECT_EQ(back[3].r, 0x100);
  EXPECT_EQ(s->PutStorageRow(0, 0, 1, nullptr), 0);
}

TEST(BitmapStorageTest, AllocateRefusesHugeSizesAndAcceptsEmptyImages) {
  StoragePtr s(BMMCreateStorage(TheManager, BMM_TRUE_32));
  // 65535 x 65535 pixels of 4 bytes come to about 17 GB, more than a 32-bit byte count can hold.
  // Allocate must return 0 instead of working with a wrapped size.
  BitmapInfo huge = Sized(65535, 65535);
  EXPECT_EQ(s->Allocate(&huge, TheManager, BMM_OPEN_R), 0);
  EXPECT_EQ(s->Allocate(nullptr, TheManager, BMM_OPEN_R), 0);

  // Zero rows is a valid image: Allocate succeeds, but then even row 0 lies outside it.
  BitmapInfo empty = Sized(640, 0);
  ASSERT_EQ(s->Allocate(&empty, TheManager, BMM_OPEN_R), 1);
  EXPECT_EQ(s->Height(), 0);
  BMM_Color_64 px{};
  EXPECT_EQ(s->PutStorageRow(0, 0, 1, &px), 0);

  StoragePtr rgb(BMMCreateStorage(TheManager, BMM_TRUE_24));
  ASSERT_EQ(rgb->Allocate(&empty, TheManager, BMM_OPEN_R), 1);
  int type = 0;
  // A null pointer therefore does not prove that the type is wrong: a 24-bit storage without
  // pixels returns null too, and still reports its code.
  EXPECT_EQ(rgb->GetStoragePixels(&type), nullptr) << "no pixels to give";
  EXPECT_EQ(type, BMM_TRUE_24);
}

// The renderer draws from a storage's shared pixels while the map it came
// from loads its next image: what it holds must stay as it was shared.
TEST(BitmapStorageTest, SharedPixelsStayAsSharedWhateverTheStorageDoesAfter) {
  // 512 x 512 takes the large-buffer path; 3 x 2 the allocator's.
  for (const int size : {3, 512}) {
    SCOPED_TRACE(size);
    const BitmapInfo bi = Sized(size, size);
    StoragePtr s(BMMCreateStorage(TheManager, BMM_TRUE_32));
    ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(size), BMM_Color_64{0x1100, 0x2200, 0x3300, 0x4400});
    ASSERT_EQ(s->PutStorageRow(0, 0, size, row.data()), 1);  // row 1 on is never stored

    std::shared_ptr<const BYTE[]> shared = s->SharePixels32();
    ASSERT_NE(shared, nullptr);
    const std::size_t rowBytes = static_cast<std::size_t>(size) * 4;
    // Row 0 holds the four bytes 0x11, 0x22, 0x33, 0x44 over and over; the other rows stay zero.
    // This is a separate copy, so later changes to the shared bytes cannot go unnoticed.
    const std::vector<BYTE> expected = [&] {
      std::vector<BYTE> e(rowBytes * static_cast<std::size_t>(size), 0);
      for (std::size_t i = 0; i < rowBytes; i += 4) {
        e[i] = 0x11, e[i + 1] = 0x22, e[i + 2] = 0x33, e[i + 3] = 0x44;
      }
      return e;
    }();
    ASSERT_EQ(std::memcmp(shared.get(), expected.data(), expected.size()), 0) << "unstored rows read as zero";

    // A store after sharing goes to the storage's own copy.
    std::fill(row.begin(), row.end(), BMM_Color_64{0xAA00, 0xBB00, 0xCC00, 0xDD00});
    // Row 1 was zero when the pixels were shared. The storage must return the new bytes here while
    // the shared block still shows zeros.
    ASSERT_EQ(s->PutStorageRow(0, 1, size, row.data()), 1);
    std::vector<BYTE> back(rowBytes);
    ASSERT_EQ(s->GetStorageRow8(0, 1, size, back.data()), 1);
    EXPECT_EQ(back[0], 0xAA);
    ASSERT_EQ(s->GetStorageRow8(0, 0, size, back.data()), 1);
    EXPECT_EQ(back[0], 0x11) << "the copy keeps the rows stored before";
    EXPECT_EQ(std::memcmp(shared.get(), expected.data(), expected.size()), 0);

    // Reallocated, and then gone: the shared bytes are still there, unchanged.
    ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
    // After the reallocation the storage writes row 0, the one row with content in the shared
    // block, so reuse of that memory would show at once.
    ASSERT_EQ(s->PutStorageRow(0, 0, size, row.data()), 1);
    // The storage goes first and the bytes are read afterwards: the shared pointer alone has to
    // keep them alive.
    s.reset();
    EXPECT_EQ(std::memcmp(shared.get(), expected.data(), expected.size()), 0);
  }

  // Sharing is for 32-bit storages only; the others answer null even when allocated, so callers
  // need another way to read them.
  for (const int type : {BMM_GRAY_8, BMM_TRUE_64, BMM_TRUE_24}) {
    StoragePtr other(BMMCreateStorage(TheManager, static_cast<UINT>(type)));
    const BitmapInfo bi = Sized(2, 2);
    ASSERT_EQ(other->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
    EXPECT_EQ(other->SharePixels32(), nullptr) << "type " << type;
  }
  StoragePtr unallocated(BMMCreateStorage(TheManager, BMM_TRUE_32));
  EXPECT_EQ(unallocated->SharePixels32(), nullptr);
}

// Pixel memory is used again for the next storage of the same size: a new
// storage must not show the pixels of one let go of before.
TEST(BitmapStorageTest, MemoryUsedAgainStartsWithNothingStored) {
  const BitmapInfo bi = Sized(512, 512);
  std::vector<BMM_Color_64> white(512, BMM_Color_64{0xFF00, 0xFF00, 0xFF00, 0xFF00});
  for (int round = 0; round < 3; ++round) {
    StoragePtr s(BMMCreateStorage(TheManager, BMM_TRUE_32));
    ASSERT_EQ(s->Allocate(&bi, TheManager, BMM_OPEN_R), 1);
    // Filled with 0x55, so the zeros counted below must have been written by the call and cannot
    // be left over from the buffer.
    std::vector<BYTE> back(512 * 4, 0x55);
    ASSERT_EQ(s->GetStorageRow8(0, 300, 512, back.data()), 1);
    EXPECT_EQ(std::count(back.begin(), back.end(), 0), 512 * 4) << "round " << round;
    // The row read above checks a single row; the shared block lets all 1,048,576 bytes be
    // checked, including rows nothing has touched.
    std::shared_ptr<const BYTE[]> shared = s->SharePixels32();
    ASSERT_NE(shared, nullptr);
    const BYTE* end = shared.get() + std::size_t{512} * 512 * 4;
    EXPECT_EQ(std::count(shared.get(), end, 0), std::size_t{512} * 512 * 4) << "round " << round;
    // Let go of before the storage is, since memory still shared could not be used again and the
    // next round would then prove nothing.
    shared.reset();
    // Leaves 0xFF in every byte, so pixels carried over into the next round cannot pass for zeros.
    for (int y = 0; y < 512; ++y) ASSERT_EQ(s->PutStorageRow(0, y, 512, white.data()), 1);
  }
}

// GetDitheredOutputPixels reads the output bitmap of an I/O object.
class OutputOnly : public BitmapIO {
 public:
  int ExtensionCount() override { return 0; }
  const char* ExtensionText(int) override { return ""; }
  const char* LongDescription() override { return ""; }
  const char* ShortDescription() override { return ""; }
  // Sets the inherited pointer directly, without opening a file for output. Until this is called,
  // GetDitheredOutputPixels has no bitmap and returns 0.
  void SetOutput(Bitmap* m) { map = m; }
};

TEST(BitmapIOTest, DitheredOutputPixelsAreTheHighBytes) {
  Bitmap bm(TheManager);
  bm.SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
  BitmapInfo bi = Sized(3, 1);
  ASSERT_EQ(bm.Storage()->Allocate(&bi, TheManager, BMM_OPEN_W), 1);
  // Values on both sides of a byte boundary: 0x00FF gives 0 and 0x0100 gives 1, 0x7FFF gives 0x7F,
  // and 65280 is 0xFF00 and gives 0xFF. Rounding or dithering would change some of them.
  const BMM_Color_64 px[3] = {{0xFF00, 0x00FF, 0x8001, 0xFFFF}, {0, 0x0100, 0x7FFF, 0x0000},
                              {65535, 65535, 65535, 65280}};
  ASSERT_EQ(bm.PutPixels(0, 0, 3, px), 1);

  OutputOnly io;
  BMM_Color_32 out[3];
  EXPECT_EQ(io.GetDitheredOutputPixels(0, 0, 3, out), 0) << "no output bitmap yet";
  io.SetOutput(&bm);
  ASSERT_EQ(io.GetDitheredOutputPixels(0, 0, 3, out), 1);
  const BYTE expected[12] = {0xFF, 0x00, 0x80, 0xFF, 0x00, 0x01, 0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0);
  // Columns 1 to 3 would need a fourth pixel. The request is refused as a whole, not shortened.
  EXPECT_EQ(io.GetDitheredOutputPixels(1, 0, 3, out), 0) << "beyond the row";
}

TEST(BitmapIOTest, BaseOperationsRefuseReadingAndWritingWithAReport) {
  OutputOnly io;
  BitmapInfo bi;
  bi.SetName("x.none");
  TheManager->ClearLastError();
  EXPECT_NE(io.ReadImageInfo(&bi), BMMRES_SUCCESS);
  EXPECT_EQ(TheManager->LastError().file, "x.none");
  // Set to success first, so the base class has to store a failure code as well as return null.
  BMMRES status = BMMRES_SUCCESS;
  EXPECT_EQ(io.LoadImage(&bi, nullptr, &status), nullptr);
  EXPECT_NE(status, BMMRES_SUCCESS);
  EXPECT_NE(io.OpenForOutput(&bi, nullptr), BMMRES_SUCCESS);
  EXPECT_NE(io.WriteFrame(0), BMMRES_SUCCESS);
  // Closing succeeds although nothing was ever opened.
  EXPECT_EQ(io.CloseOutput(0), 1);

  char name[kMaxPath];
  // 400 characters are more than the buffer holds. GetImageName is not told the buffer's size, so
  // callers have to provide kMaxPath characters.
  const std::string longName(400, 'n');
  bi.SetName(longName.c_str());
  io.GetImageName(&bi, name);
  EXPECT_EQ(std::strlen(name), kMaxPath - 1) << "cut to the buffer and terminated";
}

TEST(NumberedFilenameTest, FourDigitsInFrontOfTheExtension) {
  struct Case {
    const char* in;
    int frame;
    const char* out;
  };
  // The digits go in front of the last dot of the file name; a dot in a directory does not count,
  // so /r/a.b/shot gets them at its end. Four is the least number of digits, and longer frame
  // numbers are written out in full.
  const Case cases[] = {
      {"out.png", 7, "out0007.png"},
      {"/r/frames/shot.ovl", 0, "/r/frames/shot0000.ovl"},
      {"/r/a.b/shot", 12, "/r/a.b/shot0012"},
      {"shot.tar.gz", 123, "shot.tar0123.gz"},
      {"big.png", 123456, "big123456.png"},
  };
  for (const Case& c : cases) {
    char out[kMaxPath];
    ASSERT_TRUE(BMMCreateNumberedFilename(c.in, c.frame, out)) << c.in;
    EXPECT_STREQ(out, c.out);
  }
}

TEST(NumberedFilenameTest, RefusesWhatCannotBeBuilt) {
  // Filled beforehand, so the check below shows that a refusal empties the buffer and leaves no
  // old name to be used by mistake.
  char out[kMaxPath] = "stale";
  EXPECT_FALSE(BMMCreateNumberedFilename("out.png", -1, out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(BMMCreateNumberedFilename(nullptr, 1, out));
  EXPECT_FALSE(BMMCreateNumberedFilename("out.png", 1, nullptr));

  // 255 + 4 digits = 259 characters still fit; one more does not.
  const std::string fits = std::string(251, 'a') + ".png";
  // 251 + 4 characters and 4 digits make 259, which together with the terminator fills the buffer
  // exactly.
  ASSERT_TRUE(BMMCreateNumberedFilename(fits.c_str(), 1, out));
  EXPECT_EQ(std::strlen(out), kMaxPath - 1);
  const std::string tooLong = std::string(252, 'a') + ".png";
  EXPECT_FALSE(BMMCreateNumberedFilename(tooLong.c_str(), 1, out));
  // The buffer still held the name built just before, so it must have been emptied by the refusal
  // and not cut short.
  EXPECT_STREQ(out, "");
}

}  // namespace
