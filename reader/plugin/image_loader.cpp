// The loader: answers the bitmap manager's image-information and load
// requests for OVL names and proxy names.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "debug.h"
#include "ovl_image_io.h"
#include "platform/file_io.h"
#include "request_owners.h"

namespace {

using ovl_plugin::AllocateZeroed;
using ovl_plugin::Buffer;
using ovl_plugin::SkewedBuffer;

// The storage type code the information request reports for a component
// count.
int StorageTypeFor(int components) {
  switch (components) {
    case 1: return BMM_GRAY_8;
    case 3: return BMM_TRUE_24;
    case 4: return BMM_TRUE_32;
    default: return BMM_NO_TYPE;
  }
}

// The digits of a proxy name's image index: the three characters in front of
// the four-character extension, read as a decimal number until a character
// that is not a digit.
int ProxyImageIndex(const char* name, std::size_t length) {
  int index = 0;
  if (length < 7) return index;
  for (std::size_t i = length - 7; i < length - 4; ++i) {
    if (name[i] < '0' || name[i] > '9') break;
    index = index * 10 + (name[i] - '0');
  }
  return index;
}

// One 16-bit channel from an 8-bit sample: v in the high byte, 0 in the low
// byte (255 becomes 65280).
constexpr std::uint64_t Wide(std::uint8_t v, int channel) {
  return static_cast<std::uint64_t>(v) << (16 * channel + 8);
}

static_assert(sizeof(BMM_Color_64) == 8, "four 16-bit channels");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "channel words are little-endian");

void StorePixel(BMM_Color_64* out, std::uint64_t p) { std::memcpy(static_cast<void*>(out), &p, sizeof p); }

#ifdef __SSE2__
// Vector forms of the conversion below: a zero byte in front of every sample
// is exactly v * 256 in a little-endian 16-bit channel. Each returns how many
// pixels it converted; the caller finishes the rest. Colour pixels need byte
// shuffles (SSSE3): four pixels are two shuffles of one load. The processor
// is asked once whether it has them; without, the scalar loop does it all.
__attribute__((target("ssse3"))) int ConvertRgbBlocksShuffle(const std::uint8_t* src, int width,
                                                              BMM_Color_64* out) {
  const __m128i lowPair = _mm_setr_epi8(-1, 0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1);
  const __m128i highPair = _mm_setr_epi8(-1, 6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1);
  int x = 0;
  for (; x + 6 <= width; x += 4, src += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(v, lowPair));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 2), _mm_shuffle_epi8(v, highPair));
  }
  return x;
}

// The same with 256-bit vectors (AVX2), eight pixels a step: each of two
// 16-byte loads is copied into both 128-bit halves, and one shuffle makes
// four pixels of it in their order (the first two in the low half, the
// next two in the high one), so no lane-crossing permute is needed.
__attribute__((target("avx2"))) int ConvertRgbBlocksWide(const std::uint8_t* src, int width,
                                                         BMM_Color_64* out) {
  const __m256i four = _mm256_setr_epi8(-1, 0, -1, 1, -1, 2, -1, -1, -1, 3, -1, 4, -1, 5, -1, -1,  //
                                        -1, 6, -1, 7, -1, 8, -1, -1, -1, 9, -1, 10, -1, 11, -1, -1);
  int x = 0;
  // The second load reads 16 bytes for 12, so the last step stops short of
  // the row end.
  for (; x + 10 <= width; x += 8, src += 24) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(first), four));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 4),
                        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(second), four));
  }
  return x;
}

// Grey pixels with 256-bit vectors, eight a step: the step's eight samples
// are copied into every 64-bit quarter, and each of two shuffles spreads
// four of them over four pixels.
__attribute__((target("avx2"))) int ConvertGreyBlocksWide(const std::uint8_t* src, int width,
                                                          BMM_Color_64* out) {
  const __m256i firstFour = _mm256_setr_epi8(-1, 0, -1, 0, -1, 0, -1, -1, -1, 1, -1, 1, -1, 1, -1, -1,  //
                                             -1, 2, -1, 2, -1, 2, -1, -1, -1, 3, -1, 3, -1, 3, -1, -1);
  const __m256i lastFour = _mm256_setr_epi8(-1, 4, -1, 4, -1, 4, -1, -1, -1, 5, -1, 5, -1, 5, -1, -1,  //
                                            -1, 6, -1, 6, -1, 6, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1);
  int x = 0;
  for (; x + 8 <= width; x += 8, src += 8) {
    const __m256i v = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_shuffle_epi8(v, firstFour));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 4), _mm256_shuffle_epi8(v, lastFour));
  }
  return x;
}

