// The module loader: opens plug-in modules (shared libraries), asks them
// through their exports for their class descriptors, and keeps a directory
// of every class the host can create, by super class and class identity.
//
// Contract of a plug-in module: it exports extern "C" LibDescription,
// LibNumberClasses, LibClassDesc and LibVersion (classdesc.h), and usually
// the platform entry point "DllMain" (platform/module.h). Loading a module:
//   1. OpenModule: the module's static initialisers run.
//   2. The four Lib* exports are looked up; a missing one refuses the module.
//   3. The entry point, when exported, is called with DLL_PROCESS_ATTACH; a
//      FALSE answer refuses the module (it is then called with the detach
//      reason before closing, as the platform does).
//   4. LibVersion: a version the host does not know (IsKnownLibVersion)
//      refuses the module with a message that names it and the version.
//   5. LibNumberClasses, then LibClassDesc(i) for every index, then
//      LibDescription; the module's own version is read from its version
//      information (platform/resources.h). Each descriptor is registered
//      under its (SuperClassIdentity, ClassIdentity) and announced to the
//      listeners.
// A module whose export throws is refused too. A refused module is closed
// (after the detach call when it was attached), reported by name through
// DebugPrint and in Problems(), and loading goes on with the next one.
// Unloading runs in reverse load order: the undo hold is emptied and, when
// the scene still holds objects of the module's classes, the scene is freed
// (their code goes with the module); listeners hear every class of the
// module leave; the entry point is called with DLL_PROCESS_DETACH and the
// module is closed.
//
// Listeners: other host services that want to know of classes (the bitmap
// manager registers its I/O plug-ins, super class BMM_IO_CLASS_ID) add a
// listener with AddClassListener. It is called with kClassAdded for every
// class already known when it is added, and for each class loaded later, and
// with kClassRemoved before a class's module is closed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "classdesc.h"
#include "maxtypes.h"

// One loaded module.
struct LoadedModule {
  std::string path;
  std::string description;  // LibDescription's text
  ULONG version = 0;        // LibVersion's answer: the host interface it was built for
  std::string fileVersion;  // its own version, from its version information; "" without one
  HINSTANCE instance = nullptr;
  std::vector<ClassDesc*> classes;  // in LibClassDesc index order, nulls left out
};

enum class ClassEvent { kClassAdded, kClassRemoved };

// A listener: (descriptor, event, module). |module| is the module the class
// comes from, or null for a class the host itself provides; the pointer is
// valid only during the call.
using ClassListener = std::function<void(ClassDesc* desc, ClassEvent event, const LoadedModule* module)>;

// Whether the host can run a module whose LibVersion answers |version|.
bool IsKnownLibVersion(ULONG version);

class ModuleLoader {
 public:
  ModuleLoader() = default;
  // Unloads every module still loaded, without calling the listeners (at
  // process exit the services behind them may already be gone). The host
  // calls UnloadAll itself when it shuts down in order.
  ~ModuleLoader();
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // Loads one module. Returns true when it was loaded; otherwise the reason
  // is in |error| (when given), in Problems() and in the host log.
  bool LoadModule(const std::string& path, std::string* error = nullptr);

  // Loads every file of |folder| whose name ends in one of |suffixes| (case
  // ignored), in byte order of the file names. Returns how many loaded. A
  // missing folder loads nothing and is reported.
  int LoadFolder(const std::string& folder,
                 const std::vector<std::string>& suffixes = DefaultSuffixes());

  // The plug-in suffixes the host looks for: ".bmi" and ".dlo".
  static const std::vector<std::string>& DefaultSuffixes();

  // Unloads every module, the last loaded first.
  void UnloadAll();

  const std::vector<LoadedModule>& Modules() const { return modules_; }
  // Every message of a refused module or descriptor since the loader was
  // made, one a line, each naming the module's path.
  const std::vector<std::string>& Problems() const { return problems_; }

  // Registers a class the host provides itself (materials, maps, nodes,
  // lights, cameras), so that it is found like a plug-in class. A second
  // class with the same identity is refused (false).
  bool AddBuiltinClass(ClassDesc* desc);

  // Every known class of super class |superClass|: host classes first, then
  // the modules' classes in load order.
  std::vector<ClassDesc*> ClassesOfSuperClass(SClass_ID superClass) const;
  // The class of that identity, or null.
  ClassDesc* FindClass(SClass_ID superClass, Class_ID classId) const;

  // Returns an id for RemoveClassListener.
  int AddClassListener(ClassListener listener);
  void RemoveClassListener(int id);

 private:
  struct Listener {
    int id;
    ClassListener fn;
  };
  void Problem(const std::string& text);
  void Announce(ClassDesc* desc, ClassEvent event, const LoadedModule* module);
  void UnloadModule(LoadedModule& module, bool atExit);

  std::vector<LoadedModule> modules_;
  std::vector<ClassDesc*> builtins_;
  std::vector<std::string> problems_;
  std::vector<Listener> listeners_;
  int nextListenerId_ = 1;
};

// The host's one module loader. Function-local, so host services may add
// listeners and host classes from their static initialisers.
ModuleLoader& TheModuleLoader();
