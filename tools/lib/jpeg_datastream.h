// JPEG datastreams for the content tools: finding where one ends and what its
// frame header says without decoding it, and encoding or decoding through the
// codec bridge to and from memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a walk over a datastream's markers found.
struct JpegScan {
  bool ok = false;          // a complete datastream: SOI ... EOI
  std::uint64_t length = 0; // bytes from SOI to EOI inclusive (when ok)
  int frameMarker = 0;      // 0xC0..0xCF of the frame header, 0 if none
  int precision = 0;        // bits per sample
  int width = 0, height = 0, components = 0;
  int scans = 0;            // start-of-scan segments walked
  std::string error;        // why it is not ok
};

// Walks the markers of the datastream that starts at the current position of
// |file|, reading at most |limit| bytes. Leaves the position unspecified.
JpegScan ScanJpegDatastream(std::FILE* file, std::uint64_t limit);

// The same over bytes in memory.
JpegScan ScanJpegBytes(const std::uint8_t* data, std::size_t size);

// Whether a scanned datastream has the form the OVL readers decode: a
// Huffman-coded frame (baseline, extended or progressive) of 8-bit samples
// with 1, 3 or 4 components, at most kMaxJpegScans scans, and, when it is
// progressive or has several scans, at most kDefaultJpegPixelLimit pixels
// (the codec bridge's limits). Sets |why| when not.
bool IsOvlDatastreamForm(const JpegScan& scan, std::string* why);

// A decoded image: width * height pixels of |components| bytes, top row first.
struct DecodedImage {
  int width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes the datastream at the current position of |file| through the
// bridge, as the loader does: header, back to the same position, decode.
// The header's size and component count are checked before allocating.
bool DecodeJpegAt(std::FILE* file, DecodedImage* out, std::string* error);

// Decodes a datastream held in memory.
bool DecodeJpegBytes(const std::vector<std::uint8_t>& bytes, DecodedImage* out, std::string* error);

// Encodes |width| * |height| RGB pixels through the bridge into |out|.
bool EncodeJpegBytes(const std::uint8_t* rgb, int width, int height, int quality,
                     std::vector<std::uint8_t>* out, std::string* error);
