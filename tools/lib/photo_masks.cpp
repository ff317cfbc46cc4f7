/*
 * Turns RGBA photographs into one-channel coverage masks, finds the subject's box in each, and
 * crops and rescales the views of a shoot by one shared plan. The mask makers fill a zeroed
 * picture of the photograph's size, MaskBounds reduces a mask to inclusive edges, PlanAlignment
 * merges the edges of all views, and AlignView applies that plan with one view's own feet row. No
 * state is kept between calls, so a photograph and its mask stay in register only when both go
 * through AlignView with the same feet row and plan.
 */
#include "photo_masks.h"

#include <algorithm>
#include <cmath>

namespace {

Picture Blank(const Picture& like) {
  return Picture{like.width, like.height, 1, std::vector<std::uint8_t>(std::size_t(like.width) * like.height, 0)};
}

// With a tolerance of 10, a distance of 10 gives t = 0 and coverage 0, 15 gives t = 0.5 and 128,
// and 20 or more gives 255.
std::uint8_t SoftCoverage(double distance, double tolerance) {
  // Zero tolerance would divide by zero below, so it becomes a hard cut where only an exact colour
  // match is backdrop.
  if (tolerance <= 0) return distance > 0 ? 255 : 0;
  const double t = (distance - tolerance) / tolerance;
  return static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(t, 0.0, 1.0)));
}

double Distance(const std::uint8_t* a, const std::uint8_t* b) {
  const double dr = double(a[0]) - b[0], dg = double(a[1]) - b[1], db = double(a[2]) - b[2];
  return std::sqrt(dr * dr + dg * dg + db * db);
}

// The weights by which source cells [0, size) cover the span [from, from +
// length): one list of (cell, weight) per output cell, weights summing to 1
// where the span lies inside the source.
struct Tap {
  int cell;
  double weight;
};
std::vector<std::vector<Tap>> AreaTaps(double from, double length, int outCells, int size) {
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(outCells));
  const double step = length / outCells;
  for (int o = 0; o < outCells; ++o) {
    const double a = from + o * step, b = a + step;
    // Three source cells spread over two outputs make a step of 1.5: output 0 takes cell 0 with
    // weight 0.667 and half of cell 1 with 0.333.
    for (int cell = int(std::floor(a)); cell < int(std::ceil(b)); ++cell) {
      const double overlap = std::min(b, cell + 1.0) - std::max(a, double(cell));
      if (overlap <= 0) continue;
      // Cells outside the source are dropped without rescaling the remaining weights, so an output
      // that straddles the border fades towards 0.
      if (cell >= 0 && cell < size) taps[std::size_t(o)].push_back({cell, overlap / step});
    }
  }
  return taps;
}

}  // namespace

Picture MaskFromAlpha(const Picture& rgba) {
  Picture mask = Blank(rgba);
  for (std::size_t p = 0; p < mask.pixels.size(); ++p) mask.pixels[p] = rgba.pixels[p * 4 + 3];
  return mask;
}

Picture MaskFromMaskFile(const Picture& rgba) {
  Picture mask = Blank(rgba);
  for (std::size_t p = 0; p < mask.pixels.size(); ++p) {
    const std::uint8_t* px = &rgba.pixels[p * 4];
    const int grey = (px[0] + px[1] + px[2]) / 3;
    // Adding 127 rounds the division to nearest; an opaque pixel keeps its grey level exactly.
    mask.pixels[p] = static_cast<std::uint8_t>((grey * px[3] + 127) / 255);
  }
  return mask;
}

Picture MaskFromKey(const Picture& rgba, const std::uint8_t key[3], double tolerance) {
  Picture mask = Blank(rgba);
  for (std::size_t p = 0; p < mask.pixels.size(); ++p)
    mask.pixels[p] = SoftCoverage(Distance(&rgba.pixels[p * 4], key), tolerance);
  return mask;
}

// The plate is stepped by its own channel count, so it may be RGB or RGBA, but its size is not
// checked here.
Picture MaskFromPlate(const Picture& rgba, const Picture& plate, double tolerance) {
  Picture mask = Blank(rgba);
  for (std::size_t p = 0; p < mask.pixels.size(); ++p)
    mask.pixels[p] = SoftCoverage(Distance(&rgba.pixels[p * 4], &plate.pixels[p * std::size_t(plate.channels)]),
                                  tolerance);
  return mask;
}

SubjectBounds MaskBounds(const Picture& mask) {
  SubjectBounds b;
  // Starting past the far edges lets the first subject pixel set all four bounds through min and
  // max.
  b.left = mask.width;
  b.top = mask.height;
  for (int y = 0; y < mask.height; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.pixels[std::size_t(y) * mask.width + x] >= kMaskSubjectLevel) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  // Without a subject pixel, left and top would still hold the mask's size, so the default empty
  // bounds are restored.
  if (b.right < 0) b = SubjectBounds{};
  return b;
}

Alignment PlanAlignment(const std::vector<SubjectBounds>& views, int imageHeight, int outHeight) {
  Alignment a;
  int left = 0, right = -1;
  bool any = false;
  for (const SubjectBounds& v : views) {
    if (v.empty()) continue;
    left = any ? std::min(left, v.left) : v.left;
    right = any ? std::max(right, v.right) : v.right;
    a.rows = std::max(a.rows, v.bottom - v.top + 1);
    any = true;
  }
  // The plan is still all zeros here, which AlignView answers with a picture of no pixels.
  if (!any) return a;
  a.left = left;
  a.columns = right - left + 1;
  a.outHeight = outHeight > 0 ? outHeight : imageHeight;
  const double scale = double(a.outHeight) / a.rows;
  // 300 columns and 600 rows at an output height of 256 give a width of 128; the minimum of 1
  // keeps a very narrow subject from rounding away.
  a.outWidth = std::max(1, int(std::lround(a.columns * scale)));
  return a;
}

Picture AlignView(const Picture& image, int feet, const Alignment& a) {
  Picture out{a.outWidth, a.outHeight, image.channels,
              std::vector<std::uint8_t>(std::size_t(a.outWidth) * a.outHeight * image.channels, 0)};
  if (a.outWidth < 1 || a.outHeight < 1) return out;
  const auto columns = AreaTaps(a.left, a.columns, a.outWidth, image.width);
  // Feet on row 899 with 600 rows cover rows 300 to 899. For a shorter subject the start can be
  // negative, and the rows above the image then add nothing.
  const auto rows = AreaTaps(feet + 1 - a.rows, a.rows, a.outHeight, image.height);
  const int channels = image.channels;
  std::vector<double> sum(static_cast<std::size_t>(channels));
  for (int oy = 0; oy < a.outHeight; ++oy) {
    for (int ox = 0; ox < a.outWidth; ++ox) {
      std::fill(sum.begin(), sum.end(), 0.0);
      for (const Tap& ty : rows[std::size_t(oy)])
        for (const Tap& tx : columns[std::size_t(ox)]) {
          const std::uint8_t* px = image.at(tx.cell, ty.cell);
          const double w = tx.weight * ty.weight;
          for (int c = 0; c < channels; ++c) sum[std::size_t(c)] += w * px[c];
        }
      std::uint8_t* dst = &out.pixels[(std::size_t(oy) * a.outWidth + ox) * channels];
      for (int c = 0; c < channels; ++c)
        dst[c] = static_cast<std::uint8_t>(std::lround(std::clamp(sum[std::size_t(c)], 0.0, 255.0)));
    }
  }
  return out;
}
