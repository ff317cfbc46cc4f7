// Module resources: each plug-in module carries its string table, dialog
// templates, bitmaps and version information as one table that the resource
// compiler (host/rescomp) generates from the module's source in resources/.
// The calls below find that table through the module's instance handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// ---------------------------------------------------------------------------
// The compiled layout. Generated code fills these records; everything else
// only reads them through the calls further down. Texts are 8-bit and
// terminated. Changing the layout means raising kResourceTableVersion.

constexpr std::uint32_t kResourceTableMagic = 0x524C564F;  // "OVLR"
constexpr std::uint32_t kResourceTableVersion = 2;

// The exported name of a module's table (a data export with default
// visibility, found with GetModuleExport).
constexpr const char* kResourceTableExport = "OvlModuleResources";

// Kinds of dialog controls a template can hold.
enum class ControlKind : std::uint16_t {
  PushButton = 1,
  DefPushButton,
  CheckBox,      // automatic check box: a click toggles it
  GroupBox,
  LeftText,      // static texts, aligned left, centred or right
  CenterText,
  RightText,
  ComboBox,      // drop-down list
  ListBox,
  Trackbar,
  CustEdit,      // the host's custom edit field
  Spinner,       // the host's spinner
  CustImage,     // the host's custom image control
};

struct ResString {
  UINT id;
  const char* text;
};

struct ResControl {
  int id;           // -1 for controls the code never addresses
  ControlKind kind;
  const char* text;
  short x, y, cx, cy;  // dialog units
  DWORD style;         // WS_* and kind styles of platform/dialog.h
  const char* name;    // the name the source gives the id (IDC_QUALITY), or null
};

struct ResDialog {
  UINT id;
  const char* caption;
  short cx, cy;  // dialog units
  short pointSize;
  const char* font;
  DWORD style;  // WS_* / DS_* of platform/dialog.h
  const ResControl* controls;
  UINT controlCount;
};

struct ResBitmap {
  UINT id;
  int width, height;
  int bitsPerPixel;              // 1, 4, 8, 16, 24 or 32
  const std::uint32_t* palette;  // 0x00RRGGBB entries, for 1, 4 and 8 bits
  UINT paletteCount;
  const BYTE* bits;  // top-down rows of BitmapRowBytes(width, bpp) bytes
  std::size_t size;  // height * row bytes
};

struct ResVersionValue {
  const char* name;
  const char* value;
};

struct ResVersion {
  WORD fileVersion[4];
  WORD productVersion[4];
  const ResVersionValue* values;
  UINT valueCount;
};

struct ResourceTable {
  std::uint32_t magic;    // kResourceTableMagic
  std::uint32_t version;  // kResourceTableVersion
  const char* moduleName;
  const ResString* strings;
  UINT stringCount;
  const ResDialog* dialogs;
  UINT dialogCount;
  const ResBitmap* bitmaps;
  UINT bitmapCount;
  const ResVersion* versionInfo;  // null when the source has none
};

// Bytes per row of a bitmap as the platform stores it: rows padded to a
// 16-bit boundary.
constexpr std::size_t BitmapRowBytes(int width, int bitsPerPixel) {
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 15) / 16) * 2;
}

// ---------------------------------------------------------------------------
// Resource identifiers. MAKEINTRESOURCE turns a number into the name form the
// dialog calls accept; only numbered resources exist.
inline const char* MAKEINTRESOURCE(UINT id) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}
inline bool IS_INTRESOURCE(const char* name) {
  return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}
inline UINT ResourceNumber(const char* name) {
  return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
}

// The resource table of |module|, or null when the module carries none (or a
// table of another layout version).
const ResourceTable* GetModuleResources(HINSTANCE module);

// Loads string |id| of the module's string table into |buffer| of |size|
// bytes: at most size - 1 characters, always terminated when size > 0.
// Returns the number of characters copied; 0 when the module, the table or
// the string is missing (the buffer then holds "" when size > 0).
int LoadString(HINSTANCE module, UINT id, char* buffer, int size);

// The dialog template |id| of the module, or null.
const ResDialog* FindDialogTemplate(HINSTANCE module, UINT id);
const ResDialog* FindDialogTemplate(HINSTANCE module, const char* name);

// The bitmap resource |id| of the module, or null. LoadBitmap (platform/gdi.h)
// makes a bitmap object from it.
const ResBitmap* FindBitmapResource(HINSTANCE module, UINT id);

// The module's version information, or null.
const ResVersion* FindVersionInfo(HINSTANCE module);

// A named value of the version information ("FileVersion", "InternalName",
// ...), or null.
const char* FindVersionValue(HINSTANCE module, const char* name);
