// The PNG codec: every colour type and depth a file may hold reads as 8-bit
// RGBA, writes read back exactly, and bad files fail with a message. The test
// files are built here by a small independent encoder (zlib + CRC), so the
// reader is checked against bytes that libpng did not write.
#include "png_codec.h"
#include "ovltest/files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void PutBe32(Bytes* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutChunk(Bytes* out, const char* type, const Bytes& data) {
  PutBe32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out->insert(out->end(), body.begin(), body.end());
  PutBe32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG file of already filtered (filter byte 0) scan-line data.
struct PngPicture {
  std::uint32_t width, height;
  int depth, colorType, interlace;
  Bytes palette, trns;
  Bytes scanlines;  // each row: 0 then the packed samples
};

Bytes EncodePng(const PngPicture& s) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBe32(&ihdr, s.width);
  PutBe32(&ihdr, s.height);
  ihdr.push_back(static_cast<std::uint8_t>(s.depth));
  ihdr.push_back(static_cast<std::uint8_t>(s.colorType));
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(static_cast<std::uint8_t>(s.interlace));
  PutChunk(&out, "IHDR", ihdr);
  if (!s.palette.empty()) PutChunk(&out, "PLTE", s.palette);
  if (!s.trns.empty()) PutChunk(&out, "tRNS", s.trns);
  uLongf size = compressBound(static_cast<uLong>(s.scanlines.size()));
  Bytes z(size);
  compress(z.data(), &size, s.scanlines.data(), static_cast<uLong>(s.scanlines.size()));
  z.resize(size);
  PutChunk(&out, "IDAT", z);
  PutChunk(&out, "IEND", {});
  return out;
}

// Rows of 8-bit samples, each row prefixed with filter byte 0.
Bytes Rows(std::uint32_t height, const std::vector<Bytes>& rows) {
  Bytes out;
  for (std::uint32_t y = 0; y < height; ++y) {
    out.push_back(0);
    out.insert(out.end(), rows[y].begin(), rows[y].end());
  }
  return out;
}

class PngCodecTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  ovltest::TempDir tmp_{"png_codec_test_"};
  const fs::path& dir_ = tmp_.path();
};

struct DecodeCase {
  const char* name;
  PngPicture picture;
  Bytes expectedRgba;
};

// One 2 x 2 (or 3 x 1) picture per colour type and depth, with the RGBA the
// reader must give for it.
std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  cases.push_back({"rgb8",
                   {2, 2, 8, 2, 0, {}, {}, Rows(2, {{10, 20, 30, 40, 50, 60}, {70, 80, 90, 1, 2, 3}})},
                   {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 1, 2, 3, 255}});
  cases.push_back({"rgba8",
                   {2, 1, 8, 6, 0, {}, {}, Rows(1, {{1, 2, 3, 4, 5, 6, 7, 8}})},
                   {1, 2, 3, 4, 5, 6, 7, 8}});
  // 16-bit samples keep their high byte, also when the low byte is 0xFF.
  cases.push_back({"rgb16",
                   {1, 1, 16, 2, 0, {}, {}, Rows(1, {{0x12, 0xFF, 0x34, 0x00, 0xAB, 0x80}})},
                   {0x12, 0x34, 0xAB, 255}});
  cases.push_back({"grey16_alpha16",
                   {1, 1, 16, 4, 0, {}, {}, Rows(1, {{0x7F, 0xFF, 0x01, 0x02}})},
                   {0x7F, 0x7F, 0x7F, 0x01}});
  cases.push_back({"grey8_alpha",
                   {2, 1, 8, 4, 0, {}, {}, Rows(1, {{200, 100, 0, 255}})},
                   {200, 200, 200, 100, 0, 0, 0, 255}});
  // 1-bit grey expands to 0 and 255, the first pixel in the high bit.
  cases.push_back({"grey1",
                   {3, 1, 1, 0, 0, {}, {}, Rows(1, {{0xA0}})},
                   {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}});
  // 4-bit grey 0x5 scales to 0x55.
  cases.push_back({"grey4",
                   {2, 1, 4, 0, 0, {}, {}, Rows(1, {{0x5F}})},
                   {0x55, 0x55, 0x55, 255, 255, 255, 255, 255}});
  // Grey with a tRNS colour: that grey value becomes transparent.
  cases.push_back({"grey8_trns",
                   {2, 1, 8, 0, 0, {}, {0, 9}, Rows(1, {{9, 10}})},
                   {9, 9, 9, 0, 10, 10, 10, 255}});
  // Palette of 2-bit indexes with per-entry alpha for the first entries.
  cases.push_back({"palette2_trns",
                   {3, 1, 2, 3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {128}, Rows(1, {{0x24}})},
                   {1, 2, 3, 128, 7, 8, 9, 255, 4, 5, 6, 255}});
  return cases;
}

