// Text in the host's own pictures (viewport labels, their scale bar): a
// 3 x 5 pixel font drawn at twice its size, so a line of text is
// kPictureTextHeight pixels tall and every character takes
// kPictureTextAdvance pixels. It has digits, the letters (lower case is drawn
// as upper case) and a few signs; any other character leaves its cell blank.
// A character of several UTF-8 bytes takes one cell.
#pragma once

#include <cstdint>
#include <string>

#include "rasteriser.h"

constexpr int kPictureTextHeight = 10;
constexpr int kPictureTextAdvance = 8;

// The five rows of |c|'s glyph (three bits a row, the left bit high; lower
// case as upper case), or null for a character the font lacks.
const std::uint8_t* PictureGlyphRows(char c);

// The number of character cells |text| takes.
int PictureTextCells(const std::string& text);

// The width in pixels of |text| as DrawPictureText draws it: from the left of
// its first cell to the right of its last glyph column; 0 for no text.
int PictureTextWidth(const std::string& text);

// Draws |text| with its top left at (|x|, |y|) in the colour (r, g, b).
// Pixels outside |image| are left out.
void DrawPictureText(FrameImage& image, int x, int y, const std::string& text, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b);
