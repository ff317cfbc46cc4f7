// Inspection and validation of OVL files for ovlinfo: everything the readers
// see in a file, and with |check| every rule a file must meet for all readers
// to accept it, as one problem line each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jpeg_datastream.h"
#include "ovl_format.h"

// One text line as stored (before the readers' rules).
struct RawTextLine {
  std::string text;         // without its line feed, at most 4096 characters
  bool terminated = false;  // ended by a line feed
  bool tooLong = false;     // no line feed within 4096 characters
};

struct TableEntryInfo {
  int index = 0;
  std::uint64_t offset = 0;
  bool inFile = false;  // the entry itself could be read and names a byte of the file
  JpegScan scan;        // the datastream it names (when inFile)
};

struct OvlInspection {
  std::string path;
  bool opened = false;
  std::string openError;  // why the file could not be opened
  std::int64_t fileSize = 0;
  // The file is a JPEG datastream (a frame a render wrote as .ovl through
  // the reader plug-in's writer), not an OVL container; |jpeg| is what its
  // markers say, and nothing else is read.
  bool jpegDatastream = false;
  JpegScan jpeg;
  bool headerRead = false;
  OvlHeader header;
  OvlTextLines texts;           // as the readers take them
  RawTextLine rawLines[4];
  std::uint64_t textEnd = 0;    // first byte after the fourth line feed
  bool meshRead = false;
  IconMesh mesh;
  std::string meshError;
  PreviewRead preview = PreviewRead::kNoFile;
  std::string previewError;
  // The entries listed: angleCount of the alpha set, and of the colour set at
  // least 181 (the plain-name image), as far as the file holds them.
  std::vector<TableEntryInfo> colour, alpha;
  std::vector<std::string> problems;  // filled when checked
};

// The entry counts a valid file provides for a header's angleCount.
std::uint32_t RequiredColourEntries(std::int32_t angleCount);
std::uint32_t RequiredAlphaEntries(std::int32_t angleCount);

// Whether |file| starts with a JPEG datastream's start-of-image marker
// (FF D8 FF), as the frames ovl.bmi writes do. Leaves the position at 0.
bool IsJpegDatastream(std::FILE* file);
// What such a file is, in one line: "a JPEG datastream of W x H pixels, ...,
// not an OVL container: ...".
std::string JpegDatastreamText(const JpegScan& scan);

// Reads everything ovlinfo shows about |path|. A file that is a JPEG
// datastream is only scanned, and told as one (|jpegDatastream|). With |check| the file is also
// validated: version and kind, header values, text limits and carriage
// returns, every block inside the file, no two blocks overlapping, every
// listed table entry a complete datastream of the form the readers decode
// that the codec bridge decodes. Problems of one table beyond the first ten
// are summed up in one line.
OvlInspection InspectOvlFile(const std::string& path, bool check);

// The inspection as JSON (what ovlinfo --json prints per file).
nlohmann::ordered_json InspectionToJson(const OvlInspection& inspection, bool check);

// The inspection as text (what ovlinfo prints per file).
std::string InspectionToText(const OvlInspection& inspection);
