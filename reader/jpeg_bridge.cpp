// The JPEG codec bridge over the codec's libjpeg 6b interface.
//
// Every codec object gets the jumping error manager: a fatal codec error
// long-jumps back into the operation that is running, which then destroys the
// codec object and reports the failure in the job. Each setjmp sits in a small
// function that owns no object with a destructor (a long jump would skip it),
// and the codec state lives in a record of the calling function, so nothing
// the clean-up needs is a local modified between setjmp and longjmp.
#include "jpeg_bridge.h"

#include <sys/types.h>

#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstring>

#include <jpeglib.h>

#include "jpeg_markers.h"
#include "platform/window.h"

namespace {

// The codec's standard error manager with its fatal-error routine replaced
// by a jump to |jumpTarget|. The codec reaches this record through
// cinfo->err, which points at |pub|, its first member.
struct JumpErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jumpTarget;
};

// Fatal codec error: print nothing, return to the running operation.
[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JumpErrorManager*>(cinfo->err);
  std::longjmp(manager->jumpTarget, 1);
}

// Sets up |manager| as the standard error manager with the jumping fatal
// routine; warnings and trace messages keep the standard handling.
jpeg_error_mgr* InitJumpErrorManager(JumpErrorManager* manager) {
  jpeg_error_mgr* pub = jpeg_std_error(&manager->pub);
  pub->error_exit = JumpOnError;
  return pub;
}

struct Decoder {
  jpeg_decompress_struct cinfo;
  JumpErrorManager errors;
  jpeg_progress_mgr progress;
  std::uint64_t pixelLimit;  // see ReadJpegHeader
  off_t start;               // where the datastream starts in the input, or -1
};

struct Encoder {
  jpeg_compress_struct cinfo;
  JumpErrorManager errors;
};

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The coefficient buffers a datastream of several scans may have: those of
// a four-component image of |pixelLimit| pixels (64 coefficients of 2 bytes
// per 8 x 8 block of each component), plus the blocks that edges round up.
std::uint64_t WholeImageAllowance(std::uint64_t pixelLimit) {
  constexpr std::uint64_t kBytesPerPixel = 4 * sizeof(JBLOCK) / DCTSIZE2;
  const std::uint64_t bytes = pixelLimit > UINT64_MAX / kBytesPerPixel ? UINT64_MAX : pixelLimit * kBytesPerPixel;
  return SaturatingSum(bytes, kJpegBlockPadding);
}

// The bytes of the whole-image coefficient buffers the codec allocates for
// this datastream when decompression starts: per component, its blocks
// rounded up to whole sampling units in each direction, as the codec
// allocates them. Known once the header is read.
std::uint64_t WholeImageBytes(j_decompress_ptr cinfo) {
  std::uint64_t total = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& component = cinfo->comp_info[c];
    const std::uint64_t h = static_cast<std::uint64_t>(component.h_samp_factor);
    const std::uint64_t v = static_cast<std::uint64_t>(component.v_samp_factor);
    const std::uint64_t across = (component.width_in_blocks + h - 1) / h * h;
    const std::uint64_t down = (component.height_in_blocks + v - 1) / v * v;
    total = SaturatingSum(total, across * down * sizeof(JBLOCK));  // each factor below 2^17
  }
  return total;
}

// Called by the codec while it reads a datastream of several scans: a fatal
// error once the datastream has more scans than the limit. The count of its
// markers before has refused such a datastream already, unless the file
// changed in between.
void LimitScans(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number > kMaxJpegScans) JumpOnError(common);
}

// Creates the decompressor on job->inputFile with the codec's memory capped,
// reads the header and computes the output dimensions. Nothing large is
// allocated yet.
void ReadDecoderHeader(Decoder* decoder, CodecJob* job) {
  j_decompress_ptr cinfo = &decoder->cinfo;
  decoder->start = ftello(job->inputFile);
  jpeg_create_decompress(cinfo);
  const std::uint64_t cap = SaturatingSum(WholeImageAllowance(decoder->pixelLimit), kJpegWorkingMemory);
  cinfo->mem->max_memory_to_use = cap > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(cap);
  jpeg_stdio_src(cinfo, job->inputFile);
  jpeg_read_header(cinfo, TRUE);
  jpeg_calc_output_dimensions(cinfo);
}

