/*
 * Keeps the screen's colour depth and 16-bit channel packing as process-wide settings; an
 * unsupported depth is refused and the old one stays.
 */
#include "platform/display.h"

namespace {
int gBitsPerPixel = 32;
Screen16BitPacking gPacking = Screen16BitPacking::Rgb565;
}  // namespace

int GetScreenBitsPerPixel() { return gBitsPerPixel; }

bool SetScreenBitsPerPixel(int bits) {
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  gBitsPerPixel = bits;
  return true;
}

Screen16BitPacking GetScreen16BitPacking() { return gPacking; }
void SetScreen16BitPacking(Screen16BitPacking packing) { gPacking = packing; }
