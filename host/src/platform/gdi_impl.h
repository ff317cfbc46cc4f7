// The bitmap and image-list records behind HBITMAP and HIMAGELIST.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "platform/imagelist.h"

struct GdiBitmap {
  int width = 0, height = 0, bitsPerPixel = 0;
  std::size_t rowBytes = 0;
  std::vector<BYTE> bits;                // height * rowBytes, top-down
  std::vector<std::uint32_t> palette;    // 0x00RRGGBB
};

struct GdiImageList {
  int width = 0, height = 0;
  UINT flags = 0;
  int grow = 0;
  std::vector<GdiBitmap> images;
};

// An empty (all zero) bitmap record of the given shape.
GdiBitmap MakeBitmapRecord(int width, int height, int bitsPerPixel);

// Raw pixel values (palette index or packed colour) of a record.
std::uint32_t GetRawPixel(const GdiBitmap& b, int x, int y);
void SetRawPixel(GdiBitmap* b, int x, int y, std::uint32_t value);

// A registered copy of a record, as a handle the caller deletes.
HBITMAP NewBitmapHandle(const GdiBitmap& record);
bool IsLiveBitmap(const GdiBitmap* bitmap);