// Whether the datastream's scans are within kMaxJpegScans and, passes over
// its image, within kMaxJpegScanPixels; counted from its markers (as the
// codec will find them) before the codec allocates for them or decodes any:
// the input is walked from the datastream's start, then put back where the
// codec left it. An input that cannot be put back fails.
bool WithinScanLimits(const Decoder* decoder, std::FILE* input) {
  const off_t resume = ftello(input);
  if (decoder->start < 0 || resume < 0 || fseeko(input, decoder->start, SEEK_SET) != 0) return false;
  const int scans = CountJpegScans(input, kMaxJpegScans);
  const std::uint64_t pixels = std::uint64_t{decoder->cinfo.image_width} * decoder->cinfo.image_height;
  return fseeko(input, resume, SEEK_SET) == 0 && scans <= kMaxJpegScans &&
         pixels * static_cast<std::uint64_t>(scans) <= kMaxJpegScanPixels;  // below 2^41
}

// Starts decompression with the default parameters. A datastream of several
// scans is first checked against the limits, then decoded whole here, with
// its scans counted. Returns 0 when it is refused.
int StartDecoder(Decoder* decoder, CodecJob* job) {
  j_decompress_ptr cinfo = &decoder->cinfo;
  if (jpeg_has_multiple_scans(cinfo)) {
    const std::uint64_t pixels = std::uint64_t{cinfo->output_width} * cinfo->output_height;
    if (pixels > decoder->pixelLimit || WholeImageBytes(cinfo) > WholeImageAllowance(decoder->pixelLimit) ||
        !WithinScanLimits(decoder, job->inputFile)) {
      return 0;
    }
    decoder->progress.progress_monitor = LimitScans;
    cinfo->progress = &decoder->progress;
  }
  jpeg_start_decompress(cinfo);
  return 1;
}

int RunReadHeader(Decoder* decoder, CodecJob* job) {
  if (setjmp(decoder->errors.jumpTarget)) return 0;
  ReadDecoderHeader(decoder, job);
  if (!StartDecoder(decoder, job)) return 0;
  job->width = static_cast<std::int32_t>(decoder->cinfo.output_width);
  job->height = static_cast<std::int32_t>(decoder->cinfo.output_height);
  job->components = decoder->cinfo.num_components;
  return 1;
}

// The capacity the caller sized job->pixels for: the size and component
// count that ReadJpegHeader left in the job.
std::uint64_t PixelCapacity(const CodecJob* job) {
  if (job->width <= 0 || job->height <= 0 || job->components <= 0) return 0;
  return static_cast<std::uint64_t>(job->width) * static_cast<std::uint64_t>(job->height) *
         static_cast<std::uint64_t>(job->components);
}

constexpr JDIMENSION kRowSkew = 8;

int RunDecode(Decoder* decoder, CodecJob* job) {
  if (setjmp(decoder->errors.jumpTarget)) return 0;
  j_decompress_ptr cinfo = &decoder->cinfo;
  ReadDecoderHeader(decoder, job);
  const std::uint64_t capacity = PixelCapacity(job);
  job->components = cinfo->num_components;
  const JDIMENSION rowSize = cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components);
  // The stream is read a second time after its header was; if it now
  // declares a larger image than the buffer was sized for, refuse it before
  // the codec allocates for it, rather than write past the caller's buffer.
  if (job->pixels == nullptr ||
      static_cast<std::uint64_t>(rowSize) * cinfo->output_height > capacity) {
    return 0;
  }
  if (!StartDecoder(decoder, job)) return 0;
  // A row of the caller's buffer on a boundary the codec streams past the
  // caches goes through a row of the codec's that starts kRowSkew bytes in
  // (the codec's rows are aligned), then is copied; every other row is
  // decoded in place.
  JSAMPARRAY rows = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                rowSize + kRowSkew, 1);
  JSAMPROW row = rows[0] + kRowSkew;
  std::uint8_t* out = job->pixels;
  WPARAM rowsDone = 0;
  while (cinfo->output_scanline < cinfo->output_height) {
    const bool inPlace = reinterpret_cast<std::uintptr_t>(out) % kStreamedRowAlignment != 0;
    JSAMPROW target = inPlace ? out : row;
    jpeg_read_scanlines(cinfo, &target, 1);
    if (!inPlace) std::memcpy(out, row, rowSize);
    out += rowSize;
    if (job->progressWindow != nullptr) {
      ++rowsDone;
      SendMessage(job->progressWindow, job->progressMessage, rowsDone,
                  static_cast<LPARAM>(cinfo->image_height));
    }
  }
  jpeg_finish_decompress(cinfo);
  // The rest of the caller's buffer, when the stream now holds fewer rows,
  // reads as zero.
  const std::uint64_t written = static_cast<std::uint64_t>(out - job->pixels);
  std::memset(out, 0, static_cast<std::size_t>(capacity - written));
  return 1;
}

