// The picture the benchmarks encode and decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchpictures {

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

}  // namespace benchpictures
