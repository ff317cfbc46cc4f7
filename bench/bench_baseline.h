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

// How many bytes more than an image's own a bare decode's buffer takes: the
// image starts at most this far in (see BareDecodeStart).
constexpr std::size_t kBareDecodeSlack = 64;

// Where the bare decoder puts an image's first byte in |out|: 8 bytes past
// a 64-byte boundary. The codec's vector colour converters store a row that
// starts on a 16-byte boundary (32 where they use AVX2) past the caches;
// rows of usual widths all start as the buffer does, and on these machines
// such stores make a decode of the sample views up to half as slow again.
// Where the allocator happens to place the buffer, which changes with what
// the process has freed before, must not decide what the baseline costs; the
// loader's own buffer is kept off those boundaries too.
inline std::uint8_t* BareDecodeStart(std::vector<std::uint8_t>& out) {
  const auto address = reinterpret_cast<std::uintptr_t>(out.data());
  return out.data() + (72 - address % 64) % 64;
}

// The bare decoder: reads the datastream at |in|'s position and puts the
// scan lines straight into |out|, which holds the whole image and
// kBareDecodeSlack bytes more (grown to that when it is smaller), from
// BareDecodeStart on.
inline void BareDecode(std::FILE* in, std::vector<std::uint8_t>& out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, in);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
  const std::size_t bytes = stride * cinfo.output_height + kBareDecodeSlack;
  if (out.size() < bytes) out.resize(bytes);
  std::uint8_t* start = BareDecodeStart(out);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = start + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

}  // namespace benchbaseline