TEST_F(PngCodecTest, EveryColourTypeAndDepthReadsAsRgba8) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(std::string(c.name) + ".png", EncodePng(c.picture));
    PngImage image;
    std::string error;
    ASSERT_TRUE(ReadPngFile(path.c_str(), &image, &error)) << error;
    EXPECT_EQ(image.width, c.picture.width);
    EXPECT_EQ(image.height, c.picture.height);
    EXPECT_EQ(image.rgba, c.expectedRgba);

    PngInfo info;
    ASSERT_TRUE(ReadPngInfo(path.c_str(), &info, &error)) << error;
    EXPECT_EQ(info.width, c.picture.width);
    EXPECT_EQ(info.bitDepth, c.picture.depth);
    EXPECT_EQ(info.hasAlpha, (c.picture.colorType & 4) != 0 || !c.picture.trns.empty());
    EXPECT_EQ(info.isGrey, (c.picture.colorType & 2) == 0);
  }
}

// Adam7 stores the pixels in seven passes; the reader must put them back.
TEST_F(PngCodecTest, InterlacedImageReadsLikeItsPixels) {
  const std::uint32_t w = 11, h = 9;
  auto pixel = [](std::uint32_t x, std::uint32_t y) {
    return Bytes{static_cast<std::uint8_t>(x * 20), static_cast<std::uint8_t>(y * 25),
                 static_cast<std::uint8_t>(x + y)};
  };
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes data;
  for (const auto& p : kPass) {
    for (std::uint32_t y = p[1]; y < h; y += p[3]) {
      if (static_cast<std::uint32_t>(p[0]) >= w) break;
      data.push_back(0);
      for (std::uint32_t x = p[0]; x < w; x += p[2]) {
        const Bytes px = pixel(x, y);
        data.insert(data.end(), px.begin(), px.end());
      }
    }
  }
  const std::string path = Write("adam7.png", EncodePng({w, h, 8, 2, 1, {}, {}, data}));
  PngImage image;
  std::string error;
  ASSERT_TRUE(ReadPngFile(path.c_str(), &image, &error)) << error;
  ASSERT_EQ(image.rgba.size(), std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Bytes px = pixel(x, y);
      const std::uint8_t* got = &image.rgba[(y * w + x) * 4];
      ASSERT_EQ(Bytes(got, got + 3), px) << x << "," << y;
      ASSERT_EQ(got[3], 255);
    }
}

