/*
 * Loads plug-in modules, checks them and publishes the classes they offer. LoadModule opens one
 * file, requires four exports and a matching version, collects the descriptors not known yet, then
 * stores the module and tells the listeners; LoadFolder does this for the matching files of a
 * folder. Lookups search the built-in classes first, then the modules in load order. Unloading
 * runs the other way: scene objects go first, listeners hear of the removal next, and the module's
 * code is closed last. Descriptor pointers are borrowed from the modules and must not be used
 * after that.
 */
#include "module_loader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "debug.h"
#include "hold.h"
#include "interface.h"
#include "platform/module.h"
#include "platform/resources.h"

namespace {

// A module claiming more classes than this is treated as broken rather than
// asked for thousands of descriptors.
constexpr int kMaxClassesPerModule = 1024;

std::string Hex(ULONG v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(v));
  return text;
}

// Compares from the last character backwards, so "Noise.DLO" matches ".dlo". The length check must
// come first: std::equal reads as many characters of the name as the suffix has.
bool EndsWithNoCase(const std::string& name, const std::string& suffix) {
  if (suffix.size() > name.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// The module's own version as its version information states it: the
// FileVersion text, else the four numbers of the file version; "" when the
// module carries no version information.
std::string ModuleFileVersion(HINSTANCE instance) {
  const char* text = FindVersionValue(instance, "FileVersion");
  if (text != nullptr && *text != '\0') return text;
  const ResVersion* info = FindVersionInfo(instance);
  if (info == nullptr) return {};
  const WORD* v = info->fileVersion;
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

}  // namespace

// Only an exact match counts; a module built for an older or a newer interface is refused alike.
bool IsKnownLibVersion(ULONG version) { return version == kHostApiVersion; }

ModuleLoader::~ModuleLoader() {
  // At process exit the services that listen may already be gone, so the
  // modules are closed without announcing their classes' departure.
  listeners_.clear();
  // Last loaded, first closed. The entry is popped after UnloadModule because that call works on
  // the stored element.
  while (!modules_.empty()) {
    UnloadModule(modules_.back(), true);
    modules_.pop_back();
  }
}

const std::vector<std::string>& ModuleLoader::DefaultSuffixes() {
  static const std::vector<std::string> suffixes = {".bmi", ".dlo"};
  return suffixes;
}

void ModuleLoader::Problem(const std::string& text) {
  problems_.push_back(text);
  DebugPrint("%s\n", text.c_str());
}

// Because of the copy, a listener removed during the walk still hears this event, and one added
// during it is not called by this walk.
void ModuleLoader::Announce(ClassDesc* desc, ClassEvent event, const LoadedModule* module) {
  // A listener may add or remove listeners; walk a copy.
  const std::vector<Listener> listeners = listeners_;
  for (const Listener& l : listeners) l.fn(desc, event, module);
}

bool ModuleLoader::LoadModule(const std::string& path, std::string* error) {
  std::string why;
  // Records the problem, fills the caller's error text if there is one, and returns false so that
  // each failing step can return its result directly.
  auto refuse = [&](const std::string& reason) {
    why = "Plug-in module " + path + " not loaded: " + reason;
    Problem(why);
    if (error != nullptr) *error = why;
    return false;
  };

  // Paths are compared as written, before the file is opened.
  for (const LoadedModule& m : modules_) {
    if (m.path == path) return refuse("it is already loaded");
  }

  std::string openError;
  HINSTANCE instance = OpenModule(path, &openError);
  if (instance == nullptr) return refuse("cannot open it (" + openError + ")");

  auto entry = reinterpret_cast<ModuleEntryPoint>(GetModuleExport(instance, kModuleEntryPointName));
  auto description = reinterpret_cast<LibDescriptionFn>(GetModuleExport(instance, "LibDescription"));
  auto numberClasses = reinterpret_cast<LibNumberClassesFn>(GetModuleExport(instance, "LibNumberClasses"));
  auto classDesc = reinterpret_cast<LibClassDescFn>(GetModuleExport(instance, "LibClassDesc"));
  auto version = reinterpret_cast<LibVersionFn>(GetModuleExport(instance, "LibVersion"));
  // Names the first missing export in this order. The entry point is not in the list: a module
  // without one loads and is simply not told of attach and detach.
  const char* missing = description == nullptr     ? "LibDescription"
                        : numberClasses == nullptr ? "LibNumberClasses"
                        : classDesc == nullptr     ? "LibClassDesc"
                        : version == nullptr       ? "LibVersion"
                                                   : nullptr;
  if (missing != nullptr) {
    CloseModule(instance);
    return refuse(std::string("it does not export ") + missing);
  }

  // A module's exports must not throw; one that does is refused rather than
  // taking the host down.
  try {
    // A module that declines to attach is still told to detach before it is closed. One that
    // throws is closed without a further call.
    if (entry != nullptr && !entry(instance, DLL_PROCESS_ATTACH, nullptr)) {
      entry(instance, DLL_PROCESS_DETACH, nullptr);
      CloseModule(instance);
      return refuse("its entry point refused to start");
    }
  } catch (...) {
    CloseModule(instance);
    return refuse("its entry point threw an exception");
  }
  // From here on the entry point has run, so a refusal must detach as well as close. A throw
  // during detach is swallowed, so that the module is closed in any case.
  auto detachAndClose = [&]() {
    try {
      if (entry != nullptr) entry(instance, DLL_PROCESS_DETACH, nullptr);
    } catch (...) {
    }
    CloseModule(instance);
  };

  LoadedModule module;
  module.path = path;
  module.instance = instance;
  std::string reason;
  try {
    module.version = version();
    // The class count is asked for only once the version is known to match, since the other
    // exports of a foreign version cannot be relied on to mean the same.
    const int count = IsKnownLibVersion(module.version) ? numberClasses() : 0;
    if (!IsKnownLibVersion(module.version)) {
      // Counts from 0 to 1024 pass; -1 or 1025 refuses the whole module. A count of 0 loads a
      // module without classes.
      reason = "its version " + Hex(module.version) + " is not one this host knows (expected " +
               Hex(kHostApiVersion) + ")";
    } else if (count < 0 || count > kMaxClassesPerModule) {
      reason = "it claims " + std::to_string(count) + " classes";
    } else {
      for (int i = 0; i < count; ++i) {
        ClassDesc* desc = classDesc(i);
        if (desc == nullptr) {
          Problem("Plug-in module " + path + ": class " + std::to_string(i) + " of " + std::to_string(count) +
                  " has no descriptor; skipped");
          continue;
        }
        const SClass_ID super = desc->SuperClassIdentity();
        const Class_ID id = desc->ClassIdentity();
        // FindClass sees built-in classes and modules already stored. This module is not among
        // them yet, so its own list is searched too, which catches a module offering the same pair
        // of ids twice. The first one found stays and the later one is skipped, without refusing
        // the module.
        if (FindClass(super, id) != nullptr ||
            std::find_if(module.classes.begin(), module.classes.end(), [&](ClassDesc* d) {
              return d->SuperClassIdentity() == super && d->ClassIdentity() == id;
            }) != module.classes.end()) {
          Problem("Plug-in module " + path + ": class " + std::to_string(i) + " (" +
                  (desc->ClassDisplayName() != nullptr ? desc->ClassDisplayName() : "") + ", " + Hex(id.PartA()) + " " +
                  Hex(id.PartB()) + ") is already known; skipped");
          continue;
        }
        module.classes.push_back(desc);
      }
      // Copied into strings while the module is open, as the text may live in its memory.
      const char* text = description();
      module.description = text != nullptr ? text : "";
      module.fileVersion = ModuleFileVersion(instance);
    }
  } catch (...) {
    reason = "one of its exports threw an exception";
  }
  if (!reason.empty()) {
    detachAndClose();
    return refuse(reason);
  }

  // Stored only after every check has passed, so lookups don't find classes of a refused module.
  // The local object is moved from here; the code below uses the stored element.
  modules_.push_back(std::move(module));
  const LoadedModule& loaded = modules_.back();
  const std::string ownVersion =
      loaded.fileVersion.empty() ? std::string("no version information") : "version " + loaded.fileVersion;
  DebugPrint("Loaded plug-in module %s (%s), %s, host interface %s, %d classes\n", loaded.path.c_str(),
             loaded.description.c_str(), ownVersion.c_str(), Hex(loaded.version).c_str(),
             static_cast<int>(loaded.classes.size()));
  // Logging only: a descriptor that throws here costs its line in the log, not the load.
  for (ClassDesc* desc : loaded.classes) {
    try {
      // Each text is copied at once: a module may answer both from one buffer.
      const char* text = desc->ClassDisplayName();
      const std::string name = text != nullptr ? text : "";
      text = desc->CategoryName();
      const std::string category = text != nullptr ? text : "";
      const Class_ID id = desc->ClassIdentity();
      DebugPrint("  class %s (category %s, super class %s, id %s %s)\n", name.c_str(), category.c_str(),
                 Hex(desc->SuperClassIdentity()).c_str(), Hex(id.PartA()).c_str(), Hex(id.PartB()).c_str());
    } catch (...) {
      DebugPrint("  class of %s: its descriptor threw while naming it\n", loaded.path.c_str());
    }
  }
  // Announced after the module is stored with its full class list, so a listener told of the first
  // class can already find the others with FindClass.
  for (ClassDesc* desc : loaded.classes) Announce(desc, ClassEvent::kClassAdded, &loaded);
  return true;
}

int ModuleLoader::LoadFolder(const std::string& folder, const std::vector<std::string>& suffixes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    Problem("Plug-in folder " + folder + " cannot be read: " + ec.message());
    return 0;
  }
  // An error while advancing ends the listing, but the names gathered up to then are still loaded.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = it->path().filename().string();
    for (const std::string& suffix : suffixes) {
      if (EndsWithNoCase(name, suffix)) {
        names.push_back(name);
        break;
      }
    }
  }
  // Directory order is unspecified. Sorting fixes the load order, and with it which of two modules
  // offering the same class keeps it.
  std::sort(names.begin(), names.end());
  int loaded = 0;
  for (const std::string& name : names) {
    std::string path = folder;
    if (!path.empty() && path.back() != kPathSeparator) path += kPathSeparator;
    path += name;
    if (LoadModule(path)) ++loaded;
  }
  return loaded;
}

