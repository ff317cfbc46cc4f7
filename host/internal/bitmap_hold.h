// Images kept alive while a frame is drawn from them.
//
// A bitmap map lets go of its image when it is repointed or reloaded. While
// a BitmapHold exists, an image let go of that way is kept until the last
// hold ends, so that a frame being drawn can read the images it was handed
// without copying them first: what it reads stays what the maps showed when
// the meshes were handed over.
#pragma once

class Bitmap;

class BitmapHold {
 public:
  BitmapHold();
  ~BitmapHold();  // the last hold deletes the images kept meanwhile
  BitmapHold(const BitmapHold&) = delete;
  BitmapHold& operator=(const BitmapHold&) = delete;
};

// Deletes |bitmap| (may be null), or keeps it until the last hold ends.
void RetireBitmap(Bitmap* bitmap);
