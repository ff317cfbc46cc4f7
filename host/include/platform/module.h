// Plug-in modules: opening a shared library, finding its exports, closing it.
#pragma once

#include <string>

#include "platform/types.h"

// Reasons passed to a module's entry point.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// The platform signature of a module entry point: (instance, reason, reserved).
using ModuleEntryPoint = BOOL (*)(HINSTANCE, DWORD, void*);

// The exported name of the module entry point.
constexpr const char* kModuleEntryPointName = "DllMain";

// Opens the module at |path|. Its static initialisers have run when this
// returns. On failure returns null and, when |error| is given, sets it to the
// platform's reason.
HINSTANCE OpenModule(const std::string& path, std::string* error = nullptr);

// The address of the export |name|, or null.
void* GetModuleExport(HINSTANCE module, const char* name);

// The path the module was opened from ("" for null).
const std::string& GetModulePath(HINSTANCE module);

// Closes a module opened by OpenModule. Null is ignored.
void CloseModule(HINSTANCE module);

// Marks a function for export from a plug-in module (modules are built with
// hidden visibility).
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