TEST_F(PngCodecTest, WrittenImagesReadBackExactly) {
  // Each row is stored as its difference from the one above: a single row
  // has none above, single columns and pixels are the narrowest rows, an
  // awkward size shows a stride mistake, and a rendered picture's long runs
  // and smooth ramps are what the run-length coding meets. Noise leaves no
  // run to find.
  struct Case {
    const char* name;
    std::uint32_t w, h;
    bool noise;
  };
  const Case cases[] = {{"awkward", 35, 39, true}, {"one pixel", 1, 1, true}, {"one column", 1, 50, true},
                        {"one row", 70, 1, true}, {"runs and ramps", 300, 200, false}};
  int files = 0;
  for (const Case& c : cases) {
    for (int channels : {3, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
      Bytes pixels(std::size_t{c.w} * c.h * channels);
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::size_t p = i / channels, x = p % c.w, y = p / c.w;
        // Flat bands, then a ramp that wraps, with a step every 37 rows.
        const std::size_t smooth = x < c.w / 3 ? 200 : x + 3 * y + 90 * (y / 37) + 11 * (i % channels);
        pixels[i] = static_cast<std::uint8_t>(c.noise ? i * 7 + i / 13 : smooth);
      }
      const std::string path = (dir_ / ("out" + std::to_string(files++) + ".png")).string();
      std::string error;
      ASSERT_TRUE(WritePngFile(path.c_str(), pixels.data(), c.w, c.h, channels, &error)) << error;
      PngInfo info;
      ASSERT_TRUE(ReadPngInfo(path.c_str(), &info, &error)) << error;
      EXPECT_EQ(info.hasAlpha, channels == 4);
      PngImage image;
      ASSERT_TRUE(ReadPngFile(path.c_str(), &image, &error)) << error;
      ASSERT_EQ(image.width, c.w);
      ASSERT_EQ(image.height, c.h);
      for (std::size_t p = 0; p < std::size_t{c.w} * c.h; ++p) {
        for (int k = 0; k < channels; ++k) {
          ASSERT_EQ(image.rgba[p * 4 + k], pixels[p * channels + k]) << "pixel " << p;
        }
        if (channels == 3) {
          ASSERT_EQ(image.rgba[p * 4 + 3], 255);
        }
      }
    }
  }
  // Only the images remain: no temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), files);
}

TEST_F(PngCodecTest, RefusedWriteKeepsTheExistingFile) {
  const std::string path = Write("keep.png", {'o', 'l', 'd'});
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  std::string error;
  EXPECT_FALSE(WritePngFile(path.c_str(), pixel, 0, 1, 4, &error));
  EXPECT_FALSE(WritePngFile(path.c_str(), pixel, 1, 1, 2, &error));
  EXPECT_FALSE(WritePngFile(path.c_str(), nullptr, 1, 1, 4, &error));
  EXPECT_NE(error.find("keep.png"), std::string::npos) << error;
  EXPECT_EQ(fs::file_size(path), 3u);
  const std::string missingDir = (dir_ / "no_such_dir" / "x.png").string();
  EXPECT_FALSE(WritePngFile(missingDir.c_str(), pixel, 1, 1, 4, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST_F(PngCodecTest, BadFilesFailWithAMessage) {
  const Bytes good = EncodePng({4, 4, 8, 2, 0, {}, {}, Rows(4, std::vector<Bytes>(4, Bytes(12, 77)))});
  Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 20));
  Bytes badCrc = good;
  badCrc[8 + 4 + 4 + 13] ^= 0xFF;  // the IHDR chunk's CRC
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "not a PNG file"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a PNG file"},
      {"signature_only", Bytes(good.begin(), good.begin() + 8), "bad PNG header"},
      {"truncated_data", truncated, "cannot decode"},
      {"bad_header_crc", badCrc, "bad PNG header"},
      // Declared sizes beyond the limits are refused from the header alone.
      {"too_wide", EncodePng({70000, 1, 8, 2, 0, {}, {}, Rows(1, {Bytes(3, 0)})}), "larger than"},
      {"too_many_pixels", EncodePng({60000, 60000, 8, 2, 0, {}, {}, Rows(1, {Bytes(3, 0)})}), "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(std::string(c.name) + ".png", c.bytes);
    PngImage image;
    image.width = 5;
    std::string error;
    EXPECT_FALSE(ReadPngFile(path.c_str(), &image, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(image.width, 0u);
    EXPECT_TRUE(image.rgba.empty());
  }
  std::string error;
  PngImage image;
  const std::string missing = (dir_ / "missing.png").string();
  EXPECT_FALSE(ReadPngFile(missing.c_str(), &image, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  PngInfo info;
  EXPECT_FALSE(ReadPngInfo(missing.c_str(), &info, &error));
}

}  // namespace
