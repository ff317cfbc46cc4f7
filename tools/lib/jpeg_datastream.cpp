/*
 * Judges whether a scanned JPEG can be stored as it is, and moves pixels to and from JPEG through
 * the codec bridge. IsOvlDatastreamForm works on scan results alone and touches no file, while the
 * other functions fill a CodecJob and run it on a FILE. The in-memory variants go through a
 * temporary file because the job takes its input and output as FILE pointers. Results come back as
 * bool, with the reason written through an optional string.
 */
#include "jpeg_datastream.h"

#include <sys/types.h>

#include <cstring>
#include <new>

#include "jpeg_bridge.h"
#include "platform/file_io.h"

namespace {

// Largest image the tools decode: the format's limit per side, and a pixel
// count that bounds the one buffer a decode allocates.
constexpr int kMaxSide = 65535;
// Three components at 20000 x 15000 need 900,000,000 bytes and fit; at 20000 x 20000 they need
// 1,200,000,000 and are refused.
constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{1} << 30;
// A datastream of several scans also needs the codec's coefficient buffers,
// up to 8 bytes a pixel: such images are decoded up to the readers' default
// budget.
constexpr std::uint64_t kMaxMultiScanPixels = kDefaultJpegPixelLimit;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// The first failed test decides the text in |why|; a datastream that passes leaves |why|
// untouched.
bool IsOvlDatastreamForm(const JpegScan& scan, std::string* why) {
  const int m = scan.frameMarker;
  if (m >= 0xC9) {
    SetError(why, "arithmetic-coded frame (marker 0x" + std::string(m >= 0xCD ? "CD-CF" : "C9-CB") +
                      "); it must be Huffman-coded");
    return false;
  }
  if (m != 0xC0 && m != 0xC1 && m != 0xC2) {
    SetError(why, "unsupported frame type (lossless or hierarchical)");
    return false;
  }
  if (scan.precision != 8) {
    SetError(why, std::to_string(scan.precision) + "-bit samples; they must be 8-bit");
    return false;
  }
  if (scan.components != 1 && scan.components != 3 && scan.components != 4) {
    SetError(why, std::to_string(scan.components) + " components; 1, 3 or 4 can be loaded");
    return false;
  }
  if (scan.width < 1 || scan.height < 1) {
    SetError(why, "empty image");
    return false;
  }
  if (scan.scans > kMaxJpegScans) {
    SetError(why, std::to_string(scan.scans) + " scans; the readers decode at most " +
                      std::to_string(kMaxJpegScans));
    return false;
  }
  const std::uint64_t pixels = std::uint64_t(scan.width) * std::uint64_t(scan.height);
  // A single-scan baseline or extended image skips both pixel budgets. Progressive frames are held
  // to them even with one scan.
  if ((m == 0xC2 || scan.scans > 1) && pixels > kMaxMultiScanPixels) {
    SetError(why, std::string(m == 0xC2 ? "progressive" : "multi-scan") + " image of " +
                      std::to_string(scan.width) + " x " + std::to_string(scan.height) +
                      "; the readers decode at most " + std::to_string(kMaxMultiScanPixels) +
                      " pixels from a datastream of several scans");
    return false;
  }
  // Each scan counts the full image, so 10 scans of 4000 x 3000 count as 120,000,000 pixels. The
  // earlier limits on scans and pixels keep this product bounded.
  if ((m == 0xC2 || scan.scans > 1) && pixels * static_cast<std::uint64_t>(scan.scans) > kMaxJpegScanPixels) {
    SetError(why, std::to_string(scan.scans) + " scans of " + std::to_string(scan.width) + " x " +
                      std::to_string(scan.height) + "; the readers decode at most " +
                      std::to_string(kMaxJpegScanPixels) + " pixels over all scans");
    return false;
  }
  return true;
}

// |out| is emptied first and filled only after a successful decode, so a failure leaves an empty
// image, not partial pixels.
bool DecodeJpegAt(std::FILE* file, DecodedImage* out, std::string* error) {
  *out = DecodedImage{};
  // Reading the header moves the file, and the datastream need not begin at offset 0, so its start
  // is remembered. A failed ftello gives a negative value, tested before seeking back.
  const off_t start = ftello(file);
  CodecJob job{};
  job.inputFile = file;
  ReadJpegHeader(&job, kMaxMultiScanPixels);
  if (job.failed) {
    SetError(error, "the decoder cannot read its header");
    return false;
  }
  // The product is taken in 64 bits because sides within the limit can still overflow 32 bits:
  // 65535 x 65535 x 4 is about 17 billion.
  if (job.width < 1 || job.height < 1 || job.width > kMaxSide || job.height > kMaxSide ||
      job.components < 1 || job.components > 4 ||
      std::uint64_t(job.width) * std::uint64_t(job.height) * std::uint64_t(job.components) >
          kMaxDecodedBytes) {
    SetError(error, "image of " + std::to_string(job.width) + " x " + std::to_string(job.height) +
                        " x " + std::to_string(job.components) + " is not decoded");
    return false;
  }
  DecodedImage image;
  image.width = job.width;
  image.height = job.height;
  image.components = job.components;
  try {
    image.pixels.resize(std::size_t(job.width) * job.height * job.components);
  } catch (const std::bad_alloc&) {
    SetError(error, "out of memory for the decoded image");
    return false;
  }
  if (start < 0 || fseeko(file, start, SEEK_SET) != 0) {
    SetError(error, "cannot position the file again");
    return false;
  }
  job.pixels = image.pixels.data();
  DecodeJpeg(&job);
  // The buffer was sized from the header's component count, so a decode reporting another count
  // would not match the image's layout.
  if (job.failed || job.components != image.components) {
    SetError(error, "the decoder refuses the datastream");
    return false;
  }
  *out = std::move(image);
  return true;
}

bool DecodeJpegBytes(const std::vector<std::uint8_t>& bytes, DecodedImage* out, std::string* error) {
  const FileHandle temporary(std::tmpfile());
  std::FILE* file = temporary.get();
  if (!file) {
    SetError(error, "cannot create a temporary file");
    return false;
  }
  // DecodeJpegAt starts at the current position, so without the seek it would begin after the last
  // byte written.
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
            std::fflush(file) == 0 && fseeko(file, 0, SEEK_SET) == 0;
  if (!ok) SetError(error, "cannot write a temporary file");
  ok = ok && DecodeJpegAt(file, out, error);
  return ok;
}

// |rgb| must hold width * height * 3 bytes; its length cannot be checked here. |out| is empty
// after any failure.
bool EncodeJpegBytes(const std::uint8_t* rgb, int width, int height, int quality,
                     std::vector<std::uint8_t>* out, std::string* error) {
  out->clear();
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || quality < 1 ||
      quality > 100) {
    SetError(error, "cannot encode " + std::to_string(width) + " x " + std::to_string(height) +
                        " at quality " + std::to_string(quality));
    return false;
  }
  const FileHandle temporary(std::tmpfile());
  std::FILE* file = temporary.get();
  if (!file) {
    SetError(error, "cannot create a temporary file");
    return false;
  }
  CodecJob job{};
  job.pixels = const_cast<std::uint8_t*>(rgb);  // the bridge only reads it when encoding
  job.width = width;
  job.height = height;
  job.outputFile = file;
  job.quality = quality;
  EncodeJpeg(&job);
  bool ok = !job.failed && std::fflush(file) == 0;
  // The temporary file starts empty, so the position after encoding gives the datastream's length.
  // A failure yields -1, which the next test rejects.
  const off_t size = ok ? ftello(file) : -1;
  ok = ok && size > 0 && fseeko(file, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<std::size_t>(size));
    ok = std::fread(out->data(), 1, out->size(), file) == out->size();
  }
  if (!ok) {
    out->clear();
    SetError(error, "the encoder failed");
  }
  return ok;
}
