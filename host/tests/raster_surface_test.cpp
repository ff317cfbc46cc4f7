// Bilinear sampling of a map's image: texel centres give the texel, points
// between them blend their four neighbours by distance, v = 0 is the bottom
// row, and coordinates beyond the image take its edge (a cut-out never
// shows the opposite side).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "raster_surface.h"

namespace {

using raster::Rgba;
using raster::Texture;

// An awkward 5 x 3 image of made-up values, rows top to bottom.
Texture Image(int w, int h, unsigned seed) {
  std::shared_ptr<std::uint8_t[]> px(new std::uint8_t[static_cast<std::size_t>(w) * h * 4]);
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h * 4; ++i) px[i] = static_cast<std::uint8_t>(rng());
  return Texture(w, h, std::move(px));
}

// The channel |c| of texel (x, y) (row 0 the top), clamped to the image.
double Texel(const Texture& t, int x, int y, int c) {
  x = std::clamp(x, 0, t.width - 1);
  y = std::clamp(y, 0, t.height - 1);
  return t.rgba[(static_cast<std::size_t>(y) * t.width + x) * 4 + c] / 255.0;
}

// Bilinear interpolation worked out independently, in double: image
// position (px, py) with texel centres on half units.
double Reference(const Texture& t, double px, double py, int c) {
  px = std::clamp(px, 0.5, t.width - 0.5);
  py = std::clamp(py, 0.5, t.height - 0.5);
  const double fx = px - 0.5, fy = py - 0.5;
  const int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
  const double ax = fx - x, ay = fy - y;
  return (Texel(t, x, y, c) * (1 - ax) + Texel(t, x + 1, y, c) * ax) * (1 - ay) +
         (Texel(t, x, y + 1, c) * (1 - ax) + Texel(t, x + 1, y + 1, c) * ax) * ay;
}

float Channel(const Rgba& s, int c) { return c == 0 ? s.r : c == 1 ? s.g : c == 2 ? s.b : s.a; }

TEST(RasterSurface, BilinearSamplesMatchAnIndependentInterpolation) {
  const Texture t = Image(5, 3, 7);
  // Texel centres, points between them, the edges and beyond them.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const Rgba s = t.Sample((x + 0.5f) / 5.0f, 1.0f - (y + 0.5f) / 3.0f);
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(Channel(s, c), Texel(t, x, y, c), 1e-5) << x << ", " << y;
    }
  }
  struct Case {
    const char* label;
    float u, v;
    double px, py;  // the image position it stands for
  };
  const Case cases[] = {
      {"between four texels", 0.4f, 0.5f, 2.0f, 1.5f},
      {"the bottom left corner", 0.0f, 0.0f, 0.5f, 2.5f},
      {"the top right corner", 1.0f, 1.0f, 4.5f, 0.5f},
      {"left of the image", -3.0f, 0.5f, 0.0f, 1.5f},
      {"above the image", 0.5f, 7.0f, 2.5f, 0.0f},
      {"beyond two sides", 1.5f, -0.5f, 5.0f, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Rgba s = t.Sample(c.u, c.v);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(Channel(s, ch), Reference(t, c.px, c.py, ch), 1e-5) << ch;
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.1f, 1.1f);
  for (int i = 0; i < 500; ++i) {
    const float u = d(rng), v = d(rng);
    const Rgba s = t.Sample(u, v);
    for (int ch = 0; ch < 4; ++ch)
      ASSERT_NEAR(Channel(s, ch), Reference(t, std::clamp(u, 0.0f, 1.0f) * 5.0, (1.0 - std::clamp(v, 0.0f, 1.0f)) * 3.0, ch), 1e-5)
          << u << ", " << v;
  }
}

}  // namespace