int RunEncode(Encoder* encoder, CodecJob* job) {
  if (setjmp(encoder->errors.jumpTarget)) return 0;
  if (job->pixels == nullptr) return 0;
  j_compress_ptr cinfo = &encoder->cinfo;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, job->outputFile);
  cinfo->image_width = static_cast<JDIMENSION>(job->width);
  cinfo->image_height = static_cast<JDIMENSION>(job->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  cinfo->arith_code = job->arithmeticCoding != 0 ? TRUE : FALSE;
  cinfo->CCIR601_sampling = job->cositedSampling != 0 ? TRUE : FALSE;
  cinfo->data_precision = 8;
  cinfo->optimize_coding = TRUE;
  cinfo->smoothing_factor = job->smoothing;
  jpeg_set_quality(cinfo, job->quality, TRUE);
  jpeg_default_colorspace(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(job->width) * 3;
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = job->pixels + static_cast<std::size_t>(cinfo->next_scanline) * stride;
    jpeg_write_scanlines(cinfo, &row, 1);
    if (job->progressWindow != nullptr) {
      SendMessage(job->progressWindow, job->progressMessage, cinfo->next_scanline,
                  static_cast<LPARAM>(job->height));
    }
  }
  jpeg_finish_compress(cinfo);
  return 1;
}

// Runs |step| on a decoder of |job|'s input with the jumping error manager,
// and destroys the decoder on every path; a decoder that read only the
// header is destroyed without finishing.
void RunDecoderJob(CodecJob* job, std::uint64_t pixelLimit, int (*step)(Decoder*, CodecJob*)) {
  if (job->inputFile == nullptr) {
    job->failed = 1;
    return;
  }
  Decoder decoder;
  std::memset(&decoder, 0, sizeof decoder);
  decoder.cinfo.err = InitJumpErrorManager(&decoder.errors);
  decoder.pixelLimit = pixelLimit;
  const int ok = step(&decoder, job);
  jpeg_destroy_decompress(&decoder.cinfo);
  job->failed = ok ? 0 : 1;
}

}  // namespace

void ReadJpegHeader(CodecJob* job) { ReadJpegHeader(job, kDefaultJpegPixelLimit); }

void ReadJpegHeader(CodecJob* job, std::uint64_t pixelLimit) { RunDecoderJob(job, pixelLimit, RunReadHeader); }

void DecodeJpeg(CodecJob* job) {
  // The image the caller sized its buffer for is the limit.
  const std::uint64_t pixels =
      job->width > 0 && job->height > 0 ? std::uint64_t(job->width) * std::uint64_t(job->height) : 0;
  RunDecoderJob(job, pixels, RunDecode);
}

void EncodeJpeg(CodecJob* job) {
  // Arithmetic-coded datastreams are not readable by every baseline decoder,
  // and this machine's codec would write them; refuse before any byte is out.
  if (job->arithmeticCoding != 0 || job->outputFile == nullptr) {
    job->failed = 1;
    return;
  }
  Encoder encoder;
  std::memset(&encoder, 0, sizeof encoder);
  encoder.cinfo.err = InitJumpErrorManager(&encoder.errors);
  const int ok = RunEncode(&encoder, job);
  jpeg_destroy_compress(&encoder.cinfo);
  job->failed = ok ? 0 : 1;
}
