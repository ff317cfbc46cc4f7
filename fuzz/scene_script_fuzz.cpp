// Scene scripts as `minihost run` takes them (scene_script.h): read and
// checked, then performed in a started host with both plug-in modules loaded
// (figure_host.h): objects, cameras and lights built, every action done on
// the command panel's rollups and through the creation handler, as a user
// would. What a script built saves, and the saved scene loads again.
//
// The input is the script. Its folder is the scratch folder, so relative
// paths name the target's own files ("maps/people_anna.ovl" is content of
// the map path, "out/f.png" a writable output); the map paths are the
// host's (maps/ only) whatever the script lists. A "copyFile" is performed
// only from a file below the scratch folder to a new one in copies/, and
// left out otherwise: the target writes nowhere else.
//
// A script that is refused says why, naming its file; one that fails while
// it is performed throws what `minihost run` reports (a UsageError or a
// std::runtime_error with the place). Nothing is left open.
#include <string>
#include <vector>

#include "cli.h"
#include "figure_host.h"
#include "fuzz_support.h"
#include "interface.h"
#include "scene_script.h"

namespace {

bool Below(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

// Leaves out every copy that would read from outside the scratch folder or
// write outside copies/.
void KeepCopiesInTheScratchFolder(SceneScript* script) {
  const fuzz::FigureHost& host = fuzz::FigureHost::Get();
  std::vector<ScriptAction> kept;
  for (ScriptAction& a : script->actions) {
    const bool copy = a.kind == ScriptAction::Kind::kCopyFile;
    // The script reader gives both paths absolute and without dot folders.
    if (copy && (!Below(a.name, fuzz::ScratchDir()) || !Below(a.entry, host.Copies()))) continue;
    kept.push_back(std::move(a));
  }
  script->actions = std::move(kept);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::FigureHost::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FigureHost& host = fuzz::FigureHost::Get();
  static const std::string path = fuzz::ScratchPath("script.json");
  static const std::string savedPath = fuzz::ScratchPath("saved.json");
  fuzz::WriteScratchFile(path, data, size);
  const int descriptors = fuzz::OpenDescriptorCount();

  SceneScript script;
  bool read = false;
  try {
    script = ReadSceneScript(path);
    read = true;
  } catch (const UsageError& e) {
    fuzz::Why("refused", e.what());
    FUZZ_CHECK(std::string(e.what()).find(path) != std::string::npos, "a refused script is named in the message");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the script reader threw: %s\n", e.what());
    FUZZ_CHECK(false, "a script is refused with a UsageError or read");
  }

  if (read) {
    KeepCopiesInTheScratchFolder(&script);
    bool performed = false;
    try {
      PerformSceneScript(script);
      performed = true;
    } catch (const UsageError& e) {
      fuzz::Why("refused", e.what());
      FUZZ_CHECK(*e.what() != '\0', "a refused action says why");
    } catch (const std::runtime_error& e) {
      fuzz::Why("failed", e.what());
      FUZZ_CHECK(*e.what() != '\0', "a failed action says why");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "performing the script threw: %s\n", e.what());
      FUZZ_CHECK(false, "a script that cannot be performed fails with a UsageError or a std::runtime_error");
    }
    if (performed) {
      fuzz::Why("performed", path.c_str());
      std::string error;
      FUZZ_CHECK(host.Session().SaveScene(savedPath, error), error.c_str());
      FUZZ_CHECK(GetCOREInterface()->LoadSceneFile(savedPath, error), error.c_str());
      std::remove(savedPath.c_str());
    }
  }
  host.Reset();
  FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a script leaves no file open");
  FUZZ_CHECK(fuzz::FilesBelow(host.Temp()) == 0, "a script leaves no temporary file");
  return 0;
}
