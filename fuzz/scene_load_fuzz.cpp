// The host's scene loader (scene_io.h) over any bytes as the scene file,
// with the classes the host application offers (its own, and those of the
// modules it has loaded). What loads must save, and what was saved must
// load again: a scene the host accepted and wrote out is never one it then
// refuses.
#include <string>

#include "fuzz_support.h"
#include "interval.h"
#include "module_loader.h"
#include "ref.h"
#include "scene_io.h"

namespace {

ClassDesc* HostClass(SClass_ID superClass, Class_ID classId) {
  return TheModuleLoader().FindClass(superClass, classId);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz::ScratchPath("scene.json");
  static const std::string savedPath = fuzz::ScratchPath("saved.json");
  fuzz::WriteScratchFile(path, data, size);
  const int ticks = GetTicksPerFrame();

  std::string error;
  ReferenceTarget* root = LoadScene(path, HostClass, error);
  if (root == nullptr) {
    FUZZ_CHECK(!error.empty(), "a refused scene says why");
  } else {
    std::string saveError;
    const bool saved = SaveScene(savedPath, root, saveError);
    FUZZ_CHECK(saved, saveError.c_str());
    root->DeleteThis();
    std::string reloadError;
    ReferenceTarget* again = LoadScene(savedPath, HostClass, reloadError);
    FUZZ_CHECK(again != nullptr, reloadError.c_str());
    again->DeleteThis();
    std::remove(savedPath.c_str());
  }
  SetTicksPerFrame(ticks);
  return 0;
}
