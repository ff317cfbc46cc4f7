/*
 * Keeps bitmaps and device contexts as heap records whose addresses serve as handles, and
 * registers each in a set of live objects that the public calls consult before touching a handle.
 * Creating and loading both shape a zeroed record, copy the pixel block in and register a copy.
 * Pixel access has two layers: the raw functions pack and unpack stored values, and GetBitmapPixel
 * turns those into 0x00RRGGBB through the palette or the display's 16-bit packing.
 */
#include "platform/gdi.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "gdi_impl.h"
#include "platform/display.h"
#include "window_impl.h"

struct DeviceContext {
  HWND window = nullptr;
};

namespace {

// Membership is tested by address alone, so a deleted handle can be looked up without reading
// freed memory.
std::unordered_set<const GdiBitmap*>& LiveBitmaps() {
  static std::unordered_set<const GdiBitmap*> live;
  return live;
}

std::unordered_set<const DeviceContext*>& LiveContexts() {
  static std::unordered_set<const DeviceContext*> live;
  return live;
}

bool ValidDepth(UINT bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

// A channel of n bits widened to 8 bits.
std::uint32_t Widen(std::uint32_t v, int bits) {
  // Adding max / 2 rounds to the nearest value, and full scale stays full: for 5 bits, 16 gives
  // (4080 + 15) / 31 = 132 and 31 gives 255.
  std::uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}

}  // namespace

// The size of bits is always rowBytes * height, which the creating and loading code uses as its
// copy length. Callers must have checked that the dimensions are positive.
GdiBitmap MakeBitmapRecord(int width, int height, int bitsPerPixel) {
  GdiBitmap b;
  b.width = width;
  b.height = height;
  b.bitsPerPixel = bitsPerPixel;
  b.rowBytes = BitmapRowBytes(width, bitsPerPixel);
  b.bits.assign(b.rowBytes * static_cast<std::size_t>(height), 0);
  return b;
}

// Coordinates outside the bitmap read as 0, and SetRawPixel ignores them, so neither touches
// memory beyond the rows.
std::uint32_t GetRawPixel(const GdiBitmap& b, int x, int y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return 0;
  const BYTE* row = b.bits.data() + b.rowBytes * static_cast<std::size_t>(y);
  std::size_t ux = static_cast<std::size_t>(x);
  switch (b.bitsPerPixel) {
    // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 7 - 2 = 5.
    case 1: return (row[ux / 8] >> (7 - ux % 8)) & 1u;
    // Even columns sit in the high half of the byte, odd ones in the low half.
    case 4: return ux % 2 == 0 ? row[ux / 2] >> 4 : row[ux / 2] & 0x0Fu;
    case 8: return row[ux];
    case 16: return static_cast<std::uint32_t>(row[ux * 2]) | (static_cast<std::uint32_t>(row[ux * 2 + 1]) << 8);
    case 24:
    case 32: {
      // Three or four bytes per pixel. Only the first three carry colour: at 32 bits the fourth is
      // not returned here, and SetRawPixel leaves it unchanged.
      std::size_t n = static_cast<std::size_t>(b.bitsPerPixel / 8);
      const BYTE* p = row + ux * n;
      return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
             (static_cast<std::uint32_t>(p[2]) << 16);
    }
    default: return 0;
  }
}

void SetRawPixel(GdiBitmap* b, int x, int y, std::uint32_t v) {
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return;
  BYTE* row = b->bits.data() + b->rowBytes * static_cast<std::size_t>(y);
  std::size_t ux = static_cast<std::size_t>(x);
  switch (b->bitsPerPixel) {
    case 1: {
      BYTE bit = static_cast<BYTE>(0x80u >> (ux % 8));
      row[ux / 8] = static_cast<BYTE>((v & 1u) != 0 ? (row[ux / 8] | bit) : (row[ux / 8] & ~bit));
      break;
    }
    case 4:
      // Two pixels share the byte, so the neighbour's half is masked out and kept.
      row[ux / 2] = ux % 2 == 0 ? static_cast<BYTE>((row[ux / 2] & 0x0Fu) | ((v & 0x0Fu) << 4))
                                : static_cast<BYTE>((row[ux / 2] & 0xF0u) | (v & 0x0Fu));
      break;
    case 8: row[ux] = static_cast<BYTE>(v); break;
    case 16:
      row[ux * 2] = static_cast<BYTE>(v & 0xFF);
      row[ux * 2 + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
      break;
    case 24:
    case 32: {
      std::size_t n = static_cast<std::size_t>(b->bitsPerPixel / 8);
      BYTE* p = row + ux * n;
      p[0] = static_cast<BYTE>(v & 0xFF);
      p[1] = static_cast<BYTE>((v >> 8) & 0xFF);
      p[2] = static_cast<BYTE>((v >> 16) & 0xFF);
      break;
    }
    default: break;
  }
}

// The handle owns its own copy, independent of the record passed in, until DeleteObject frees it.
HBITMAP NewBitmapHandle(const GdiBitmap& record) {
  auto* b = new GdiBitmap(record);
  LiveBitmaps().insert(b);
  return b;
}

bool IsLiveBitmap(const GdiBitmap* bitmap) { return bitmap != nullptr && LiveBitmaps().count(bitmap) != 0; }

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || !ValidDepth(bitsPerPixel) || width < 1 || height < 1 || width > 32767 || height > 32767) {
    return nullptr;
  }
  GdiBitmap b = MakeBitmapRecord(width, height, static_cast<int>(bitsPerPixel));
  // The block has no length of its own: the caller must supply rowBytes * height bytes, with rows
  // laid out as BitmapRowBytes computes them.
  if (bits != nullptr) std::memcpy(b.bits.data(), bits, b.bits.size());
  return NewBitmapHandle(b);
}

