// The builder of OVL test content: what a content tool would pack, held as
// the writer library's OvlContent, with no test framework attached so that
// benchmarks use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ovl_writer.h"

namespace ovltest {

// Content of kind 1 in the type "People" named |name| (also its object
// name), 1.8 units high and 0.6 wide, with a one-point icon and no faces.
// |images| are the distinct datastreams; both index tables have |entries|
// entries (181 by default, so that the plain name's image 180 exists), each
// naming image 0, and angleCount is |angleCount|.
inline OvlContent ImageContent(std::vector<std::vector<std::uint8_t>> images, std::uint32_t angleCount = 181,
                               std::size_t entries = 181, std::string name = "Fixture") {
  OvlContent c;
  c.header.kind = 1;
  c.header.width = 0.6;
  c.header.height = 1.8;
  c.header.randomHeightMin = 1.7;
  c.header.randomHeightMax = 1.9;
  c.header.angleCount = angleCount;
  c.contentType = "People";
  c.name = name;
  c.objectName = std::move(name);
  c.meshPoints = {{0, 0, 0}};
  c.images = std::move(images);
  c.colorTable.assign(entries, 0);
  c.alphaTable.assign(entries, 0);
  return c;
}

// Points entry |index| of |set| at image |image| (the table grows when
// needed; new entries name image 0).
inline void SetView(OvlContent& content, ImageSet set, std::size_t index, std::uint32_t image) {
  std::vector<std::uint32_t>& table = set == ImageSet::kColor ? content.colorTable : content.alphaTable;
  if (table.size() <= index) table.resize(index + 1, 0);
  table[index] = image;
}

}  // namespace ovltest