const bool kHasShuffle = [] {
  __builtin_cpu_init();  // this may run before the feature check's own start-up
  return __builtin_cpu_supports("ssse3") != 0;
}();
const bool kHasWideShuffle = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

int ConvertRgbBlocks(const std::uint8_t* src, int width, BMM_Color_64* out) {
  if (!kHasShuffle) return 0;
  const int x = kHasWideShuffle ? ConvertRgbBlocksWide(src, width, out) : 0;
  return x + ConvertRgbBlocksShuffle(src + 3 * x, width - x, out + x);
}

int ConvertRgbaBlocks(const std::uint8_t* src, int width, BMM_Color_64* out) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 4 <= width; x += 4, src += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi8(zero, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 2), _mm_unpackhi_epi8(zero, v));
  }
  return x;
}

int ConvertGreyBlocks(const std::uint8_t* src, int width, BMM_Color_64* out) {
  if (kHasWideShuffle) return ConvertGreyBlocksWide(src, width, out);
  const __m128i zero = _mm_setzero_si128();
  const __m128i noAlpha = _mm_set_epi32(0x0000FFFF, -1, 0x0000FFFF, -1);
  int x = 0;
  for (; x + 8 <= width; x += 8, src += 8) {
    const __m128i words = _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
    const __m128i pairs[2] = {_mm_unpacklo_epi16(words, words), _mm_unpackhi_epi16(words, words)};
    for (int half = 0; half < 2; ++half) {
      const __m128i lo = _mm_and_si128(_mm_unpacklo_epi32(pairs[half], pairs[half]), noAlpha);
      const __m128i hi = _mm_and_si128(_mm_unpackhi_epi32(pairs[half], pairs[half]), noAlpha);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * half), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * half + 2), hi);
    }
  }
  return x;
}
#else
int ConvertRgbBlocks(const std::uint8_t*, int, BMM_Color_64*) { return 0; }
int ConvertRgbaBlocks(const std::uint8_t*, int, BMM_Color_64*) { return 0; }
int ConvertGreyBlocks(const std::uint8_t*, int, BMM_Color_64*) { return 0; }
#endif

// Converts one decoded row of |width| pixels into |out| and returns the next
// row's first sample. Red, green, blue from the samples in that order (grey:
// all three from the one sample); alpha from the fourth sample, or 0: grey
// and colour images carry none.
const std::uint8_t* ConvertRow(const std::uint8_t* src, int components, int width,
                               BMM_Color_64* out) {
  int x = 0;
  switch (components) {
    case 3:
      x = ConvertRgbBlocks(src, width, out);
      for (src += 3 * x; x < width; ++x, src += 3) {
        StorePixel(out + x, Wide(src[0], 0) | Wide(src[1], 1) | Wide(src[2], 2));
      }
      break;
    case 4:
      x = ConvertRgbaBlocks(src, width, out);
      for (src += 4 * x; x < width; ++x, src += 4) {
        StorePixel(out + x, Wide(src[0], 0) | Wide(src[1], 1) | Wide(src[2], 2) | Wide(src[3], 3));
      }
      break;
    default:
      x = ConvertGreyBlocks(src, width, out);
      for (src += x; x < width; ++x, ++src) {
        StorePixel(out + x, Wide(src[0], 0) | Wide(src[0], 1) | Wide(src[0], 2));
      }
      break;
  }
  return src;
}

// The flag bit the information request clears.
constexpr DWORD kInfoFlagCleared = 2;

constexpr const char* kLoadingText = "Loading... %s   ...  Frame %d\n";
constexpr const char* kLoadedText = "Loaded... %s   ...  Frame %d\n";

// Makes |file| unbuffered for the request's reads: a few small reads at
// fixed places, then the codec's own 4 KiB blocks. Unbuffered, each is one
// read at its place; a stream buffer would only add reads to align and fill
// it.
std::FILE* Unbuffered(std::FILE* file) {
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Opens an OVL file for the request's reads, with |size| set to its size.
// Only a regular file opens: a FIFO or a device is refused without waiting
// on it.
std::FILE* OpenOvlForReading(const char* path, std::int64_t* size) {
  return Unbuffered(ReadStreamOf(OpenRegularFile(path, size)));
}

}  // namespace

