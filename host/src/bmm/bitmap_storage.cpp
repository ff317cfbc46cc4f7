// Image descriptions, pixel storage and bitmaps.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "bitmap.h"
#include "pixel_memory.h"

void BitmapInfo::CopyImageInfo(const BitmapInfo* from) {
  if (!from || from == this) return;
  name_ = from->name_;
  width_ = from->width_;
  height_ = from->height_;
  type_ = from->type_;
  aspect_ = from->aspect_;
  firstFrame_ = from->firstFrame_;
  lastFrame_ = from->lastFrame_;
  flags_ = from->flags_;
}

BitmapStorage* BMMCreateStorage(BitmapManager* manager, UINT type) {
  switch (type) {
    case BMM_GRAY_8:
    case BMM_TRUE_32:
    case BMM_TRUE_64:
    case BMM_TRUE_24:
      return new (std::nothrow) BitmapStorage(manager, static_cast<int>(type));
    default:
      return nullptr;
  }
}

namespace {

// The bytes one pixel takes in a storage of |type|.
std::size_t BytesPerPixel(int type) {
  switch (type) {
    case BMM_TRUE_32: return 4;
    case BMM_TRUE_24: return 3;
    default: return sizeof(BMM_Color_64);  // BMM_GRAY_8, BMM_TRUE_64
  }
}

// Whether the span [x, x + pixels) of row y lies inside a width * height image.
bool SpanInside(int x, int y, int pixels, int width, int height) {
  return x >= 0 && y >= 0 && y < height && pixels >= 0 &&
         std::int64_t{x} + pixels <= width;
}

BYTE High(WORD v) { return static_cast<BYTE>(v >> 8); }
WORD Widen(BYTE v) { return static_cast<WORD>(v << 8); }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "channel words are little-endian");

#ifdef __SSE2__
// Whether the processor has 256-bit integer vectors, asked once.
const bool kHasWideVectors = [] {
  __builtin_cpu_init();  // this may run before the feature check's own start-up
  return __builtin_cpu_supports("avx2") != 0;
}();

// Eight pixels a step with 256-bit vectors; returns how many pixels it did.
__attribute__((target("avx2"))) int PackHighBytesWide(const BMM_Color_64* in, int pixels, BYTE* out) {
  int i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i lo = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 4)), 8);
    // The pack works within each 128-bit half; the permute puts the four
    // 8-byte groups back in pixel order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), packed);
  }
  return i;
}

__attribute__((target("avx2"))) int UnpackHighBytesWide(const BYTE* in, int pixels, BMM_Color_64* out) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= pixels; i += 8) {
    // Pixels 0-3 and 4-7 in the two halves (unpacking works within halves).
    const __m256i v = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i)), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_unpacklo_epi8(zero, v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4), _mm256_unpackhi_epi8(zero, v));
  }
  return i;
}
#endif

// 32-bit pixels from 16-bit ones: the high byte of every channel, in the
// channels' order.
void PackHighBytes(const BMM_Color_64* in, int pixels, BYTE* out) {
  int i = 0;
#ifdef __SSE2__
  if (kHasWideVectors) i = PackHighBytesWide(in, pixels, out);
  // Two pixels are eight channel words; shifting each right by 8 and packing
  // two such vectors gives four 32-bit pixels.
  for (; i + 4 <= pixels; i += 4) {
    const __m128i lo = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), 8);
    const __m128i hi = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 2)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < pixels; ++i) {
    out[4 * i + 0] = High(in[i].r);
    out[4 * i + 1] = High(in[i].g);
    out[4 * i + 2] = High(in[i].b);
    out[4 * i + 3] = High(in[i].a);
  }
}

// 16-bit pixels from 32-bit ones: every byte v becomes v * 256.
void UnpackHighBytes(const BYTE* in, int pixels, BMM_Color_64* out) {
  int i = 0;
#ifdef __SSE2__
  if (kHasWideVectors) i = UnpackHighBytesWide(in, pixels, out);
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(zero, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), _mm_unpackhi_epi8(zero, v));
  }
