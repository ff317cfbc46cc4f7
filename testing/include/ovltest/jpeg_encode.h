// A JPEG datastream made in memory with the codec itself, for the tests and
// benchmarks that need one (as a content tool outside the plug-in would make
// it).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace ovltest {

// How Encode stores the samples.
enum class JpegStorage {
  kCodecDefault,  // the codec's choice for the input space (RGB as YCbCr)
  kInputSpace,    // the input space itself (RGB stays RGB)
};

// Encodes |pixels| (|components| bytes a pixel, rows top to bottom, in
// |space|). |adjust|, when given, changes the codec's parameters after the
// defaults are set (a scan script, arithmetic coding).
template <typename Adjust>
inline std::vector<std::uint8_t> EncodeWith(const std::vector<std::uint8_t>& pixels, int width, int height,
                                            int components, J_COLOR_SPACE space, int quality, JpegStorage storage,
                                            Adjust&& adjust) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  if (storage == JpegStorage::kInputSpace) jpeg_set_colorspace(&cinfo, space);
  jpeg_set_quality(&cinfo, quality, TRUE);
  adjust(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

inline std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& pixels, int width, int height,
                                        int components, J_COLOR_SPACE space, int quality = 95,
                                        JpegStorage storage = JpegStorage::kCodecDefault) {
  return EncodeWith(pixels, width, height, components, space, quality, storage, [](jpeg_compress_struct&) {});
}

}  // namespace ovltest