std::uint64_t DecodePixelBudget() {
  const char* text = std::getenv("OVL_READER_PIXEL_BUDGET");
  if (text == nullptr || *text == '\0') return kDefaultPixelBudget;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || text[0] == '-') return kDefaultPixelBudget;
  return value;
}

bool ResolveImageName(const char* name, ResolvedImage* out) {
  *out = ResolvedImage{};
  if (name == nullptr) return false;
  // The name is opened once, as the proxy it may be and as the OVL file it
  // is otherwise. Only a regular file opens: a FIFO or a device is refused
  // without waiting on it.
  std::int64_t size = 0;
  const int named = OpenRegularFile(name, &size);
  if (named < 0) return false;
  // A proxy file's first line is the OVL path. An OVL file read as text
  // gives the one-character line made of its version byte, which names no
  // file; a line feed within the 259 characters stays part of the path.
  // The bytes a line can hold are read straight from the descriptor into
  // the name, and a stream is made only when the name is the OVL file
  // itself; every OVL read positions the stream itself afterwards.
  char candidate[kMaxPath] = {};
  const std::size_t room = sizeof candidate - 1;
  const std::size_t got =
      ReadDescriptor(named, candidate, size < static_cast<std::int64_t>(room) ? static_cast<std::size_t>(size) : room);
  if (char* lineFeed = static_cast<char*>(std::memchr(candidate, '\n', got))) lineFeed[1] = '\0';
  if (candidate[0] != '\0') {
    std::int64_t proxiedSize = -1;
    if (std::FILE* proxied = OpenOvlForReading(candidate, &proxiedSize)) {
      ::close(named);
      const std::size_t length = std::strlen(name);
      out->file = proxied;
      out->fileSize = proxiedSize;
      out->set = length >= 8 && name[length - 8] == 'a' ? ImageSet::kAlpha : ImageSet::kColor;
      out->imageIndex = ProxyImageIndex(name, length);
      return true;
    }
  }
  out->file = Unbuffered(ReadStreamOf(named));
  if (out->file == nullptr) return false;
  out->fileSize = size;
  out->set = ImageSet::kColor;
  out->imageIndex = kPlainNameImageIndex;
  return true;
}

BMMRES OvlImageIO::ReadImageInfo(BitmapInfo* info) {
  try {
    ResolvedImage image;
    if (info == nullptr || !ResolveImageName(info->Name(), &image)) return ProcessImageIOError(info);
    FileHandle file(image.file);
    CodecJob& job = ModuleCodecJob();
    job = CodecJob{};
    job.inputFile = file.get();
    const bool located = LocateImage(file.get(), image.set, image.imageIndex, image.fileSize);
    // A datastream of several scans is decoded whole when its header is
    // read; one that the load's budget would refuse is refused here, before
    // the codec allocates for it.
    if (located) ReadJpegHeader(&job, DecodePixelBudget());
    job.inputFile = nullptr;
    if (!located || job.failed != 0) return ProcessImageIOError(info, kErrorBadHeader);
    info->SetWidth(static_cast<WORD>(job.width));
    info->SetHeight(static_cast<WORD>(job.height));
    info->SetType(StorageTypeFor(job.components));
    info->SetAspect(1.0f);
    info->SetFirstFrame(0);
    info->SetLastFrame(0);
    info->ResetFlags(kInfoFlagCleared);
    return BMMRES_SUCCESS;
  } catch (...) {
    return ProcessImageIOError(info, kErrorMemory);
  }
}

BitmapStorage* OvlImageIO::LoadImage(BitmapInfo* info, Bitmap* map, BMMRES* status) {
  BMMRES scratch = BMMRES_SUCCESS;
  BMMRES& result = status != nullptr ? *status : scratch;
  try {
    return LoadImageUnguarded(info, map, &result);
  } catch (...) {
    // Every resource of the request has an owner, so nothing is left behind.
    result = ProcessImageIOError(info, kErrorMemory);
    return nullptr;
  }
}