// Leaves the element in modules_ with no classes and a null instance; the caller removes it. When
// not at exit, the order is undo records, scene, listeners, module code.
void ModuleLoader::UnloadModule(LoadedModule& module, bool atExit) {
  // Objects of the module's classes cannot outlive its code. At exit the
  // core interface has freed its scene already.
  if (!atExit && !module.classes.empty()) {
    theHold.ClearAll();
    Interface* ip = GetCOREInterface();
    if (ip->SceneHolds(module.classes)) {
      DebugPrint("Plug-in module %s unloads while the scene holds its objects: the scene is freed first\n",
                 module.path.c_str());
      ip->ResetScene();
    }
  }
  // Listeners hear of the classes in reverse order while the descriptors are still usable.
  for (auto it = module.classes.rbegin(); it != module.classes.rend(); ++it) {
    Announce(*it, ClassEvent::kClassRemoved, &module);
  }
  // The pointers lead into the module, so they are dropped before it closes.
  module.classes.clear();
  auto entry = reinterpret_cast<ModuleEntryPoint>(GetModuleExport(module.instance, kModuleEntryPointName));
  if (entry != nullptr) entry(module.instance, DLL_PROCESS_DETACH, nullptr);
  CloseModule(module.instance);
  module.instance = nullptr;
}

