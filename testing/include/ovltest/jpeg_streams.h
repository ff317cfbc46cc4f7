// Pictures and JPEG datastreams for the reader's tests, and a few byte
// helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ovltest/files.h"
#include "ovltest/jpeg_encode.h"

namespace testjpeg {

using testfiles::Bytes;
using testfiles::ReadBytes;
using testfiles::WriteBytes;

// A smooth picture with a different gradient in every component.
inline Bytes Gradient(int width, int height, int components) {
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
  if (std::fscanf(f, "P6 %d %d %d", &ppm.width, &ppm.height, &maxval) == 3 && maxval == 255 &&
      std::fgetc(f) != EOF) {
    ppm.pixels.resize(static_cast<std::size_t>(ppm.width) * ppm.height * 3);
    ppm.pixels.resize(std::fread(ppm.pixels.data(), 1, ppm.pixels.size(), f));
  }
  std::fclose(f);
  return ppm;
}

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
