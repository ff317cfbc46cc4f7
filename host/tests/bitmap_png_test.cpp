// The host's own PNG reader and writer, through the bitmap manager.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap.h"
#include "ovltest/files.h"
#include "png_codec.h"

#include <zlib.h>

namespace {

// Writes a minimal 8-bit PNG of |colourType| (0 grey, 4 grey + alpha) whose
// every sample is |sample|: the project's codec writes only RGB and RGBA.
void WriteGreyPng(const std::string& path, int w, int h, int colourType, unsigned char sample) {
  // Colour type 4 stores a grey and an alpha byte per pixel, type 0 the grey byte alone, so a 4
  // pixel row takes 8 or 4 sample bytes.
  const int channels = colourType == 4 ? 2 : 1;
  std::vector<unsigned char> raw;
  // PNG puts a filter byte before every row, and the compressed stream covers those bytes too. A
  // 4x3 grey image is therefore 3 * (1 + 4) = 15 raw bytes, and grey with alpha 3 * (1 + 8) = 27.
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), static_cast<std::size_t>(w * channels), sample);
  }
  // compressBound gives the worst-case size. compress then overwrites packedSize with the size
  // really used, and the vector is cut to it so that no unused tail ends up in the IDAT chunk.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  ASSERT_EQ(compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(packedSize);

  std::vector<unsigned char> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one chunk: big-endian length, four-letter type, data, CRC. The length counts the data
  // alone, while the CRC covers type and data, which is why the two are joined in body first.
  // Chunks land in the file in the order of the calls.
  auto chunk = [&file](const char* type, const std::vector<unsigned char>& data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<unsigned char>(n >> shift));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    const uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<unsigned char>(crc >> shift));
  };
  std::vector<unsigned char> ihdr;
  for (std::uint32_t v : {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}) {
    for (int shift : {24, 16, 8, 0}) ihdr.push_back(static_cast<unsigned char>(v >> shift));
  }
  // Bit depth 8 and the colour type, then compression, filter and interlace methods, all 0. With
  // the 8 bytes of width and height this makes the 13 bytes an IHDR must have.
  ihdr.insert(ihdr.end(), {8, static_cast<unsigned char>(colourType), 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", packed);
  chunk("IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

class PngIOTest : public ::testing::Test {
 protected:
  // The manager is shared by all the tests, so an error left by an earlier one is cleared before
  // this one looks at it.
  void SetUp() override {
    dir_ = tmp_.path().string();
    TheManager->ClearLastError();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A bitmap of awkward size whose every channel differs from pixel to pixel.
  static std::unique_ptr<Bitmap> Pattern(int w, int h) {
    // The storage has to be set and allocated at the wanted size before PutPixels has anywhere to
    // put the rows. The caller owns the returned bitmap.
    auto bm = std::make_unique<Bitmap>(TheManager);
    bm->SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
    BitmapInfo size;
    size.SetWidth(static_cast<WORD>(w));
    size.SetHeight(static_cast<WORD>(h));
    bm->Storage()->Allocate(&size, TheManager, BMM_OPEN_W);
    std::vector<BMM_Color_64> row(w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) row[x] = Expected(x, y);
      bm->PutPixels(0, y, w, row.data());
    }
    return bm;
  }
  // Holds the value for a pixel in one place, so writing and checking cannot drift apart. Pixel
  // (3, 2) gives r 0x155A, g 0x0A00, b 0x05FF and a 0xFC00. The low bytes of r and b are set on
  // purpose: a writer that rounded instead of keeping the high byte would turn b into 6, not 5. At
  // 35x39 the largest products are 34 * 7 = 238 and 38 * 5 = 190, so they still fit the high byte.
  static BMM_Color_64 Expected(int x, int y) {
    return BMM_Color_64{static_cast<WORD>((x * 7) << 8 | 0x5A), static_cast<WORD>((y * 5) << 8),
                        static_cast<WORD>(((x + y) & 0xFF) << 8 | 0xFF),
                        static_cast<WORD>((255 - x) << 8)};
  }

  ovltest::TempDir tmp_{"bmm_png_"};
  std::string dir_;
};

TEST_F(PngIOTest, FramesRoundTripThroughTheHostsReaderAndWriter) {
  const int w = 35, h = 39;
  std::unique_ptr<Bitmap> bm = Pattern(w, h);
  struct Case {
    int frame;
    const char* written;
  };
  // Both cases write under the name shot.PNG. The single-frame number leaves it as it is, while
  // frame 7 gets four zero-padded digits before the extension, whose upper case is kept.
  for (Case c : {Case{BMM_SINGLEFRAME_NUMBER, "shot.PNG"}, Case{7, "shot0007.PNG"}}) {
    BitmapInfo out;
    out.SetName(Path("shot.PNG").c_str());
    ASSERT_EQ(TheManager->Write(bm.get(), &out, c.frame), BMMRES_SUCCESS)
        << TheManager->LastErrorText();

    BitmapInfo in;
    in.SetName(Path(c.written).c_str());
    // Starts at a value other than success, so a Load that never set the status would fail the
    // check below.
    BMMRES status = 99;
    std::unique_ptr<Bitmap> back(TheManager->Load(&in, &status));
    ASSERT_NE(back, nullptr) << TheManager->LastErrorText();
    EXPECT_EQ(status, BMMRES_SUCCESS);
    // Load also fills in the BitmapInfo it was given, so the size and type are checked there as
    // well as on the bitmap.
    EXPECT_EQ(in.Width(), w);
    EXPECT_EQ(in.Height(), h);
    EXPECT_EQ(in.Type(), BMM_TRUE_32) << "the image has alpha";
    ASSERT_EQ(back->Width(), w);
    ASSERT_EQ(back->Height(), h);
    std::vector<BMM_Color_64> row(w);
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(back->GetPixels(0, y, w, row.data()), 1);
      for (int x = 0; x < w; ++x) {
        const BMM_Color_64 e = Expected(x, y);
        // 8 bits are kept: the high byte of each written channel, read back
        // over the full 16-bit range (v * 257).
        ASSERT_EQ(row[x].r, (e.r >> 8) * 257) << x << "," << y;
        ASSERT_EQ(row[x].g, (e.g >> 8) * 257);
        ASSERT_EQ(row[x].b, (e.b >> 8) * 257);
        ASSERT_EQ(row[x].a, (e.a >> 8) * 257);
      }
    }
  }
}

// The output's type says whether the file keeps alpha: a 24-bit or grey
// output is written RGB, any other RGBA with the bitmap's alpha; either way
// the bytes are the codec's own for the bitmap's 8-bit samples, which the
// render's frame writer relies on to write the same files without the
// manager.
TEST_F(PngIOTest, TheOutputsTypeSaysWhetherTheFileKeepsAlpha) {
  const int w = 35, h = 39;
  std::unique_ptr<Bitmap> bm = Pattern(w, h);
  struct Case {
    int type;
    int channels;
  };
  // One bitmap is written with every type, so differences between the files come from the output's
  // type and not from the pixels.
  for (Case c : {Case{BMM_TRUE_24, 3}, Case{BMM_GRAY_8, 3}, Case{BMM_TRUE_32, 4}, Case{BMM_TRUE_64, 4},
                 Case{BMM_NO_TYPE, 4}}) {
    SCOPED_TRACE(c.type);
    BitmapInfo out;
    out.SetName(Path("typed.png").c_str());
    out.SetType(c.type);
    ASSERT_EQ(TheManager->Write(bm.get(), &out), BMMRES_SUCCESS) << TheManager->LastErrorText();
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const BMM_Color_64 e = Expected(x, y);
        // Takes the high byte of each channel in file order, then drops alpha again for three
        // channels. Pixel (3, 2) adds 15 0A 05 FC in hex for RGBA and 15 0A 05 for RGB.
        for (WORD v : {e.r, e.g, e.b, e.a}) samples.push_back(static_cast<std::uint8_t>(v >> 8));
        if (c.channels == 3) samples.pop_back();
      }
    }
    ASSERT_TRUE(WritePngFile(Path("codec.png").c_str(), samples.data(), w, h, c.channels, nullptr));
    // Compares whole files and not decoded pixels, so a different compression setting or an extra
    // chunk on either path fails here too.
    EXPECT_EQ(ovltest::ReadBytes(Path("typed.png")), ovltest::ReadBytes(Path("codec.png")));
    PngInfo info;
    ASSERT_TRUE(ReadPngInfo(Path("typed.png").c_str(), &info, nullptr));
    EXPECT_EQ(info.hasAlpha, c.channels == 4);
  }
}