#endif
  for (; i < pixels; ++i) {
    out[i] = BMM_Color_64{Widen(in[4 * i + 0]), Widen(in[4 * i + 1]), Widen(in[4 * i + 2]),
                          Widen(in[4 * i + 3])};
  }
}

// A buffer of |bytes| bytes, not cleared, into |out|; false (|out| left
// alone) when memory runs out.
bool NewPixels(std::size_t bytes, std::shared_ptr<BYTE[]>& out) {
  BYTE* p = ThePixelMemory().Get(bytes);
  if (p == nullptr) return false;
  try {
    out = std::shared_ptr<BYTE[]>(p, [bytes](BYTE* q) { ThePixelMemory().Put(q, bytes); });
  } catch (const std::bad_alloc&) {
    // The deleter has been called on the buffer: the shared count could
    // not be made.
    return false;
  }
  return true;
}

}  // namespace

int BitmapStorage::Allocate(const BitmapInfo* info, BitmapManager* manager, int openMode) {
  if (!info) return 0;
  const std::uint64_t count = std::uint64_t{info->Width()} * info->Height();
  if (count > kBmmMaxStoragePixels) return 0;
  pixels_.reset();
  width_ = height_ = readyRows_ = 0;
  if (count > 0) {
    // Not cleared here: rows read as zero until they are stored or cleared
    // (ClearRowsUpTo), so a loader's whole-row stores are the only writes.
    if (!NewPixels(static_cast<std::size_t>(count) * BytesPerPixel(type_), pixels_)) return 0;
  }
  width_ = info->Width();
  height_ = info->Height();
  if (manager) manager_ = manager;
  openMode_ = openMode;
  return 1;
}

bool BitmapStorage::OwnPixels() {
  if (!pixels_ || pixels_.use_count() == 1) return true;
  std::shared_ptr<BYTE[]> own;
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * BytesPerPixel(type_);
  if (!NewPixels(rowBytes * static_cast<std::size_t>(height_), own)) return false;
  // Rows from readyRows_ down were never written and need no copy.
  std::memcpy(own.get(), pixels_.get(), rowBytes * static_cast<std::size_t>(readyRows_));
  pixels_ = std::move(own);
  return true;
}

std::shared_ptr<const BYTE[]> BitmapStorage::SharePixels32() {
  if (type_ != BMM_TRUE_32 || !pixels_ || !OwnPixels()) return nullptr;
  // Every row is made to read as it reads through GetStorageRow8 before any
  // reader sees it; the bytes do not change after this.
  ClearRowsUpTo(height_);
  return pixels_;
}

void BitmapStorage::ClearRowsUpTo(int rows) {
  if (rows <= readyRows_) return;
  const std::size_t rowBytes = static_cast<std::size_t>(width_) * BytesPerPixel(type_);
  std::memset(pixels_.get() + rowBytes * static_cast<std::size_t>(readyRows_), 0,
              rowBytes * static_cast<std::size_t>(rows - readyRows_));
  readyRows_ = rows;
}

BYTE* BitmapStorage::GetStoragePixels(int* type) {
  if (type) *type = type_;
  if (type_ != BMM_TRUE_24 || !pixels_ || !OwnPixels()) return nullptr;
  // The caller may read any pixel through the pointer from now on.
  ClearRowsUpTo(height_);
  return pixels_.get();
}

