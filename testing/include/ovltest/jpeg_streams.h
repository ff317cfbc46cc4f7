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

namespace ovltest {

using ovltest::Bytes;
using ovltest::ReadBytes;
using ovltest::WriteBytes;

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

// The offset of the first frame header (SOFn marker) of a datastream, 0 when
// it has none before its first scan.
inline std::size_t FrameHeaderAt(const Bytes& s) {
  for (std::size_t i = 2; i + 3 < s.size() && s[i] == 0xFF && s[i + 1] != 0xDA;) {
    const int m = s[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return i;
    i += 2 + static_cast<std::size_t>((s[i + 2] << 8) | s[i + 3]);
  }
  return 0;
}

// |s| with its frame header claiming |width| x |height|; the coded data stay
// those of the real, smaller image.
inline Bytes WithFrameSize(Bytes s, int width, int height) {
  const std::size_t at = FrameHeaderAt(s);
  if (at == 0) return {};
  s[at + 5] = static_cast<std::uint8_t>(height >> 8);
  s[at + 6] = static_cast<std::uint8_t>(height);
  s[at + 7] = static_cast<std::uint8_t>(width >> 8);
  s[at + 8] = static_cast<std::uint8_t>(width);
  return s;
}

// The segments of |s| before its first scan, its first scan's header
// repeated |count| times with no coded data, and the end-of-image marker:
// a small datastream that makes a decoder pass over the whole image
// |count| times. |between| goes in front of every scan header.
inline Bytes WithEmptyScans(const Bytes& s, int count, const Bytes& between = {}) {
  std::size_t i = 2;
  while (i + 3 < s.size() && s[i] == 0xFF && s[i + 1] != 0xDA)
    i += 2 + static_cast<std::size_t>((s[i + 2] << 8) | s[i + 3]);
  if (i + 3 >= s.size()) return {};
  const std::size_t scanHeader = 2 + static_cast<std::size_t>((s[i + 2] << 8) | s[i + 3]);
  Bytes out(s.begin(), s.begin() + static_cast<long>(i));
  for (int k = 0; k < count; ++k) {
    out.insert(out.end(), between.begin(), between.end());
    out.insert(out.end(), s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i + scanHeader));
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A sequential datastream with one scan per component (so several scans
// without being progressive), Huffman- or arithmetic-coded: colour for 3
// components, no particular colour space otherwise.
inline Bytes EncodeScanPerComponent(const Bytes& pixels, int width, int height, int components,
                                    bool arithmetic) {
  std::vector<jpeg_scan_info> scans(static_cast<std::size_t>(components));
  for (int c = 0; c < components; ++c) scans[static_cast<std::size_t>(c)] = {1, {c}, 0, 63, 0, 0};
  return EncodeWith(pixels, width, height, components, components == 3 ? JCS_RGB : JCS_UNKNOWN, 75,
                    JpegStorage::kCodecDefault, [&](jpeg_compress_struct& cinfo) {
                      cinfo.arith_code = arithmetic ? TRUE : FALSE;
                      cinfo.scan_info = scans.data();
                      cinfo.num_scans = components;
                    });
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

}  // namespace ovltest
