/*
 * Puts off deleting bitmaps while a BitmapHold exists: retired ones gather in one list under a
 * mutex, and the destructor that brings the count to zero deletes them after releasing the lock.
 */
#include "bitmap_hold.h"

#include <mutex>
#include <vector>

#include "bitmap.h"

namespace {

std::mutex gMutex;
int gHolds = 0;
std::vector<Bitmap*> gKept;

}  // namespace

BitmapHold::BitmapHold() {
  std::lock_guard<std::mutex> lock(gMutex);
  ++gHolds;
}

BitmapHold::~BitmapHold() {
  std::vector<Bitmap*> done;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (--gHolds == 0) done.swap(gKept);
  }
  for (Bitmap* b : done) b->DeleteThis();
}

void RetireBitmap(Bitmap* bitmap) {
  if (bitmap == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gHolds > 0) {
      gKept.push_back(bitmap);
      return;
    }
  }
  bitmap->DeleteThis();
}
