// Walking the markers of a JPEG datastream without decoding it: where it
// ends, what its frame header says and how many scans it has. The content
// tools check datastreams with the strict walk; the codec bridge counts a
// datastream's scans with the walk as the codec reads, before the codec
// decodes any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
// |file|, reading at most |limit| bytes. Anything out of place (a byte that
// is not a marker where one must be, a segment length below 2, a second frame
// header) ends the walk with an error. Leaves the position unspecified.
JpegScan ScanJpegDatastream(std::FILE* file, std::uint64_t limit);

// The same over bytes in memory.
JpegScan ScanJpegBytes(const std::uint8_t* data, std::size_t size);

// The scan headers the codec can meet in the datastream that starts at the
// current position of |file|, counted as the codec reads: bytes that are not
// a marker where one is due are stepped over, a segment is skipped by its
// length (below 2: none), and the datastream ends at its end-of-image marker
// or at the end of the file. Where the codec stops with an error (a second
// start-of-image or frame header) the count stops too. So the codec never
// decodes more scans than this; counting stops once it exceeds |stopAbove|.
// 0 when the datastream does not start with a start-of-image marker. Leaves
// the position unspecified.
int CountJpegScans(std::FILE* file, int stopAbove);
