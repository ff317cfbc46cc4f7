/*
 * Looks up strings, dialogs, bitmaps and version data in the resource table a module exports.
 * Every lookup goes through GetModuleResources, which checks the table before any of its fields
 * are used, then scans linearly, so the first entry with a matching id wins. Apart from
 * LoadString, which copies, the lookups return pointers into the module's own data, which must not
 * be used after the module is closed.
 */
#include "platform/resources.h"

#include <cstring>

#include "platform/module.h"

const ResourceTable* GetModuleResources(HINSTANCE module) {
  if (module == nullptr) return nullptr;
  const auto* table = static_cast<const ResourceTable*>(GetModuleExport(module, kResourceTableExport));
  // A table of another layout would be misread field by field: refuse it.
  if (table == nullptr || table->magic != kResourceTableMagic || table->version != kResourceTableVersion) {
    return nullptr;
  }
  return table;
}

// Cuts the text to fit and returns the length copied, without the terminator: "Hello" with size 4
// gives "Hel" and 3. A result of 0 means a missing string, an empty one or no room.
int LoadString(HINSTANCE module, UINT id, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Emptied before the lookup, so a failed one still leaves a terminated string.
  buffer[0] = '\0';
  const ResourceTable* table = GetModuleResources(module);
  if (table == nullptr) return 0;
  for (UINT i = 0; i < table->stringCount; ++i) {
    const ResString& s = table->strings[i];
    if (s.id != id) continue;
    std::size_t n = std::strlen(s.text);
    std::size_t room = static_cast<std::size_t>(size) - 1;
    if (n > room) n = room;
    std::memcpy(buffer, s.text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
  }
  return 0;
}

const ResDialog* FindDialogTemplate(HINSTANCE module, UINT id) {
  const ResourceTable* table = GetModuleResources(module);
  if (table == nullptr) return nullptr;
  for (UINT i = 0; i < table->dialogCount; ++i) {
    if (table->dialogs[i].id == id) return &table->dialogs[i];
  }
  return nullptr;
}

const ResDialog* FindDialogTemplate(HINSTANCE module, const char* name) {
  // Only numbered templates exist; a real name can never match.
  if (name == nullptr || !IS_INTRESOURCE(name)) return nullptr;
  return FindDialogTemplate(module, ResourceNumber(name));
}

const ResBitmap* FindBitmapResource(HINSTANCE module, UINT id) {
  const ResourceTable* table = GetModuleResources(module);
  if (table == nullptr) return nullptr;
  for (UINT i = 0; i < table->bitmapCount; ++i) {
    if (table->bitmaps[i].id == id) return &table->bitmaps[i];
  }
  return nullptr;
}

const ResVersion* FindVersionInfo(HINSTANCE module) {
  const ResourceTable* table = GetModuleResources(module);
  return table != nullptr ? table->versionInfo : nullptr;
}

const char* FindVersionValue(HINSTANCE module, const char* name) {
  const ResVersion* v = FindVersionInfo(module);
  // v is null both when the module has no valid table and when the table has no version data.
  if (v == nullptr || name == nullptr) return nullptr;
  for (UINT i = 0; i < v->valueCount; ++i) {
    if (std::strcmp(v->values[i].name, name) == 0) return v->values[i].value;
  }
  return nullptr;
}