TEST_F(PngIOTest, ImageInfoReportsTheTypeCode) {
  // 4 wide, 3 high, 3 bytes per pixel: the codec takes tightly packed rows without filter bytes.
  const std::vector<std::uint8_t> rgb(4 * 3 * 3, 0x40);
  ASSERT_TRUE(WritePngFile(Path("rgb.png").c_str(), rgb.data(), 4, 3, 3, nullptr));
  const std::vector<std::uint8_t> rgba(4 * 3 * 4, 0x40);
  ASSERT_TRUE(WritePngFile(Path("rgba.png").c_str(), rgba.data(), 4, 3, 4, nullptr));
  WriteGreyPng(Path("grey.png"), 4, 3, 0, 0x40);
  WriteGreyPng(Path("greyalpha.png"), 4, 3, 4, 0x40);
  struct Case {
    const char* name;
    int type;
  };
  // Grey with alpha is reported as 32-bit colour, since the alpha must be kept; only plain grey
  // gets the grey type.
  for (Case c : {Case{"rgb.png", BMM_TRUE_24}, Case{"rgba.png", BMM_TRUE_32}, Case{"grey.png", BMM_GRAY_8},
                 Case{"greyalpha.png", BMM_TRUE_32}}) {
    BitmapInfo bi;
    bi.SetName(Path(c.name).c_str());
    ASSERT_EQ(TheManager->GetImageInfo(&bi), BMMRES_SUCCESS) << TheManager->LastErrorText();
    EXPECT_EQ(bi.Type(), c.type) << c.name;
    EXPECT_EQ(bi.Width(), 4);
    EXPECT_EQ(bi.Height(), 3);
    EXPECT_FLOAT_EQ(bi.Aspect(), 1.0f);
  }
  // Opaque images read back with full alpha, grey ones as equal channels.
  for (const char* name : {"rgb.png", "grey.png"}) {
    BitmapInfo bi;
    bi.SetName(Path(name).c_str());
    std::unique_ptr<Bitmap> bm(TheManager->Load(&bi, nullptr));
    ASSERT_NE(bm, nullptr) << TheManager->LastErrorText();
    BMM_Color_64 px{};
    // (3, 2) is the last pixel of the 4x3 image, so the read also depends on the row and column
    // steps being right. The sample 0x40 widens to 0x40 * 257 = 0x4040.
    ASSERT_EQ(bm->GetPixels(3, 2, 1, &px), 1);
    EXPECT_EQ(px.a, 0xFFFF) << name;
    EXPECT_EQ(px.r, 0x4040);
    EXPECT_EQ(px.b, 0x4040);
  }
}

