// A contact sheet of an OVL file (ovlinfo --sheet): one picture that shows a
// subject at a glance.
//
// Layout, top to bottom: the header texts (content type, name, object name,
// line 3, then image count, height, width, random range, brightness,
// identity words and centre offset); on the left the preview picture and the
// icon mesh drawn from the front (X across, Z up) and from the side (Y
// across, Z up), its visible edges only; to the right every view of the
// colour set in index order, each drawn over a grey checker where its mask
// (the alpha image of the same index) is clear, its index under it. A view
// that cannot be decoded is a red cross.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most views a sheet draws: a file with more is refused.
constexpr int kMaxSheetViews = 4096;

struct ContactSheet {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;   // width * height * 3, top row first
  int viewsDrawn = 0;              // views decoded and drawn
  std::vector<std::string> problems;  // views that could not be drawn, one line each
};

// Draws the sheet of |path|. False, with |error| naming the file, when the
// file cannot be read at all (no header, too many views); undecodable views
// are drawn as crosses and listed in |sheet->problems|.
bool MakeContactSheet(const std::string& path, ContactSheet* sheet, std::string* error);