// Unlike the destructor, this keeps the listeners, so they hear each class go, and frees the scene
// where it holds objects of a module.
void ModuleLoader::UnloadAll() {
  while (!modules_.empty()) {
    UnloadModule(modules_.back(), false);
    modules_.pop_back();
  }
}

// Returns false for null and for a pair of ids already taken by a built-in class or a module.
// Listeners get a null module, which marks the class as built in.
bool ModuleLoader::AddBuiltinClass(ClassDesc* desc) {
  if (desc == nullptr || FindClass(desc->SuperClassIdentity(), desc->ClassIdentity()) != nullptr) return false;
  builtins_.push_back(desc);
  Announce(desc, ClassEvent::kClassAdded, nullptr);
  return true;
}

std::vector<ClassDesc*> ModuleLoader::ClassesOfSuperClass(SClass_ID superClass) const {
  std::vector<ClassDesc*> found;
  for (ClassDesc* d : builtins_) {
    if (d->SuperClassIdentity() == superClass) found.push_back(d);
  }
  for (const LoadedModule& m : modules_) {
    for (ClassDesc* d : m.classes) {
      if (d->SuperClassIdentity() == superClass) found.push_back(d);
    }
  }
  return found;
}

ClassDesc* ModuleLoader::FindClass(SClass_ID superClass, Class_ID classId) const {
  for (ClassDesc* d : builtins_) {
    if (d->SuperClassIdentity() == superClass && d->ClassIdentity() == classId) return d;
  }
  for (const LoadedModule& m : modules_) {
    for (ClassDesc* d : m.classes) {
      if (d->SuperClassIdentity() == superClass && d->ClassIdentity() == classId) return d;
    }
  }
  return nullptr;
}

// Replays the classes already known to the new listener, so one that registers late ends up with
// the same picture as one that registered before the modules loaded. The returned id is what
// RemoveClassListener takes.
int ModuleLoader::AddClassListener(ClassListener listener) {
  const int id = nextListenerId_++;
  listeners_.push_back({id, listener});
  for (ClassDesc* d : builtins_) listener(d, ClassEvent::kClassAdded, nullptr);
  for (const LoadedModule& m : modules_) {
    for (ClassDesc* d : m.classes) listener(d, ClassEvent::kClassAdded, &m);
  }
  return id;
}

void ModuleLoader::RemoveClassListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; }),
                   listeners_.end());
}

// Built on first use. The core interface's constructor calls this so that the loader is finished
// first and therefore destroyed after it.
ModuleLoader& TheModuleLoader() {
  static ModuleLoader loader;
  return loader;
}
