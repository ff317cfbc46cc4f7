// JPEG datastreams for the content tools: finding where one ends and what its
// frame header says without decoding it (the marker walk of jpeg_markers.h,
// which the codec bridge shares), and encoding or decoding through the codec
// bridge to and from memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_markers.h"

// Whether a scanned datastream has the form the OVL readers decode: a
// Huffman-coded frame (baseline, extended or progressive) of 8-bit samples
// with 1, 3 or 4 components, at most kMaxJpegScans scans, and, when it is
// progressive or has several scans, at most kDefaultJpegPixelLimit pixels
// and at most kMaxJpegScanPixels pixels over all its scans (the codec
// bridge's limits). Sets |why| when not.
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
