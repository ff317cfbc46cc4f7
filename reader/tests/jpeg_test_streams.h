// Small JPEG datastreams for the reader's tests, made with the codec itself
// (as a content tool outside the plug-in would), and a few byte helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace testjpeg {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty result, just as an empty file does.
inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Encodes |pixels| (|components| bytes a pixel, rows top to bottom).
inline Bytes Encode(const Bytes& pixels, int width, int height, int components, J_COLOR_SPACE space,
                    int quality = 95) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager must be in place before jpeg_create_compress, which already reports through
  // it. Its default handler exits the process on a fatal error, so Encode has no failure result.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the codec allocates the output itself and enlarges it as needed; |buffer|
  // and |size| are final only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
  // jpeg_set_quality follows.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast only satisfies the codec's non-const row type. |pixels| must hold width * height *
    // components bytes.
    JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) +
                   static_cast<std::size_t>(cinfo.next_scanline) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The output buffer belongs to the caller, so it outlives the destroyed compressor and is freed
  // here after the copy.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// A smooth picture with a different gradient in every component.
inline Bytes Gradient(int width, int height, int components) {
  // Values wrap at 256. At x = 10, y = 20 the first three components are 70, 60 and 50.
  Bytes p(static_cast<std::size_t>(width) * height * components);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        p[(static_cast<std::size_t>(y) * width + x) * components + c] =
            static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c % 3)) & 0xFF);
  return p;
}

// One flat colour.
inline Bytes Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Bytes p(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < p.size(); i += 3) {
    p[i] = r;
    p[i + 1] = g;
    p[i + 2] = b;
  }
  return p;
}

// A binary PPM (P6, maxval 255).
struct Ppm {
  int width = 0;
  int height = 0;
  Bytes pixels;
};

inline Ppm ReadPpm(const std::string& path) {
  Ppm ppm;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return ppm;
  int maxval = 0;
  // fgetc takes exactly one separator after maxval; a whitespace conversion in the format could
  // also swallow pixel bytes.
  if (std::fscanf(f, "P6 %d %d %d", &ppm.width, &ppm.height, &maxval) == 3 && maxval == 255 &&
      std::fgetc(f) != EOF) {
    ppm.pixels.resize(static_cast<std::size_t>(ppm.width) * ppm.height * 3);
    // Shrinks to the bytes really read, so a truncated file shows as fewer than width * height *
    // 3.
    ppm.pixels.resize(std::fread(ppm.pixels.data(), 1, ppm.pixels.size(), f));
  }
  std::fclose(f);
  return ppm;
}

// In decibels: a difference of 1 in every byte gives about 48.1. Equal inputs give 99 instead of
// infinity, and empty or unequal sizes give 0.
inline double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace testjpeg
