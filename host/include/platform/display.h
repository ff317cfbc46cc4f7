// The virtual screen's settings, chosen by the host application: its colour
// depth (what GetDeviceCaps(BITSPIXEL) answers) and how it reads 16-bit
// pixels.
#pragma once

// The colour depth in bits per pixel: 32 unless set.
int GetScreenBitsPerPixel();

// Selects 8, 16, 24 or 32 bits per pixel; false (and no change) otherwise.
bool SetScreenBitsPerPixel(int bits);

// How a 16-bit screen reads a pixel word: 5-6-5 (the default) or 5-5-5.
enum class Screen16BitPacking { Rgb565, Rgb555 };
Screen16BitPacking GetScreen16BitPacking();
void SetScreen16BitPacking(Screen16BitPacking packing);
