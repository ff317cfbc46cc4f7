/*
 * Lays the frames of a render out as one white RGB picture in memory, which Write hands to the PNG
 * writer. The constructor fixes the whole grid from the frame count, frame size and highest
 * number. Cell shrinks a frame without needing a sheet, and Place copies the result in and draws
 * its number below. Both derive their scale from the frame width through CellScale, so cells fit
 * only when the frames have the size given to the constructor.
 */
#include "contact_sheet.h"

#include <algorithm>

#include "png_codec.h"

namespace {

constexpr int kCellWidth = 200;
constexpr int kGap = 4;
constexpr int kColumns = 6;

// Digits of 5 x 7 dots, one row a byte (bit 4 the left dot).
constexpr std::uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};
constexpr int kDigitW = 5, kDigitH = 7;
constexpr std::uint8_t kInk = 40;

// Rounds up, so that the width divided by the scale never exceeds kCellWidth: 400 gives 2 (a cell
// of 200), 401 gives 3 (a cell of 133).
int CellScale(int width) { return std::max(1, (width + kCellWidth - 1) / kCellWidth); }

// Each digit takes its dots plus one blank dot, all times |scale|: 35 at scale 2 needs 2 * 6 * 2 +
// 2 = 26 pixels.
int LabelWidth(int frameNumber, int scale) {
  const int digits = static_cast<int>(std::to_string(frameNumber).size());
  return digits * (kDigitW + 1) * scale + scale;  // a dot's space in front
}

}  // namespace

ContactSheet::ContactSheet(int frames, int width, int height, int lastFrame) {
  frames = std::max(1, frames);
  columns_ = std::min(frames, kColumns);
  const int rows = (frames + columns_ - 1) / columns_;
  const int scale = CellScale(width);
  cellW_ = std::max(1, width / scale);
  cellH_ = std::max(1, height / scale);
  digitScale_ = cellW_ >= 120 ? 2 : 1;
  // One blank dot above the digits and one below.
  labelH_ = (kDigitH + 2) * digitScale_;
  // A column is as wide as the widest number, however small the frames.
  columnW_ = std::max(cellW_, LabelWidth(std::max(0, lastFrame), digitScale_));
  // A gap precedes each column and row, and one more closes the sheet: 36 frames of 480 x 270 give
  // cells of 160 x 90, labels 18 high and a sheet of 988 x 676.
  sheet_.width = columns_ * (columnW_ + kGap) + kGap;
  sheet_.height = rows * (cellH_ + labelH_ + kGap) + kGap;
  sheet_.rgb.assign(static_cast<std::size_t>(sheet_.width) * sheet_.height * 3, 255);
}

// Averages blocks of scale x scale pixels. The divisions round down, so leftover columns and rows
// at the right and bottom are not sampled: at width 401 the last two are left out.
FrameImage ContactSheet::Cell(const FrameImage& frame) {
  const int scale = CellScale(frame.width);
  FrameImage cell;
  cell.width = std::max(1, frame.width / scale);
  cell.height = std::max(1, frame.height / scale);
  cell.rgb.assign(static_cast<std::size_t>(cell.width) * cell.height * 3, 0);
  for (int y = 0; y < cell.height; ++y) {
    for (int x = 0; x < cell.width; ++x) {
      int sum[3] = {0, 0, 0}, n = 0;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          const int sx = x * scale + dx, sy = y * scale + dy;
          // Matters when a side is shorter than the scale: the cell still has one pixel there,
          // averaged over just the pixels that exist.
          if (sx >= frame.width || sy >= frame.height) continue;
          const std::uint8_t* p = frame.At(sx, sy);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          ++n;
        }
      }
      std::uint8_t* out = &cell.rgb[(static_cast<std::size_t>(y) * cell.width + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(n > 0 ? sum[c] / n : 0);
    }
  }
  return cell;
}

// Fills row by row: with six columns of 160 x 90 cells, index 7 is column 1 of row 1, at x = 168,
// y = 116.
ContactSheet::Box ContactSheet::CellBox(int index) const {
  return {kGap + (index % columns_) * (columnW_ + kGap), kGap + (index / columns_) * (cellH_ + labelH_ + kGap), cellW_,
          cellH_};
}

ContactSheet::Box ContactSheet::LabelBox(int index) const {
  const Box cell = CellBox(index);
  return {cell.x, cell.y + cellH_, columnW_, labelH_};
}

void ContactSheet::Place(int index, int frameNumber, const FrameImage& cell) {
  const Box box = CellBox(index);
  // An index outside the rows of the sheet is ignored, which keeps the writes below inside the
  // buffer.
  if (index < 0 || box.y + cellH_ + labelH_ > sheet_.height) return;
  const int w = std::min(cellW_, cell.width), h = std::min(cellH_, cell.height);
  for (int y = 0; y < h; ++y) {
    std::copy_n(cell.At(0, y), static_cast<std::size_t>(w) * 3,
                &sheet_.rgb[(static_cast<std::size_t>(box.y + y) * sheet_.width + box.x) * 3]);
  }
  const Box label = LabelBox(index);
  // A negative number is drawn as 0, since a minus sign has no glyph and would index outside
  // kDigits.
  const std::string digits = std::to_string(std::max(0, frameNumber));
  const int s = digitScale_;
  for (std::size_t d = 0; d < digits.size(); ++d) {
    const std::uint8_t* glyph = kDigits[digits[d] - '0'];
    for (int gy = 0; gy < kDigitH * s; ++gy) {
      for (int gx = 0; gx < kDigitW * s; ++gx) {
        if (!(glyph[gy / s] & (0x10 >> (gx / s)))) continue;
        const int x = label.x + s + static_cast<int>(d) * (kDigitW + 1) * s + gx;
        const int y = label.y + s + gy;
        // A number wider than its column is cut off here instead of running into the next one.
        if (x >= label.x + label.width) continue;
        std::uint8_t* p = &sheet_.rgb[(static_cast<std::size_t>(y) * sheet_.width + x) * 3];
        p[0] = p[1] = p[2] = kInk;
      }
    }
  }
}

bool ContactSheet::Write(const std::string& path, std::string* error) const {
  return WritePngFile(path.c_str(), sheet_.rgb.data(), static_cast<std::uint32_t>(sheet_.width),
                      static_cast<std::uint32_t>(sheet_.height), 3, error);
}