TEST_F(PngIOTest, UnreadableFilesFailWithTheirNameAndReason) {
  std::FILE* f = std::fopen(Path("text.png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("this is not a PNG file", f);
  std::fclose(f);
  // The name is a std::string because Path returns a temporary; a plain pointer into it would
  // dangle once the list is built.
  struct Case {
    std::string name;
    BMMRES code;
  };
  // A FIFO named like an image is refused at once, as a missing file is,
  // instead of waiting for a writer.
  ASSERT_TRUE(ovltest::MakeFifo(Path("pipe.png")));
  // A file that exists but does not decode gets a different code from one that cannot be opened as
  // an image file at all.
  for (const Case& c : {Case{Path("missing.png"), BMMRES_FILENOTFOUND}, Case{Path("text.png"), BMMRES_ERRORTAKENCARE},
                        Case{Path("pipe.png"), BMMRES_FILENOTFOUND}}) {
    // Cleared each time round, so the name and message checked below must come from this Load and
    // not from the previous case.
    TheManager->ClearLastError();
    BitmapInfo bi;
    bi.SetName(c.name.c_str());
    BMMRES status = BMMRES_SUCCESS;
    EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
    EXPECT_EQ(status, c.code) << c.name;
    EXPECT_EQ(TheManager->LastError().file, c.name);
    EXPECT_FALSE(TheManager->LastError().message.empty());
  }
}

TEST_F(PngIOTest, WritingFailuresAreReportedAndLeaveNoFile) {
  // This bitmap never gets a storage, so the write must fail before it creates the output file.
  Bitmap empty(TheManager);
  BitmapInfo out;
  out.SetName(Path("empty.png").c_str());
  EXPECT_NE(TheManager->Write(&empty, &out), BMMRES_SUCCESS) << "nothing to write";
  EXPECT_EQ(std::fopen(Path("empty.png").c_str(), "rb"), nullptr);

  std::unique_ptr<Bitmap> bm = Pattern(2, 2);
  BitmapInfo nowhere;
  // The pixels are good here and only the folder is missing, so the failure comes from opening the
  // output. The error text must still name the file.
  nowhere.SetName(Path("no/such/dir/f.png").c_str());
  EXPECT_NE(TheManager->Write(bm.get(), &nowhere), BMMRES_SUCCESS);
  EXPECT_NE(TheManager->LastErrorText().find("f.png"), std::string::npos);
  // The name in out lies in an existing folder, so it is the frame number that is refused: -3 is
  // neither a frame nor the single-frame number used above.
  EXPECT_EQ(TheManager->Write(bm.get(), &out, -3), BMMRES_NUMBEREDFILENAMEERROR);
}

}  // namespace
