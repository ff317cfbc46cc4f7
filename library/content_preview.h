// The content preview's picture: the OVL file's PreviewBlock (124 x 98
// pixels, blue-green-red, rows top to bottom) converted to the pixel format
// of the screen and put into a one-image list that the content rollup's image
// control shows. The conversions are plain functions so that they are tested
// without a rollup; the rollup side (messages, the 16-bit question, the
// rebuild when a file cannot be opened) lives with the content rollup.
//
// A preview block cut short by the end of the file, or whose offset lies
// outside the file, is shown with the pixels the file holds and black for
// the rest (ReadPreviewBlock zero-fills its buffer); only a file that cannot
// be opened counts as a failed preview.
//
// Host user-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ovl_format.h"
#include "platform/imagelist.h"
#include "platform/types.h"

// The scaling of byte |v| to |levels| levels: v x 0.00390625 x levels in
// double precision, its integer part, plus 1 when the fraction is greater
// than 0.5 (an exact half goes down). 128 on 31 levels is 15, 132 is 16.
int ScalePreviewChannel(std::uint8_t v, int levels);

// One pixel packed into a 16-bit word: 5-6-5 (R x 2048 + G x 32 + B) or, with
// |pack555|, 5-5-5 (R x 1024 + G x 32 + B). White is 0xFFFF and 0x7FFF.
std::uint16_t PackPreviewPixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red, bool pack555);

// The bitmap bytes of the preview block |block| (kPreviewBlockSize bytes) for
// a screen of |depth| bits per pixel, in the platform's bitmap layout:
//   16  one word per pixel, packed as PackPreviewPixel, in the platform's
//       byte order
//   24  the block's bytes unchanged
//   32  the block's three bytes, then 0
// Empty for any other depth (the logo is shown there).
std::vector<std::uint8_t> PreviewBitmapBits(const std::uint8_t* block, int depth, bool pack555);

// The image list colour flag for |depth|: ILC_COLOR16, ILC_COLOR24,
// ILC_COLOR32, or ILC_COLOR (the default) for other depths.
UINT PreviewImageListFlags(int depth);

// A new image list of one 124 x 98 image (room for 1, growth 0) holding the
// preview of |block| for |depth|, or, for a depth without a conversion, the
// logo bitmap |logoId| of |module|. The bitmap it is built from is deleted
// before this returns. Null when the list or the bitmap cannot be made; then
// nothing is left behind. The caller owns the list (ImageList_Destroy).
HIMAGELIST BuildPreviewImageList(const std::uint8_t* block, int depth, bool pack555, HINSTANCE module,
                                 UINT logoId);
