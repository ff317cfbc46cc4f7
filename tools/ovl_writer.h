// The OVL writer: the one place that lays out OVL content files. Used by the
// content tools and by tests; the plug-ins never link it.
//
// Layout of a written file, in this order with no gaps unless asked for:
// header (88 bytes), the four text lines, the IconMeshBlock, the PreviewBlock,
// the colour and the alpha ImageIndexTable, then each distinct JPEG datastream
// once (table entries that name the same image share its offset). Every offset
// is a 64-bit byte position and no two blocks overlap.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ovl_format.h"

// One icon face as written: vertex indexes into OvlContent::meshPoints and the
// visibility of the edges a-b, b-c, c-a.
struct OvlMeshFace {
  std::uint32_t a = 0, b = 0, c = 0;
  bool edgeVisible[3] = {true, true, true};
};

// Everything an OVL file holds, before layout.
struct OvlContent {
  // Header values. version, kind and the four offsets are written as they
  // stand here only when the fields below ask for it: kind must be 1 or 3 and
  // version is always 3 unless |anyVersionAndKind| is set (for fixtures of
  // refused files). The offsets are set by the layout.
  OvlHeader header;
  bool anyVersionAndKind = false;

  // Text lines 1 to 4. Lines 1, 2 and 4 hold at most 49 characters, line 3 at
  // most 298; no text may hold a carriage return or a line feed.
  std::string contentType, name, line3, objectName;

  // The icon mesh: points as stored (the readers divide them by |meshScale|
  // unless it is 0), the centre record, and faces.
  double meshScale = 0;
  std::vector<std::array<double, 3>> meshPoints;
  std::array<double, 3> centreRecord = {0, 0, 0};  // [0] is centerOffset
  std::vector<OvlMeshFace> meshFaces;

  // 124 x 98 pixels of blue, green, red, top row first.
  std::vector<std::uint8_t> preview = std::vector<std::uint8_t>(kPreviewBlockSize, 0);

  // The JPEG datastreams, written as they are, and the two tables: entry i of
  // a table is the index into |images| of image index i's datastream.
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::uint32_t> colorTable, alphaTable;

  // Where the tables and datastreams begin: 0 puts them right after the
  // preview; a larger value leaves a hole (a sparse region of the file) in
  // front of them, so that tests can place blocks beyond 4 GiB cheaply.
  std::uint64_t tablesStart = 0;
};

// Where the layout put each block.
struct OvlLayout {
  std::uint64_t textEnd = 0;  // first byte after the text area
  std::uint64_t meshOffset = 0, meshSize = 0;
  std::uint64_t previewOffset = 0;
  std::uint64_t colorTableOffset = 0, alphaTableOffset = 0;
  std::vector<std::uint64_t> imageOffsets;  // per entry of OvlContent::images
  std::uint64_t fileSize = 0;
};

// Checks |content| against the rules above; on failure returns false and sets
// |error| to one line naming the field and the value.
bool ValidateOvlContent(const OvlContent& content, std::string* error);

// Computes the layout of |content| (which must be valid).
OvlLayout LayoutOvlContent(const OvlContent& content);

// Validates, lays out and writes |content| to |path|. The file is written
// beside |path| under a new name and renamed over |path| only when complete,
// so a failed write leaves whatever was at |path| as it was. With
// |overwrite| false an existing file at |path| is refused.
bool WriteOvlFile(const char* path, const OvlContent& content, bool overwrite,
                  OvlLayout* layout, std::string* error);
