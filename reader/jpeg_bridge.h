// The JPEG codec bridge: the one place where the reader plug-in talks to the
// codec. Three operations on one job record; each reads or writes an open
// stdio stream that the caller opened and positioned, and reports its result
// in |failed|. Nothing here opens or closes a file, or shows anything; the
// markers of a datastream of several scans are counted before the codec
// reads its scans, which reads that part of the stream twice (so the stream
// must be able to seek, as a regular file can).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/types.h"

// The message number of the per-row progress notifications.
constexpr UINT kProgressMessage = 1312;

// The job record. Field order is part of the plug-in's layout; integers are
// 32 bits wide.
struct CodecJob {
  // Decode: destination of width * height * components bytes.
  // Encode: source of width * height * 3 bytes (red, green, blue).
  std::uint8_t* pixels;
  std::int32_t width;   // out of ReadJpegHeader; in for EncodeJpeg
  std::int32_t height;  // out of ReadJpegHeader; in for EncodeJpeg
  std::FILE* outputFile;  // encode: open for binary writing
  std::FILE* inputFile;   // read header, decode: positioned at the datastream
  std::int32_t arithmeticCoding;  // encode: must be 0 (see EncodeJpeg)
  std::int32_t cositedSampling;   // encode: co-sited chroma sampling switch
  std::int32_t smoothing;         // encode: 0 (none) to 100
  std::int32_t quality;           // encode: 1 to 100
  HWND progressWindow;            // receives one message per row; null: none
  std::uint32_t progressMessage;  // the message number, kProgressMessage
  std::int32_t failed;            // out: 1 failed, 0 succeeded
  std::int32_t components;        // out of ReadJpegHeader and DecodeJpeg
};

// Limits of what a decoder may take on.
//
// A datastream coded in several scans (every progressive one, and a
// sequential one with a scan per component) is decoded whole into the
// codec's coefficient buffers, about 2 bytes a sample, which the codec
// allocates and fills when decompression starts, before the first row. A
// decoder refuses such a datastream, as one whose header cannot be read,
// when its image is larger than the caller's pixel limit (width x height),
// when its coefficient buffers exceed those of a four-component image of
// that many pixels (8 bytes a pixel, plus kJpegBlockPadding for blocks
// rounded up at the edges), or when it has more than kMaxJpegScans scans
// (real ones have about ten), or when its scans times its pixels exceed
// kMaxJpegScanPixels: every scan costs a pass over the image, and a few
// bytes of scan header may ask for one (256 scans of 8 Mi pixels pass, or 8
// scans at the default pixel limit; an arithmetic-coded pass costs about
// 6 ns a pixel even where the data are missing). The scans are counted from
// the datastream's markers before any is decoded (CountJpegScans in
// jpeg_markers.h), so a refusal costs what reading the header costs.
// The codec's own memory is capped to the same buffers plus
// kJpegWorkingMemory, so that it fails rather than allocate past them.
// A datastream of one scan allocates only a few rows and is not limited here.
constexpr std::uint64_t kDefaultJpegPixelLimit = std::uint64_t{256} << 20;
constexpr int kMaxJpegScans = 256;
constexpr std::uint64_t kMaxJpegScanPixels = std::uint64_t{1} << 31;
constexpr std::uint64_t kJpegBlockPadding = std::uint64_t{64} << 20;
constexpr std::uint64_t kJpegWorkingMemory = std::uint64_t{64} << 20;

// Reads the datastream's header: sets width, height, components and failed.
// The first form takes kDefaultJpegPixelLimit as the pixel limit.
void ReadJpegHeader(CodecJob* job);
void ReadJpegHeader(CodecJob* job, std::uint64_t pixelLimit);

// Decodes the datastream into job->pixels, one scan line at a time: rows top
// to bottom, no padding, pixels interleaved. Sets components and failed.
// job->pixels must hold the width * height * components that ReadJpegHeader
// left in the job; a datastream that would need more fails before the codec
// allocates for it or a row is written (the stream may have changed since
// its header was read). The pixel limit is width x height. A decode that
// succeeds writes all of that buffer: bytes past the rows of a datastream
// that turned out smaller are set to 0, so the buffer need not be cleared
// first. A failed decode leaves the buffer's contents undefined.
//
// The codec's vector colour converters store a row that starts on a 16- or
// 32-byte boundary past the caches; such a row is decoded aside and copied,
// every row that starts off a kStreamedRowAlignment-byte boundary in place,
// so that the pixels are in the cache for whatever reads them next. A buffer
// that starts off the boundary, with rows of a multiple of it, is decoded
// wholly in place.
constexpr std::size_t kStreamedRowAlignment = 16;
void DecodeJpeg(CodecJob* job);

// Encodes width * height RGB pixels into one baseline JFIF datastream.
// Fails (before writing a byte) when arithmeticCoding is not 0.
void EncodeJpeg(CodecJob* job);
