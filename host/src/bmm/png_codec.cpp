// The PNG codec over libpng. libpng reports fatal errors by a long jump; each
// jump target lives in a small step function below that has no local with a
// destructor, and every libpng object is destroyed on every path by the public
// call that created it.
#include "png_codec.h"

#include "platform/file_io.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/file_replace.h"

namespace {

// One libpng read or write object with the message of its last fatal error.
struct PngCodec {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[256] = {};
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp text) {
  auto* codec = static_cast<PngCodec*>(png_get_error_ptr(png));
  std::snprintf(codec->message, sizeof codec->message, "%s", text ? text : "unknown error");
  png_longjmp(png, 1);
}

// Warnings (a bad ancillary chunk, an unknown profile) do not stop a read;
// they are dropped rather than printed.
void OnPngWarning(png_structp, png_const_charp) {}

void SetError(std::string* error, const char* path, const std::string& what) {
  if (error) *error = std::string(path ? path : "(null)") + ": " + what;
}

// Reads the signature's remainder and the header chunks.
bool ReadHeaderStep(PngCodec* codec, std::FILE* file) {
  if (setjmp(png_jmpbuf(codec->png))) return false;
  png_init_io(codec->png, file);
  png_set_sig_bytes(codec->png, 8);
  png_read_info(codec->png, codec->info);
  return true;
}

// Asks libpng for 8-bit RGBA whatever the file holds.
bool SetRgbaTransformsStep(PngCodec* codec) {
  if (setjmp(png_jmpbuf(codec->png))) return false;
  png_structp png = codec->png;
  png_infop info = codec->info;
  const int colorType = png_get_color_type(png, info);
  png_set_strip_16(png);  // keeps the high byte of each 16-bit sample
  png_set_packing(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha exists
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadRowsStep(PngCodec* codec, png_bytepp rows) {
  if (setjmp(png_jmpbuf(codec->png))) return false;
  png_read_image(codec->png, rows);
  png_read_end(codec->png, nullptr);
  return true;
}

bool WriteStep(PngCodec* codec, std::FILE* file, const std::uint8_t* pixels, std::uint32_t width,
               std::uint32_t height, int channels) {
  if (setjmp(png_jmpbuf(codec->png))) return false;
  png_init_io(codec->png, file);
  png_set_IHDR(codec->png, codec->info, width, height, 8,
               channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Every row is filtered with Up and compressed with zlib's run-length
  // strategy. Up stores each byte as its difference from the byte above,
  // so the flat and smoothly shaded areas of a rendered picture, and every
  // stretch a row shares with the one above, become runs of zeros and small
  // values; run-length coding finds those without the default's search for
  // repeats. On rendered frames the files come out about an eighth larger
  // than with libpng's default choice of filter and level, in about a sixth
  // of the time (bench/png_frames_bench.cpp). One filter for every row also
  // spares libpng trying all five on each.
  png_set_filter(codec->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(codec->png, Z_RLE);
  png_set_compression_level(codec->png, 1);
  png_write_info(codec->png, codec->info);
  const std::size_t rowBytes = std::size_t{width} * static_cast<std::size_t>(channels);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(codec->png, pixels + y * rowBytes);
  png_write_end(codec->png, nullptr);
  return true;
}

// Opens |path| and checks the PNG signature; on success the file is positioned
// after the signature.
std::FILE* OpenPng(const char* path, std::string* error) {
  if (!path) {
    SetError(error, path, "no file name");
    return nullptr;
  }
  // Only a regular file is an image: a FIFO named like one is refused at
  // once instead of waiting for a writer.
  std::FILE* file = OpenRegularFileForReading(path);
  if (!file) {
    SetError(error, path, std::string("cannot open for reading: ") + OpenFailureText(errno));
    return nullptr;
  }
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    SetError(error, path, "not a PNG file (signature does not match)");
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Creates the read objects and reads the header. On failure everything is
// released and the file closed.
bool StartRead(const char* path, std::FILE* file, PngCodec* codec, std::string* error) {
  codec->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, codec, OnPngError, OnPngWarning);
  if (codec->png) codec->info = png_create_info_struct(codec->png);
  if (!codec->png || !codec->info) {
    SetError(error, path, "out of memory for the PNG reader");
  } else if (!ReadHeaderStep(codec, file)) {
    SetError(error, path, std::string("bad PNG header: ") + codec->message);
  } else {
    const std::uint32_t width = png_get_image_width(codec->png, codec->info);
    const std::uint32_t height = png_get_image_height(codec->png, codec->info);
    if (width > kPngMaxDimension || height > kPngMaxDimension ||
        std::uint64_t{width} * height > kPngMaxPixels) {
      SetError(error, path,
               "image of " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels is larger than this reader accepts");
    } else {
      return true;
    }
  }
  png_destroy_read_struct(&codec->png, &codec->info, nullptr);
  std::fclose(file);
  return false;
}

}  // namespace

bool ReadPngInfo(const char* path, PngInfo* out, std::string* error) {
  if (!out) return false;
  *out = PngInfo{};
  std::FILE* file = OpenPng(path, error);
  if (!file) return false;
  PngCodec codec;
  if (!StartRead(path, file, &codec, error)) return false;
  const int colorType = png_get_color_type(codec.png, codec.info);
  out->width = png_get_image_width(codec.png, codec.info);
  out->height = png_get_image_height(codec.png, codec.info);
  out->bitDepth = png_get_bit_depth(codec.png, codec.info);
  out->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
                  png_get_valid(codec.png, codec.info, PNG_INFO_tRNS) != 0;
  out->isGrey = (colorType & PNG_COLOR_MASK_COLOR) == 0;
  png_destroy_read_struct(&codec.png, &codec.info, nullptr);
  std::fclose(file);
  return true;
}

bool ReadPngFile(const char* path, PngImage* out, std::string* error) {
  if (!out) return false;
  *out = PngImage{};
  std::FILE* file = OpenPng(path, error);
  if (!file) return false;
  PngCodec codec;
  if (!StartRead(path, file, &codec, error)) return false;

  PngImage image;
  std::vector<png_bytep> rows;
  bool ok = false;
  if (!SetRgbaTransformsStep(&codec)) {
    SetError(error, path, std::string("cannot decode: ") + codec.message);
  } else {
    image.width = png_get_image_width(codec.png, codec.info);
    image.height = png_get_image_height(codec.png, codec.info);
    const std::size_t rowBytes = std::size_t{image.width} * 4;
    if (png_get_rowbytes(codec.png, codec.info) != rowBytes) {
      SetError(error, path, "unexpected row layout after conversion to RGBA");
    } else {
      try {
        image.rgba.resize(rowBytes * image.height);
        rows.resize(image.height);
        for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.rgba.data() + y * rowBytes;
        ok = true;
      } catch (const std::bad_alloc&) {
        SetError(error, path, "out of memory for the pixels");
      }
      if (ok && !ReadRowsStep(&codec, rows.data())) {
        SetError(error, path, std::string("cannot decode: ") + codec.message);
        ok = false;
      }
    }
  }
  png_destroy_read_struct(&codec.png, &codec.info, nullptr);
  std::fclose(file);
  if (ok) *out = std::move(image);
  return ok;
}

bool WritePngFile(const char* path, const std::uint8_t* pixels, std::uint32_t width,
                  std::uint32_t height, int channels, std::string* error) {
  if (!path) {
    SetError(error, path, "no file name");
    return false;
  }
  if (!pixels || (channels != 3 && channels != 4) || width == 0 || height == 0 ||
      width > kPngMaxDimension || height > kPngMaxDimension) {
    SetError(error, path,
             "cannot write an image of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels with " + std::to_string(channels) + " channels");
    return false;
  }

  // The image goes to a new file beside the target, renamed over it only
  // once the image is complete.
  FileReplacement replacement;
  if (!replacement.Begin(path)) {
    SetError(error, path, std::string("cannot create the file: ") + std::strerror(replacement.errorNumber()));
    return false;
  }
  std::FILE* file = replacement.file();

  PngCodec codec;
  bool ok = false;
  codec.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &codec, OnPngError, OnPngWarning);
  if (codec.png) codec.info = png_create_info_struct(codec.png);
  if (!codec.png || !codec.info) {
    SetError(error, path, "out of memory for the PNG writer");
  } else if (!WriteStep(&codec, file, pixels, width, height, channels)) {
    SetError(error, path, std::string("cannot write: ") + codec.message);
  } else {
    ok = true;
  }
  png_destroy_write_struct(&codec.png, &codec.info);
  if (!ok) return false;  // the replacement abandons the new file
  if (!replacement.Commit()) {
    const std::string reason = std::strerror(replacement.errorNumber());
    if (replacement.failedStage() == FileReplacement::Stage::kReplace) {
      SetError(error, path, "cannot replace the file: " + reason);
    } else {
      SetError(error, path, "cannot write: " + reason);
    }
    return false;
  }
  return true;
}
