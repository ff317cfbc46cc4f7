// The OVL content file: its structures and the readers that the plug-ins and
// the content tools use. This code only reads; the one writer of OVL files is
// the content tools' ovlwriter library.
//
// Layout, all numbers little-endian:
//   offset 0    OvlHeader (88 bytes)
//   offset 88   four text lines, each ended by one line feed
//   elsewhere   IconMeshBlock, PreviewBlock, the colour and the alpha
//               ImageIndexTable and the JPEG datastreams, found only through
//               the 64-bit offsets of the header and the tables.
//
// Every reader that takes a path opens the file, reads and closes it within
// the call; none keeps a file open. Only a regular file opens: a path that
// names a FIFO, a device or a folder counts as a file that cannot be opened,
// and opening it waits on nothing. Readers that take an open FILE* position
// it themselves and leave it open.
//
// Failures are clean: a reader that fails returns false (or the result named),
// never reads past what the file holds, and checks every count read from the
// file against the bytes that remain before it allocates anything. Where a
// reader takes |error|, a failure also sets it (when not null) to one line
// that names what was wrong, for the tools' messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The format version every accepted file carries in its first word.
constexpr std::uint32_t kOvlVersion = 3;
constexpr std::size_t kOvlHeaderSize = 88;
// The text area begins right after the header.
constexpr std::uint64_t kOvlTextOffset = 88;

// Text lines: lines 1, 2 and 4 are read with room for 50 characters including
// the line feed, a line that is stepped over (line 3, and line 1 on the second
// pass) with room for 299. So lines 1, 2 and 4 hold at most 49 characters and
// line 3 at most 298; a longer line is cut and shifts the lines after it.
constexpr int kOvlTextLineRoom = 50;
constexpr int kOvlSkippedLineRoom = 299;
constexpr int kOvlMaxTextLength = kOvlTextLineRoom - 1;        // 49
constexpr int kOvlMaxLine3Length = kOvlSkippedLineRoom - 1;    // 298
// Size of a text field: the line's room plus the terminator.
constexpr std::size_t kOvlTextFieldSize = kOvlTextLineRoom + 1;  // 51

// The picture stored for the content rollup: 124 x 98 pixels of blue, green,
// red, top row first, 372 bytes per row without padding.
constexpr int kPreviewWidth = 124;
constexpr int kPreviewHeight = 98;
constexpr int kPreviewRowBytes = kPreviewWidth * 3;                  // 372
constexpr std::size_t kPreviewBlockSize = kPreviewRowBytes * kPreviewHeight;  // 36456

// Fixed parts of the icon mesh block: pointCount, faceCount, scale; then 24
// bytes per point record (three doubles) and per face record (six words).
constexpr std::uint64_t kIconMeshFixedSize = 16;
constexpr std::uint64_t kIconMeshRecordSize = 24;

// The image shown for a file's own name (not a proxy name): entry 180 of the
// colour set, so a file serving that case has at least 181 table entries.
constexpr int kPlainNameImageIndex = 180;

// Where the header keeps the offsets the readers follow.
constexpr std::uint64_t kMeshOffsetField = 56;
constexpr std::uint64_t kPreviewOffsetField = 64;
constexpr std::uint64_t kColorTableOffsetField = 72;
constexpr std::uint64_t kAlphaTableOffsetField = 80;

// The header at offset 0, field by field; see DecodeOvlHeader for the widths.
struct OvlHeader {
  std::uint32_t version = 0;     // 0: must be 3
  std::uint32_t kind = 0;        // 4: 1 or 3 (read alike)
  std::uint32_t contentId1 = 0;  // 8: first word of the content identity
  std::uint32_t contentId2 = 0;  // 12: second word
  double width = 0;              // 16: subject width, scene units
  double height = 0;             // 24: subject height, never 0
  double randomHeightMin = 0;    // 32
  double randomHeightMax = 0;    // 40
  std::int32_t angleCount = 0;   // 48: images per set over a full turn
  std::int32_t brightness = 0;   // 52: 0 to 100
  std::uint64_t meshOffset = 0;        // 56: IconMeshBlock
  std::uint64_t previewOffset = 0;     // 64: PreviewBlock
  std::uint64_t colorTableOffset = 0;  // 72: colour ImageIndexTable
  std::uint64_t alphaTableOffset = 0;  // 80: alpha ImageIndexTable
};

// The three texts the readers keep (line 3 is read past and dropped). Each is
// terminated; the line's last character, normally its line feed, is removed,
// so a carriage return before the line feed stays part of the text.
struct OvlTextLines {
  char contentType[kOvlTextFieldSize] = {};  // line 1
  char name[kOvlTextFieldSize] = {};         // line 2
  char objectName[kOvlTextFieldSize] = {};   // line 4
};

// One icon vertex, already multiplied by the 32-bit factor 1 / scale.
struct IconPoint {
  float x = 0, y = 0, z = 0;
};

// One icon face: 0-based vertex indexes a, b, c and the visibility of the
// edges a-b, b-c, c-a.
struct IconFace {
  std::uint32_t a = 0, b = 0, c = 0;
  bool edgeVisible[3] = {false, false, false};
};

// The icon mesh as the object plug-in uses it: the IconMeshBlock's points
// (pointCount - 1 of them), its faces, and the first value of its final
// centre record.
struct IconMesh {
  std::vector<IconPoint> points;
  std::vector<IconFace> faces;
  double centerOffset = 0;  // percent of the image width from its middle
  double scale = 0;         // as stored; 0 means the points were not divided
};

enum class ImageSet { kColor, kAlpha };

