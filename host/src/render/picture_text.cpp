/*
 * Draws short labels into an RGB picture with a built-in font of 3 by 5 pixel glyphs, and measures
 * them for layout. Measuring and drawing both pass over UTF-8 continuation bytes, so a character
 * of several bytes takes one cell in either. A character the font lacks leaves its cell blank but
 * still takes up its width.
 */
#include "picture_text.h"

namespace {

// Each glyph is five rows of three bits, left bit high.
struct Glyph {
  char c;
  std::uint8_t rows[5];
};
constexpr Glyph kFont[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}},
    {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 6, 1, 6}},
    {'6', {3, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}}, {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 6}},
    {'-', {0, 0, 7, 0, 0}}, {'_', {0, 0, 0, 0, 7}}, {'.', {0, 0, 0, 0, 2}}, {'#', {5, 7, 5, 7, 5}},
    {'+', {0, 2, 7, 2, 0}}, {'/', {1, 1, 2, 4, 4}}, {':', {0, 2, 0, 2, 0}}, {'(', {1, 2, 2, 2, 1}},
    {')', {4, 2, 2, 2, 4}}, {',', {0, 0, 0, 2, 4}}, {'"', {5, 5, 0, 0, 0}}, {'%', {5, 1, 2, 4, 5}},
    {'=', {0, 7, 0, 7, 0}}, {'\'', {2, 2, 0, 0, 0}}, {'?', {6, 1, 2, 0, 2}}, {' ', {0, 0, 0, 0, 0}},
};
constexpr int kScale = 2;  // each font pixel is 2 x 2 picture pixels

const Glyph* FindGlyph(char c) {
  // The table holds capitals only, so 'g' is looked up as 'G'.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// A UTF-8 continuation byte belongs to the cell its lead byte opened.
bool OpensCell(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

// Null means the font has no such character, while a space gives five zero rows. The rows belong
// to the constant table, so the caller must not free them.
const std::uint8_t* PictureGlyphRows(char c) {
  const Glyph* glyph = FindGlyph(c);
  return glyph != nullptr ? glyph->rows : nullptr;
}

int PictureTextCells(const std::string& text) {
  int cells = 0;
  for (char c : text) cells += OpensCell(c) ? 1 : 0;
  return cells;
}

int PictureTextWidth(const std::string& text) {
  const int cells = PictureTextCells(text);
  // The gap after the last glyph is not counted: a glyph is 3 * 2 = 6 pixels wide, so one cell
  // gives 6 and each further cell adds one advance.
  return cells == 0 ? 0 : cells * kPictureTextAdvance - (kPictureTextAdvance - 3 * kScale);
}

void DrawPictureText(FrameImage& image, int x, int y, const std::string& text, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b) {
  auto put = [&](int px, int py) {
    // Clipping each pixel lets a label hang over any edge of the picture.
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) return;
    std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(py) * image.width + px) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  };
  for (char ch : text) {
    if (!OpensCell(ch)) continue;
    if (x >= image.width) break;
    if (const Glyph* glyph = FindGlyph(ch)) {
      // 4 >> col tests the bits from left to right: a row of 6 sets columns 0 and 1, which fill
      // picture pixels x to x + 3.
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (glyph->rows[row] & (4 >> col))
            for (int dy = 0; dy < kScale; ++dy)
              for (int dx = 0; dx < kScale; ++dx) put(x + col * kScale + dx, y + row * kScale + dy);
    }
    x += kPictureTextAdvance;
  }
}
