// A small PNG codec for the whole project: the host's PNG image I/O, the
// content tools and the tests.
//
// Reading turns any PNG file (every colour type, bit depth 1 to 16, interlaced
// or not) into 8-bit RGBA rows: rows from top to bottom, no padding, four
// bytes per pixel (red, green, blue, alpha). Palette and grey images are
// expanded to RGB, a tRNS chunk becomes alpha, images without transparency
// get alpha 255, and 16-bit samples keep their high byte. No gamma or colour
// correction is applied: the samples are the file's own.
//
// Writing stores 8-bit RGBA or RGB rows as one non-interlaced PNG file,
// fast rather than smallest (rows filtered with Up, run-length compression):
// it is on the way of every rendered frame.
//
// Every call reports failure through its return value (false) and, when
// |error| is not null, a message that names the file and what went wrong. No
// exception leaves these calls and nothing is printed. A call that fails
// leaves |out| empty.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Largest width and height a PNG file may declare to be read (the host's image
// description holds 16-bit sizes), and the largest pixel count (width *
// height), which bounds the one allocation a read makes. Both are checked
// from the file's header before anything is allocated.
constexpr std::uint32_t kPngMaxDimension = 65535;
constexpr std::uint64_t kPngMaxPixels = std::uint64_t{1} << 27;  // 512 MiB of RGBA

// What a PNG file's header says, before any transformation.
struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;       // 1, 2, 4, 8 or 16, as stored
  bool hasAlpha = false;  // an alpha channel or a tRNS chunk
  bool isGrey = false;    // grey or grey + alpha colour type
};

// A decoded image: width * height pixels of 8-bit red, green, blue, alpha.
struct PngImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, top row first
};

// Reads only the header of the PNG file at |path| (signature and IHDR).
// Refuses sizes above the limits above, as ReadPngFile would.
bool ReadPngInfo(const char* path, PngInfo* out, std::string* error);

// Reads the whole PNG file at |path| into |out| as 8-bit RGBA rows.
bool ReadPngFile(const char* path, PngImage* out, std::string* error);

// Writes |width| * |height| pixels of |channels| bytes each (4: RGBA, 3: RGB;
// rows top to bottom, no padding) as an 8-bit PNG file at |path|. The image is
// written to a new file beside |path| and renamed over it only when complete,
// so a failed write leaves an existing file at |path| as it was. Width and
// height must be 1 to kPngMaxDimension.
bool WritePngFile(const char* path, const std::uint8_t* pixels, std::uint32_t width,
                  std::uint32_t height, int channels, std::string* error);