BitmapStorage* OvlImageIO::LoadImageUnguarded(BitmapInfo* info, Bitmap* map, BMMRES* result) {
  *result = BMMRES_SUCCESS;
  if (openMode != BMM_NOT_OPEN) {
    *result = ProcessImageIOError(info, kErrorInternal);
    return nullptr;
  }
  if (info == nullptr) {
    *result = ProcessImageIOError(info);
    return nullptr;
  }
  const BMMRES infoResult = ReadImageInfo(info);
  if (infoResult != BMMRES_SUCCESS) {
    *result = infoResult;
    return nullptr;
  }
  CodecJob& job = ModuleCodecJob();
  const int components = job.components;
  if (components != 1 && components != 3 && components != 4) {
    *result = ProcessImageIOError(info, kErrorBadHeader);
    return nullptr;
  }
  const int width = info->Width();
  const int height = info->Height();
  // The size comes from the datastream's header; refuse what the budget
  // does not allow before allocating anything for it.
  const std::uint64_t pixelCount = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixelCount > DecodePixelBudget()) {
    *result = ProcessImageIOError(info, kErrorMemory);
    return nullptr;
  }
  const std::uint64_t samples = pixelCount * static_cast<std::uint64_t>(components);
  // Zero-filled in effect: a decode that succeeds writes every byte, those
  // past a datastream's rows as 0, and one that fails discards the buffer.
  // Off the boundary where the codec would store its rows past the caches,
  // so that they are still there for the conversion below.
  SkewedBuffer pixels(samples, kStreamedRowAlignment, kStreamedRowAlignment / 2);
  if (!pixels) {
    *result = ProcessImageIOError(info, kErrorMemory);
    return nullptr;
  }
  ResolvedImage image;
  if (!ResolveImageName(info->Name(), &image)) {
    *result = ProcessImageIOError(info);
    return nullptr;
  }
  FileHandle file(image.file);
  job.inputFile = file.get();
  job.pixels = pixels.get();
  job.progressWindow = info->GetUpdateWindow();
  job.progressMessage = kProgressMessage;
  const bool located = LocateImage(file.get(), image.set, image.imageIndex, image.fileSize);
  DebugPrint(kLoadingText, info->Name(), image.imageIndex);
  if (located) DecodeJpeg(&job);
  job.inputFile = nullptr;
  job.pixels = nullptr;
  if (!located || job.failed != 0) {
    *result = ProcessImageIOError(info, LoadModuleString(IDS_READ_ERROR));
    return nullptr;
  }

  BitmapManager* manager = map != nullptr ? map->Manager() : TheManager;
  BitmapStorage* raw = BMMCreateStorage(manager, BMM_TRUE_32);
  if (raw == nullptr) {
    *result = ProcessImageIOError(info, kErrorInternal);
    return nullptr;
  }
  struct StorageDeleter {
    void operator()(BitmapStorage* s) const { s->DeleteThis(); }
  };
  std::unique_ptr<BitmapStorage, StorageDeleter> storage(raw);
  auto storageFailure = [&]() -> BitmapStorage* {
    *result = ProcessImageIOError(info, kErrorMemory);
    return nullptr;
  };
  if (storage->Allocate(info, manager, BMM_OPEN_R) == 0) return storageFailure();

  int storageType = BMM_NO_TYPE;
  BYTE* direct = storage->GetStoragePixels(&storageType);
  if (direct != nullptr && storageType == BMM_TRUE_24 && components == 3) {
    std::memcpy(direct, pixels.get(), static_cast<std::size_t>(samples));
  } else {
    // Grey and colour images carry no alpha: it stays 0 in every pixel.
    Buffer<BMM_Color_64> row(
        static_cast<BMM_Color_64*>(AllocateZeroed(std::uint64_t{sizeof(BMM_Color_64)} * width)));
    if (!row) return storageFailure();
    const std::uint8_t* src = pixels.get();
    BMM_Color_64* out = row.get();
    for (int y = 0; y < height; ++y) {
      src = ConvertRow(src, components, width, out);
      if (storage->PutStorageRow(0, y, width, out) != 1) return storageFailure();
    }
  }
  pixels.reset();
  storage->bi.CopyImageInfo(info);
  DebugPrint(kLoadedText, info->Name(), image.imageIndex);
  return storage.release();
}
