// Photographs and mask files read for packing, through OpenImageIO: JPEG,
// PNG (8 or 16 bits a channel, with or without alpha), TIFF and the other
// formats the platform's OpenImageIO reads. Every image comes out as 8-bit
// RGBA with straight (unassociated) alpha.
#pragma once

#include <cstdint>
#include <string>

#include "content_images.h"

// The largest photograph read: each side at most 65535 pixels (what a JPEG
// datastream holds) and at most this many pixels in all, checked from the
// file's header before anything is allocated.
constexpr std::uint64_t kMaxPhotographPixels = std::uint64_t{1} << 26;

struct Photograph {
  Picture rgba;           // 4 channels
  bool hasAlpha = false;  // the file has an alpha channel (else alpha is 255)
  std::string format;     // OpenImageIO's name of the file's format ("png", "jpeg", ...)
};

// Reads the first image of |path|. Fails with one line naming the file:
// missing, not an image OpenImageIO reads, too large, or damaged.
bool ReadPhotograph(const std::string& path, Photograph* out, std::string* error);

// Reads the first image of the |size| bytes at |data|, an image file held in
// memory (a texture a model file carries), with the same checks and results.
// |name| names it in messages, and its extension is the format tried first.
bool ReadPhotographBytes(const void* data, std::size_t size, const std::string& name, Photograph* out,
                         std::string* error);

// Only the size and channels of |path|, from its header.
bool ReadPhotographSize(const std::string& path, int* width, int* height, std::string* error);
