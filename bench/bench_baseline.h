// What the benchmarks measure against: the picture they encode and decode,
// and the bare libjpeg decode the plug-in's paths are compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace benchbaseline {

// A |size| x |size| RGB picture with both smooth areas and detail, so that
// the entropy coder has real work: gradients plus a little deterministic
// noise.
inline std::vector<std::uint8_t> GradientsWithNoise(int size) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(size) * size * 3);
  std::uint32_t seed = 12345;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>((seed >> 24) & 15);
      std::uint8_t* px = &p[(static_cast<std::size_t>(y) * size + x) * 3];
      px[0] = static_cast<std::uint8_t>((x / 4 + noise) & 0xFF);
      px[1] = static_cast<std::uint8_t>((y / 4 + noise) & 0xFF);
      px[2] = static_cast<std::uint8_t>(((x ^ y) / 8 + noise) & 0xFF);
    }
  return p;
}

// The bare decoder: reads the datastream at |in|'s position and puts the
// scan lines straight into |out|, which holds the whole image.
inline void BareDecode(std::FILE* in, std::vector<std::uint8_t>& out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace benchbaseline
