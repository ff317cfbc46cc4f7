// Basic types of the platform layer: the integer widths, handles and message
// parameters that plug-in code is written against.
#pragma once

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Opaque handles. A window is an object of the headless window system
// (platform/window.h); a module instance is an opened plug-in module
// (platform/module.h).
struct Window;
using HWND = Window*;
struct ModuleInstance;
using HINSTANCE = ModuleInstance*;

// The platform's path separator and the longest path the plug-ins' fixed
// buffers hold, terminator included.
constexpr char kPathSeparator = '/';
constexpr std::size_t kMaxPath = 260;