// Decodes the 88 header bytes at |bytes| (no struct overlay: the same on any
// host).
OvlHeader DecodeOvlHeader(const std::uint8_t* bytes);

// The acceptance test of the catalogue and of the proxy test: version 3 and
// kind 1 or 3.
bool IsAcceptedOvlHeader(std::uint32_t version, std::uint32_t kind);

// Reads the version and kind words of |path| and applies the acceptance test.
// False when the file cannot be opened or is too short to hold both words.
bool IsOvlContentFile(const char* path);

// The same on an open file (positions it; reads from offset 0).
bool IsOvlContentFile(std::FILE* file);

// Reads the whole 88-byte header of |path|. False when the file cannot be
// opened or is shorter than the header. Checks no field's value.
bool ReadOvlHeader(const char* path, OvlHeader* out, std::string* error = nullptr);
bool ReadOvlHeader(std::FILE* file, OvlHeader* out, std::string* error = nullptr);

// The catalogue's read of an open file: the acceptance words and the header
// words from offset 8 to 55 (ids, the four sizes, angleCount, brightness).
// Values the file is too short to hold read as 0; the four offsets are left 0.
// Returns the acceptance test: false for a file too short to hold the version
// and kind words or whose words are not accepted (|out| is then still filled
// as far as the file goes).
bool ReadOvlCatalogHeader(std::FILE* file, OvlHeader* out);

// Reads a text line from the current position of |file| with room for |room|
// characters including its line feed, into |out| (at least room + 1 bytes):
// at most |room| characters are taken, up to and including a line feed, and
// the last character taken is removed. A line missing at the end of the file
// gives an empty text. Returns the number of characters taken from the file.
int ReadOvlTextLine(std::FILE* file, int room, char* out);

// Reads the four text lines at offset 88 by the catalogue's rules: line 1 as
// the content type; then again from offset 88, line 1 stepped over with room
// for 299, line 2 as the name, line 3 stepped over with room for 299, line 4
// as the object name. Lines the file does not hold give empty texts. False
// only when the file cannot be opened or positioned.
bool ReadOvlTextLines(std::FILE* file, OvlTextLines* out);
bool ReadOvlTextLines(const char* path, OvlTextLines* out);

// Opens |path| once and reads the catalogue header and the text lines.
// Returns the acceptance test; false also when the file cannot be opened.
bool ReadOvlCatalogEntry(const char* path, OvlHeader* header, OvlTextLines* lines);

// Reads the IconMeshBlock at the header's meshOffset. Refuses (false, |out|
// empty): a file that cannot be opened or is too short for meshOffset, a
// block that lies past the end of the file, a pointCount below 1 or a negative
// faceCount, counts whose records the rest of the file cannot hold (checked
// before anything is allocated), and a face naming a vertex that does not
// exist. With scale 0 the points are used as stored.
bool ReadIconMeshBlock(const char* path, IconMesh* out, std::string* error = nullptr);

// The outcome of reading the preview picture.
enum class PreviewRead {
  kComplete,  // all 36,456 bytes were read
  kPartial,   // the block is cut short by the end of the file, or its offset
              // lies outside the file: the missing bytes are black (0)
  kNoFile,    // the file cannot be opened: |out| is all black
};

// Reads the PreviewBlock at the header's previewOffset into |out|
// (kPreviewBlockSize bytes, blue-green-red as stored).
PreviewRead ReadPreviewBlock(const char* path, std::uint8_t* out, std::string* error = nullptr);

// The loader's positioning: reads the colour or alpha table offset (header
// offset 72 or 80), reads entry |imageIndex| at table offset + 8 x index (a
// 64-bit sum), and positions |file| at the datastream it names, with 64-bit
// seeks. False, with the file's position unspecified, when |imageIndex| is
// negative, when a read comes up short (the table offset or the entry lies
// past the end of the file), or when the datastream offset is not inside the
// file.
//
// The index is not checked against angleCount: the table's length is stored
// nowhere, and the plain-name image 180 is read also from files whose
// angleCount is smaller. An entry past a table's end reads whatever lies there,
// and the decoder refuses it unless it happens to name a datastream.
bool LocateImage(std::FILE* file, ImageSet set, int imageIndex);

// LocateImage for a file open for reading only whose size in bytes is known
// already (|fileSize|, as its open found it), which spares asking the
// system for it again; a negative size is asked for as LocateImage does.
// The table offset and the entry are read with positioned reads of the
// file's descriptor (one call each instead of a seek and a read; a stream
// without a descriptor is read as LocateImage reads it), and the stream is
// then positioned at the datastream.
bool LocateImage(std::FILE* file, ImageSet set, int imageIndex, std::int64_t fileSize);

// Reads entry |imageIndex| of a set without positioning at the datastream.
// Same refusals as LocateImage, except that the entry's value is not checked
// against the file size.
bool ReadImageTableEntry(std::FILE* file, ImageSet set, int imageIndex, std::uint64_t* offset,
                         std::string* error = nullptr);

// Reads |count| entries of the table at |tableOffset|. Refuses a table that
// the file cannot hold (checked before allocating).
bool ReadImageIndexTable(std::FILE* file, std::uint64_t tableOffset, std::uint32_t count,
                         std::vector<std::uint64_t>* out, std::string* error = nullptr);

// The size of a file open for reading, in bytes, or -1. The position is
// unspecified afterwards: callers seek before they read.
std::int64_t OvlFileSize(std::FILE* file);

// Positions |file| at the absolute 64-bit |offset|. False for offsets the
// platform's seek cannot express.
bool SeekOvlFile(std::FILE* file, std::uint64_t offset);
