// The base behaviour of image I/O plug-ins and the host services they call.
#include <cstring>
#include <new>
#include <vector>

#include "bitmap.h"
#include "bmm_names.h"

BMMRES BitmapIO::ReadImageInfo(BitmapInfo* bi) {
  return ProcessImageIOError(bi, "this image I/O plug-in cannot read images");
}

void BitmapIO::GetImageName(BitmapInfo* bi, char* filename) {
  if (!filename) return;
  filename[0] = '\0';
  if (!bi) return;
  // strncat writes up to kMaxPath - 1 characters and then a terminator, so |filename| must have
  // room for kMaxPath bytes; a longer name is cut.
  std::strncat(filename, bi->Name(), kMaxPath - 1);
}

BitmapStorage* BitmapIO::LoadImage(BitmapInfo* bi, Bitmap* map, BMMRES* status) {
  (void)map;
  const BMMRES res = ProcessImageIOError(bi, "this image I/O plug-in cannot read images");
  if (status) *status = res;
  return nullptr;
}

BMMRES BitmapIO::OpenForOutput(BitmapInfo* bi, Bitmap* map) {
  (void)map;
  return ProcessImageIOError(bi, "this image I/O plug-in cannot write images");
}

BMMRES BitmapIO::WriteFrame(int frame) {
  (void)frame;
  return ProcessImageIOError(&bi, "this image I/O plug-in cannot write images");
}

// Both sides are normalised, so "shot.PNG" matches a plug-in that lists ".png"; a name without an
// extension matches nothing. The loop stops at kMaxExtensions, the same limit RegisterIOClass
// applies.
BOOL BitmapIO::EvalMatch(const char* name) {
  const std::string ext = bmm::ExtensionOf(name);
  if (ext.empty()) return FALSE;
  const int count = ExtensionCount();
  for (int i = 0; i < count && i < bmm::kMaxExtensions; ++i) {
    if (bmm::NormalizeExtension(ExtensionText(i)) == ext) return TRUE;
  }
  return FALSE;
}

// With a text, that text is recorded under BMMRES_ERRORTAKENCARE; a null text is recorded as file
// not found. The object's own |bi| supplies the name when the caller passes no description.
BMMRES BitmapIO::ProcessImageIOError(BitmapInfo* info, const char* text) {
  const BMMRES code = text ? BMMRES_ERRORTAKENCARE : BMMRES_FILENOTFOUND;
  const char* message = text ? text : BMMResultText(BMMRES_FILENOTFOUND);
  const BitmapInfo* named = info ? info : &bi;
  TheManager->RecordError(code, message, named->Name());
  return code;
}

BMMRES BitmapIO::ProcessImageIOError(BitmapInfo* info, int errorCode) {
  // A report is a failure: a code that reads as success (0) or does not fit
  // the 16-bit result would let the request look successful or mean another
  // code, so both become an internal error.
  BMMRES code = BMMRES_INTERNALERROR;
  if (errorCode > 0 && errorCode <= 0xFFFF) code = static_cast<BMMRES>(errorCode);
  const BitmapInfo* named = info ? info : &bi;
  TheManager->RecordError(code, BMMResultText(code), named->Name());
  return code;
}

// Reads the row as 16-bit channels first and narrows it afterwards, so a failure (no bitmap, a
// negative count, no memory, a span GetPixels refuses) answers 0 before |ptr| is written.
int BitmapIO::GetDitheredOutputPixels(int x, int y, int pixels, BMM_Color_32* ptr) {
  if (!map || !ptr || pixels < 0) return 0;
  std::vector<BMM_Color_64> wide;
  try {
    wide.resize(static_cast<std::size_t>(pixels));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!map->GetPixels(x, y, pixels, wide.data())) return 0;
  for (int i = 0; i < pixels; ++i) {
    // Keeps the high byte and drops the rest without rounding: 0x80FF becomes 0x80.
    ptr[i].r = static_cast<BYTE>(wide[i].r >> 8);
    ptr[i].g = static_cast<BYTE>(wide[i].g >> 8);
    ptr[i].b = static_cast<BYTE>(wide[i].b >> 8);
    ptr[i].a = static_cast<BYTE>(wide[i].a >> 8);
  }
  return 1;
}
