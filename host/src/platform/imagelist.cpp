/*
 * Holds lists of equally sized images, each stored as a bitmap record inside its list. Pixels are
 * copied on the way in and again on the way out, so the source bitmap may be deleted after adding,
 * and a fetched handle outlives the list. A set of live lists lets calls reject destroyed handles.
 */
#include "platform/imagelist.h"

#include <algorithm>
#include <unordered_set>

#include "gdi_impl.h"

namespace {

std::unordered_set<const GdiImageList*>& LiveLists() {
  static std::unordered_set<const GdiImageList*> live;
  return live;
}

bool IsLive(const GdiImageList* list) { return list != nullptr && LiveLists().count(list) != 0; }

}  // namespace

HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow) {
  if (width < 1 || height < 1 || width > 32767 || height > 32767 || initial < 0 || grow < 0) return nullptr;
  auto* list = new GdiImageList();
  list->width = width;
  list->height = height;
  list->flags = flags;
  list->grow = grow;
  // Reserve only a sane amount: the initial count is a hint.
  list->images.reserve(static_cast<std::size_t>(std::min(initial, 64)));
  LiveLists().insert(list);
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (!IsLive(list)) return FALSE;
  LiveLists().erase(list);
  delete list;
  return TRUE;
}

// Cuts a horizontal strip into images and returns the index of the first one added, or -1. A 50
// pixel wide strip in a 16 pixel wide list gives 3 images, and the last 2 columns are dropped.
int ImageList_Add(HIMAGELIST list, GdiBitmap* image, GdiBitmap* mask) {
  if (!IsLive(list) || !IsLiveBitmap(image) || (mask != nullptr && !IsLiveBitmap(mask))) return -1;
  int count = image->width / list->width;
  if (count < 1) return -1;
  int first = static_cast<int>(list->images.size());
  // A taller strip is cut off at the list's height; a shorter one leaves the remaining rows zero.
  int rows = std::min(image->height, list->height);
  for (int i = 0; i < count; ++i) {
    GdiBitmap copy = MakeBitmapRecord(list->width, list->height, image->bitsPerPixel);
    // The raw values copied below may be palette indices, which mean nothing without the palette.
    copy.palette = image->palette;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < list->width; ++x) SetRawPixel(&copy, x, y, GetRawPixel(*image, i * list->width + x, y));
    }
    list->images.push_back(std::move(copy));
  }
  return first;
}

int ImageList_GetImageCount(HIMAGELIST list) { return IsLive(list) ? static_cast<int>(list->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height) {
  if (!IsLive(list) || width == nullptr || height == nullptr) return FALSE;
  *width = list->width;
  *height = list->height;
  return TRUE;
}

UINT ImageList_GetFlags(HIMAGELIST list) { return IsLive(list) ? list->flags : 0; }

// Each call registers a new bitmap that the caller must free with DeleteObject; drawing into it
// does not change the list.
GdiBitmap* ImageList_GetImageBitmap(HIMAGELIST list, int index) {
  if (!IsLive(list) || index < 0 || index >= static_cast<int>(list->images.size())) return nullptr;
  return NewBitmapHandle(list->images[static_cast<std::size_t>(index)]);
}

int LiveImageListCount() { return static_cast<int>(LiveLists().size()); }
