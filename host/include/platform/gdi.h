// Bitmaps and device contexts of the headless window system. A bitmap keeps
// its pixels in the platform's layout: top-down rows padded to 16 bits
// (BitmapRowBytes), 16-bit pixels as little-endian words, 24-bit pixels as
// blue, green, red, 32-bit pixels as blue, green, red, unused.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/resources.h"
#include "platform/types.h"
#include "platform/window.h"

struct GdiBitmap;
using HBITMAP = GdiBitmap*;
struct DeviceContext;
using HDC = DeviceContext*;

// What GetObject reports of a bitmap.
struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 0;
  WORD bmBitsPixel = 0;
};

// Creates a width × height bitmap of one plane with |bitsPerPixel| (1, 4, 8,
// 16, 24 or 32) and copies height × BitmapRowBytes bytes from |bits| (null:
// all zero). Null for other depths or plane counts, or sizes outside
// 1..32767.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// Makes a bitmap object from bitmap resource |id| of |module|; null when
// there is none. Palette bitmaps keep their palette.
HBITMAP LoadBitmap(HINSTANCE module, UINT id);
HBITMAP LoadBitmap(HINSTANCE module, const char* name);

// Deletes a bitmap. FALSE for a handle that is not a live bitmap.
BOOL DeleteObject(HBITMAP bitmap);

// Fills |out| (size bytes) with the bitmap's description; returns the bytes
// written, 0 for a bad handle or a short buffer.
int GetObject(HBITMAP bitmap, int size, void* out);

// The bitmap's pixel bytes in the layout above (empty for a bad handle).
std::vector<BYTE> GetBitmapBytes(HBITMAP bitmap);

// The palette (0x00RRGGBB) of a palette bitmap.
std::vector<std::uint32_t> GetBitmapPalette(HBITMAP bitmap);

// The colour of pixel (x, y) as 0x00RRGGBB, as the screen shows it; 16-bit
// pixels are read with the screen's 16-bit packing (platform/display.h).
// 0 outside the bitmap.
std::uint32_t GetBitmapPixel(HBITMAP bitmap, int x, int y);

// Live bitmap objects, for checks that nothing leaks.
int LiveBitmapCount();

// Device contexts of a window (of the screen for null).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// Device capabilities.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;

// BITSPIXEL: the screen's colour depth (platform/display.h); PLANES: 1;
// HORZRES/VERTRES: the screen's size. 0 for a bad context or index.
int GetDeviceCaps(HDC dc, int index);