HBITMAP LoadBitmap(HINSTANCE module, UINT id) {
  const ResBitmap* r = FindBitmapResource(module, id);
  if (r == nullptr || !ValidDepth(static_cast<UINT>(r->bitsPerPixel)) || r->width < 1 || r->height < 1) return nullptr;
  GdiBitmap b = MakeBitmapRecord(r->width, r->height, r->bitsPerPixel);
  // A table whose pixel block does not match its shape is refused rather
  // than read past its end.
  if (r->size != b.bits.size() || r->bits == nullptr) return nullptr;
  std::memcpy(b.bits.data(), r->bits, b.bits.size());
  if (r->palette != nullptr) b.palette.assign(r->palette, r->palette + r->paletteCount);
  return NewBitmapHandle(b);
}

// Only numeric resource names are supported; a real string gives null.
HBITMAP LoadBitmap(HINSTANCE module, const char* name) {
  if (name == nullptr || !IS_INTRESOURCE(name)) return nullptr;
  return LoadBitmap(module, ResourceNumber(name));
}

BOOL DeleteObject(HBITMAP bitmap) {
  if (!IsLiveBitmap(bitmap)) return FALSE;
  // Unregistered before it is freed, so the set holds no address of a freed bitmap.
  LiveBitmaps().erase(bitmap);
  delete bitmap;
  return TRUE;
}

// Returns the number of bytes written, or 0 for a dead handle or too small a buffer. The pixels
// themselves come from GetBitmapBytes.
int GetObject(HBITMAP bitmap, int size, void* out) {
  if (!IsLiveBitmap(bitmap) || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP info;
  info.bmWidth = bitmap->width;
  info.bmHeight = bitmap->height;
  info.bmWidthBytes = static_cast<LONG>(bitmap->rowBytes);
  info.bmPlanes = 1;
  info.bmBitsPixel = static_cast<WORD>(bitmap->bitsPerPixel);
  std::memcpy(out, &info, sizeof info);
  return static_cast<int>(sizeof info);
}

std::vector<BYTE> GetBitmapBytes(HBITMAP bitmap) {
  return IsLiveBitmap(bitmap) ? bitmap->bits : std::vector<BYTE>{};
}

std::vector<std::uint32_t> GetBitmapPalette(HBITMAP bitmap) {
  return IsLiveBitmap(bitmap) ? bitmap->palette : std::vector<std::uint32_t>{};
}

std::uint32_t GetBitmapPixel(HBITMAP bitmap, int x, int y) {
  if (!IsLiveBitmap(bitmap)) return 0;
  std::uint32_t v = GetRawPixel(*bitmap, x, y);
  switch (bitmap->bitsPerPixel) {
    case 1:
    case 4:
    case 8:
      // An index past the end of the palette, or a bitmap without one, gives 0, which is black.
      return v < bitmap->palette.size() ? bitmap->palette[v] : 0;
    case 16: {
      std::uint32_t r, g, b;
      // The packing is looked up at each call and not stored with the bitmap, so changing the
      // setting changes how existing bitmaps read. A stored 0xF800 is 0x00FF0000 as Rgb565, but
      // 0x00F70000 in the other layout, where red has only 30 of 31.
      if (GetScreen16BitPacking() == Screen16BitPacking::Rgb565) {
        r = Widen((v >> 11) & 31u, 5);
        g = Widen((v >> 5) & 63u, 6);
        b = Widen(v & 31u, 5);
      } else {
        r = Widen((v >> 10) & 31u, 5);
        g = Widen((v >> 5) & 31u, 5);
        b = Widen(v & 31u, 5);
      }
      return (r << 16) | (g << 8) | b;
    }
    default:  // stored blue, green, red: GetRawPixel gave 0x00RRGGBB already
      return v;
  }
}

// Includes handles made by ImageList_GetImageBitmap until they are deleted.
int LiveBitmapCount() { return static_cast<int>(LiveBitmaps().size()); }

// A null window is accepted, but a non-null one must be live. Each call makes a new context that
// stays registered until ReleaseDC.
HDC GetDC(HWND window) {
  if (window != nullptr && !IsLiveWindow(window)) return nullptr;
  auto* dc = new DeviceContext();
  dc->window = window;
  LiveContexts().insert(dc);
  return dc;
}

// The context alone identifies what to free; the window is ignored. A second release returns 0.
int ReleaseDC(HWND /*window*/, HDC dc) {
  if (dc == nullptr || LiveContexts().count(dc) == 0) return 0;
  LiveContexts().erase(dc);
  delete dc;
  return 1;
}

// The depth follows the current display setting. A result of 0 means either a dead context or an
// index not handled here.
int GetDeviceCaps(HDC dc, int index) {
  if (dc == nullptr || LiveContexts().count(dc) == 0) return 0;
  switch (index) {
    case BITSPIXEL: return GetScreenBitsPerPixel();
    case PLANES: return 1;
    case HORZRES: return kScreenWidth;
    case VERTRES: return kScreenHeight;
    default: return 0;
  }
}