int BitmapStorage::PutStorageRow(int x, int y, int pixels, const BMM_Color_64* ptr) {
  if (!SpanInside(x, y, pixels, width_, height_)) return 0;
  if (pixels == 0) return 1;
  if (!ptr || !OwnPixels()) return 0;
  if (y >= readyRows_) {
    // Rows above this one read as zero and must go on doing so; this row
    // needs clearing only where the span leaves some of it unwritten.
    const bool wholeRow = x == 0 && pixels == width_;
    ClearRowsUpTo(wholeRow ? y : y + 1);
    readyRows_ = y + 1;
  }
  const std::size_t start = static_cast<std::size_t>(y) * width_ + x;
  BYTE* out = pixels_.get() + start * BytesPerPixel(type_);
  switch (type_) {
    case BMM_TRUE_32:
      PackHighBytes(ptr, pixels, out);
      break;
    case BMM_TRUE_24:
      for (int i = 0; i < pixels; ++i) {
        out[3 * i + 0] = High(ptr[i].r);
        out[3 * i + 1] = High(ptr[i].g);
        out[3 * i + 2] = High(ptr[i].b);
      }
      break;
    default:
      std::memcpy(out, ptr, sizeof(BMM_Color_64) * static_cast<std::size_t>(pixels));
      break;
  }
  return 1;
}

int BitmapStorage::GetStorageRow(int x, int y, int pixels, BMM_Color_64* ptr) const {
  if (!SpanInside(x, y, pixels, width_, height_)) return 0;
  if (pixels == 0) return 1;
  if (!ptr) return 0;
  if (y >= readyRows_) {
    // Never stored: zero pixels, which a 24-bit storage reads as opaque.
    const BMM_Color_64 zero{0, 0, 0, static_cast<WORD>(type_ == BMM_TRUE_24 ? 0xFFFF : 0)};
    std::fill(ptr, ptr + pixels, zero);
    return 1;
  }
  const std::size_t start = static_cast<std::size_t>(y) * width_ + x;
  const BYTE* in = pixels_.get() + start * BytesPerPixel(type_);
  switch (type_) {
    case BMM_TRUE_32:
      UnpackHighBytes(in, pixels, ptr);
      break;
    case BMM_TRUE_24:
      for (int i = 0; i < pixels; ++i) {
        ptr[i] = BMM_Color_64{Widen(in[3 * i + 0]), Widen(in[3 * i + 1]), Widen(in[3 * i + 2]),
                              0xFFFF};  // no alpha channel: opaque
      }
      break;
    default:
      std::memcpy(ptr, in, sizeof(BMM_Color_64) * static_cast<std::size_t>(pixels));
      break;
  }
  return 1;
}

int BitmapStorage::GetStorageRow8(int x, int y, int pixels, BYTE* rgba) const {
  if (!SpanInside(x, y, pixels, width_, height_)) return 0;
  if (pixels == 0) return 1;
  if (!rgba) return 0;
  if (type_ == BMM_TRUE_32 && y < readyRows_) {
    std::memcpy(rgba, pixels_.get() + (static_cast<std::size_t>(y) * width_ + x) * 4, 4 * static_cast<std::size_t>(pixels));
    return 1;
  }
  BMM_Color_64 row[256];
  for (int done = 0; done < pixels;) {
    const int n = std::min(pixels - done, 256);
    GetStorageRow(x + done, y, n, row);
    for (int i = 0; i < n; ++i) {
      BYTE* out = rgba + 4 * static_cast<std::size_t>(done + i);
      out[0] = High(row[i].r);
      out[1] = High(row[i].g);
      out[2] = High(row[i].b);
      out[3] = High(row[i].a);
    }
    done += n;
  }
  return 1;
}


Bitmap::Bitmap(BitmapManager* manager) : manager_(manager) {}

Bitmap::~Bitmap() {
  if (storage_) storage_->DeleteThis();
}

void Bitmap::SetStorage(BitmapStorage* storage) {
  if (storage == storage_) return;
  if (storage_) storage_->DeleteThis();
  storage_ = storage;
}

int Bitmap::Width() const { return storage_ ? storage_->Width() : 0; }
int Bitmap::Height() const { return storage_ ? storage_->Height() : 0; }

int Bitmap::GetPixels(int x, int y, int pixels, BMM_Color_64* ptr) const {
  return storage_ ? storage_->GetStorageRow(x, y, pixels, ptr) : 0;
}

int Bitmap::PutPixels(int x, int y, int pixels, const BMM_Color_64* ptr) {
  return storage_ ? storage_->PutStorageRow(x, y, pixels, ptr) : 0;
}
