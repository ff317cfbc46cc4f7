// The reader plug-in ovl.bmi, loaded through the host's module loader, asked
// for images as the bitmap manager asks: the information request alone, or
// the load (information, then the image). The input is a few control bytes
// and then the bytes of the OVL file:
//
//   byte 0     bit 0-1: the name asked for: 0 the OVL file's own name,
//                       1 a proxy of the colour set, 2 a proxy of the alpha
//                       set, 3 a proxy whose set character is byte 4 as it is
//              bit 2:   the load request (else the information request alone)
//   bytes 1-3  the proxy name's three index characters (digits or not)
//   byte 4     the proxy name's set character (mode 3)
//   byte 5     how many of bytes 6-7 follow the OVL path in the proxy (0-2):
//              a line feed or other bytes after the path
//   bytes 6-7  those bytes
//   the rest   the OVL file
//
// A proxy file holds the path of the OVL file written here, so the target
// reads only its own files (besides whatever a plain file's first line
// names, as the plug-in does).
#include <cstdlib>
#include <memory>
#include <string>

#include "bitmap.h"
#include "debug.h"
#include "fuzz_support.h"
#include "interface.h"
#include "module_loader.h"
#include "platform/responder.h"

namespace {

constexpr std::size_t kControlBytes = 8;

// Decodes the loader is allowed, in pixels times components, unless the
// environment already names a budget: a small one keeps runs fast, and the
// refusal above it is what the loader does for any budget.
constexpr const char* kFuzzPixelBudget = "16777216";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("OVL_READER_PIXEL_BUDGET", kFuzzPixelBudget, 0);
  // The plug-in keeps its settings beside the target's scratch files; there
  // are none, so every request uses the defaults.
  GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, fuzz::ScratchDir());
  std::string error;
  if (!TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/ovl.bmi", &error)) {
    std::fprintf(stderr, "cannot load ovl.bmi: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  std::uint8_t control[kControlBytes];
  for (std::uint8_t& b : control) b = in.TakeByte();
  const int nameKind = control[0] & 3;
  const bool load = (control[0] & 4) != 0;

  static const std::string contentPath = fuzz::ScratchPath("content.ovl");
  fuzz::WriteScratchFile(contentPath, in.Rest(), in.RestSize());

  std::string name = contentPath;
  if (nameKind != 0) {
    const char setChar = nameKind == 1 ? 'c' : nameKind == 2 ? 'a' : static_cast<char>(control[4]);
    std::string leaf = "proxy";
    leaf += setChar;
    for (int i = 1; i <= 3; ++i) leaf += static_cast<char>(control[i]);
    // Bytes that cannot be part of a file name are taken as '_'.
    for (char& c : leaf) {
      if (c == '/' || c == '\0') c = '_';
    }
    name = fuzz::ScratchPath(leaf + ".ovl");
    std::string target = contentPath;
    const int extra = control[5] % 3;
    for (int i = 0; i < extra; ++i) target += static_cast<char>(control[6 + i]);
    fuzz::WriteScratchFile(name, target.data(), target.size());
  }

  const int descriptors = fuzz::OpenDescriptorCount();
  BitmapInfo info;
  info.SetName(name.c_str());
  BMMRES status = BMMRES_SUCCESS;
  if (load) {
    std::unique_ptr<Bitmap> map(TheManager->Load(&info, &status));
    FUZZ_CHECK((map != nullptr) == (status == BMMRES_SUCCESS), "a load answers an image exactly on success");
    if (map != nullptr) {
      FUZZ_CHECK(map->Width() == info.Width() && map->Height() == info.Height(),
                 "the image has the size the information request gave");
    }
  } else {
    status = TheManager->GetImageInfo(&info);
  }
  if (status != BMMRES_SUCCESS) {
    FUZZ_CHECK(TheManager->LastError().file == name, "a failed request is reported on the name asked for");
  }
  FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a request leaves no file open");

  if (nameKind != 0) std::remove(name.c_str());
  TheManager->ClearLastError();
  ClearResponderLog();
  HostLogClear();
  return 0;
}
