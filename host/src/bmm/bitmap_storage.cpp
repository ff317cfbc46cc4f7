// Image descriptions, pixel storage and bitmaps.
#include <cstdint>
#include <new>

#include "bitmap.h"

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
    case BMM_TRUE_24:
      return new (std::nothrow) BitmapStorage(manager, static_cast<int>(type));
    default:
      return nullptr;
  }
}

int BitmapStorage::Allocate(const BitmapInfo* info, BitmapManager* manager, int openMode) {
  if (!info) return 0;
  const std::uint64_t count = std::uint64_t{info->Width()} * info->Height();
  if (count > kBmmMaxStoragePixels) return 0;
  wide_.clear();
  wide_.shrink_to_fit();
  rgb_.clear();
  rgb_.shrink_to_fit();
  width_ = height_ = 0;
  try {
    if (type_ == BMM_TRUE_24) {
      rgb_.assign(static_cast<std::size_t>(count) * 3, 0);
    } else {
      wide_.assign(static_cast<std::size_t>(count), BMM_Color_64{});
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  width_ = info->Width();
  height_ = info->Height();
  if (manager) manager_ = manager;
  openMode_ = openMode;
  return 1;
}

BYTE* BitmapStorage::GetStoragePixels(int* type) {
  if (type) *type = type_;
  if (type_ != BMM_TRUE_24 || rgb_.empty()) return nullptr;
  return rgb_.data();
}

namespace {

// Whether the span [x, x + pixels) of row y lies inside a width * height image.
bool SpanInside(int x, int y, int pixels, int width, int height) {
  return x >= 0 && y >= 0 && y < height && pixels >= 0 &&
         std::int64_t{x} + pixels <= width;
}

}  // namespace

int BitmapStorage::PutStorageRow(int x, int y, int pixels, const BMM_Color_64* ptr) {
  if (!SpanInside(x, y, pixels, width_, height_)) return 0;
  if (pixels == 0) return 1;
  if (!ptr) return 0;
  const std::size_t start = static_cast<std::size_t>(y) * width_ + x;
  if (type_ == BMM_TRUE_24) {
    BYTE* out = rgb_.data() + start * 3;
    for (int i = 0; i < pixels; ++i) {
      out[3 * i + 0] = static_cast<BYTE>(ptr[i].r >> 8);
      out[3 * i + 1] = static_cast<BYTE>(ptr[i].g >> 8);
      out[3 * i + 2] = static_cast<BYTE>(ptr[i].b >> 8);
    }
  } else {
    for (int i = 0; i < pixels; ++i) wide_[start + i] = ptr[i];
  }
  return 1;
}

int BitmapStorage::GetStorageRow(int x, int y, int pixels, BMM_Color_64* ptr) const {
  if (!SpanInside(x, y, pixels, width_, height_)) return 0;
  if (pixels == 0) return 1;
  if (!ptr) return 0;
  const std::size_t start = static_cast<std::size_t>(y) * width_ + x;
  if (type_ == BMM_TRUE_24) {
    const BYTE* in = rgb_.data() + start * 3;
    for (int i = 0; i < pixels; ++i) {
      ptr[i].r = static_cast<WORD>(in[3 * i + 0] << 8);
      ptr[i].g = static_cast<WORD>(in[3 * i + 1] << 8);
      ptr[i].b = static_cast<WORD>(in[3 * i + 2] << 8);
      ptr[i].a = 0xFFFF;  // no alpha channel: opaque
    }
  } else {
    for (int i = 0; i < pixels; ++i) ptr[i] = wide_[start + i];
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
