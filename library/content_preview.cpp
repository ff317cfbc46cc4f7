/*
 * Converts a block of blue-green-red bytes to the screen's pixel layout and wraps the result in an
 * image list. BuildPreviewImageList drives the work: PreviewBitmapBits produces the bytes, going
 * through PackPreviewPixel and ScalePreviewChannel for 16-bit screens only. An empty byte vector
 * is the signal to load the logo instead. No state is kept between calls.
 */
#include "content_preview.h"

#include "platform/gdi.h"

int ScalePreviewChannel(std::uint8_t v, int levels) {
  // The factor is 1/256, exact in binary, so the comparison with one half below is exact too. Byte
  // 255 on 31 levels gives 30.87890625 and rounds to 31, so the result never exceeds the level
  // count.
  const double scaled = static_cast<double>(v) * 0.00390625 * static_cast<double>(levels);
  const int whole = static_cast<int>(scaled);
  return scaled - whole > 0.5 ? whole + 1 : whole;
}

std::uint16_t PackPreviewPixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red, bool pack555) {
  const int b = ScalePreviewChannel(blue, 31);
  const int r = ScalePreviewChannel(red, 31);
  // Each channel fits its field, so the sums cannot carry into a neighbour; here the top bit stays
  // 0.
  if (pack555) return static_cast<std::uint16_t>(r * 1024 + ScalePreviewChannel(green, 31) * 32 + b);
  return static_cast<std::uint16_t>(r * 2048 + ScalePreviewChannel(green, 63) * 32 + b);
}

std::vector<std::uint8_t> PreviewBitmapBits(const std::uint8_t* block, int depth, bool pack555) {
  constexpr std::size_t kPixels = static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight;
  std::vector<std::uint8_t> out;
  switch (depth) {
    case 16:
      out.resize(kPixels * 2);
      for (std::size_t i = 0; i < kPixels; ++i) {
        const std::uint16_t word = PackPreviewPixel(block[3 * i], block[3 * i + 1], block[3 * i + 2], pack555);
        // The platform's bitmaps keep 16-bit pixels as little-endian words.
        out[2 * i] = static_cast<std::uint8_t>(word & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
      }
      break;
    case 24:
      // A row is 124 x 3 = 372 bytes, an even number, so CreateBitmap's word-aligned rows need no
      // padding.
      out.assign(block, block + kPreviewBlockSize);
      break;
    case 32:
      out.resize(kPixels * 4);
      for (std::size_t i = 0; i < kPixels; ++i) {
        out[4 * i] = block[3 * i];
        out[4 * i + 1] = block[3 * i + 1];
        out[4 * i + 2] = block[3 * i + 2];
        out[4 * i + 3] = 0;
      }
      break;
    default:
      break;
  }
  return out;
}

UINT PreviewImageListFlags(int depth) {
  switch (depth) {
    case 16: return ILC_COLOR16;
    case 24: return ILC_COLOR24;
    case 32: return ILC_COLOR32;
    default: return ILC_COLOR;
  }
}

HIMAGELIST BuildPreviewImageList(const std::uint8_t* block, int depth, bool pack555, HINSTANCE module,
                                 UINT logoId) {
  HBITMAP bitmap = nullptr;
  const std::vector<std::uint8_t> bits = PreviewBitmapBits(block, depth, pack555);
  if (!bits.empty()) {
    bitmap = CreateBitmap(kPreviewWidth, kPreviewHeight, 1, static_cast<UINT>(depth), bits.data());
  } else {
    bitmap = LoadBitmap(module, logoId);
  }
  if (bitmap == nullptr) return nullptr;
  HIMAGELIST list = ImageList_Create(kPreviewWidth, kPreviewHeight, PreviewImageListFlags(depth), 1, 0);
  if (list != nullptr && ImageList_Add(list, bitmap, nullptr) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  // ImageList_Add copies the pixels, so the bitmap can go whether or not the list was made.
  DeleteObject(bitmap);
  return list;
}
