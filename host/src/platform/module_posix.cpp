/*
 * Wraps dlopen libraries in a heap-allocated pair of handle and path: OpenModule makes it, the
 * lookups read it, and CloseModule unloads the library and frees the pair.
 */
#include <dlfcn.h>

#include "platform/module.h"

struct ModuleInstance {
  void* handle = nullptr;
  std::string path;
};

HINSTANCE OpenModule(const std::string& path, std::string* error) {
  // RTLD_LOCAL keeps each module's symbols to itself: two plug-ins never
  // bind to each other's functions.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      // dlerror clears its message as it returns it, so it is called once and the pointer kept.
      const char* why = dlerror();
      *error = why != nullptr ? why : "cannot open module";
    }
    return nullptr;
  }
  auto* module = new ModuleInstance();
  module->handle = handle;
  module->path = path;
  return module;
}

void* GetModuleExport(HINSTANCE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module->handle, name);
}

// The reference lives only until CloseModule; a null module gets a shared empty string.
const std::string& GetModulePath(HINSTANCE module) {
  static const std::string empty;
  return module != nullptr ? module->path : empty;
}

void CloseModule(HINSTANCE module) {
  if (module == nullptr) return;
  dlclose(module->handle);
  delete module;
}
