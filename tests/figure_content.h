// Figure content for the tests that create figure objects: OVL files of a
// content type and name with the sizes, brightness and random height range a
// test chooses and a preview of one colour, written with the writer library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ovl_writer.h"
#include "ovltest/jpeg_encode.h"
#include "ovltest/ovl_builder.h"

namespace figuretest {

struct FigureSpec {
  std::string type = "People";
  std::string name = "Anna";
  std::uint32_t id1 = 1, id2 = 2;
  double height = 70;
  int brightness = 40;
  double randomMin = 60, randomMax = 80;
  std::uint8_t blue = 255, green = 255, red = 255;  // every preview pixel
};

inline OvlContent FigureContent(const FigureSpec& s) {
  const std::vector<std::uint8_t> grey(8 * 8 * 3, 128);
  OvlContent c = ovltest::ImageContent({ovltest::Encode(grey, 8, 8, 3, JCS_RGB)}, 4, 181, s.name);
  c.contentType = s.type;
  c.header.contentId1 = s.id1;
  c.header.contentId2 = s.id2;
  c.header.height = s.height;
  c.header.width = s.height / 3;
  c.header.randomHeightMin = s.randomMin;
  c.header.randomHeightMax = s.randomMax;
  c.header.brightness = s.brightness;
  // A three-point icon, one unit high, with one face.
  c.meshPoints = {{0, 0, 0}, {0.5, 0, 0}, {0, 0, 1}};
  c.meshFaces = {{0, 1, 2, {true, true, true}}};
  for (std::size_t i = 0; i < c.preview.size(); i += 3) {
    c.preview[i] = s.blue;
    c.preview[i + 1] = s.green;
    c.preview[i + 2] = s.red;
  }
  return c;
}

// Writes the content to |path|; false (with |error|) when the writer refuses.
inline bool WriteFigureContent(const std::string& path, const FigureSpec& s, std::string* error) {
  return WriteOvlFile(path.c_str(), FigureContent(s), true, nullptr, error);
}

}  // namespace figuretest
