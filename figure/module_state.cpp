/*
 * Keeps the module's instance handle and answers string-table texts from a cache filled on first
 * request, so a lookup loads nothing until the handle has been set.
 */
#include "module_state.h"

#include <array>

#include "platform/resources.h"
#include "ambrel_resource_ids.h"

namespace {

HINSTANCE gInstance = nullptr;

// Room for the longest string of the table (the About notice).
constexpr int kStringRoom = 512;
constexpr UINT kLastString = IDS_MAP_PATH_NOT_FOLDER;

struct CachedString {
  bool loaded = false;
  char text[kStringRoom] = {};
};
std::array<CachedString, kLastString + 1> gStrings;

}  // namespace

HINSTANCE FigureModuleInstance() { return gInstance; }

void SetFigureModuleInstance(HINSTANCE instance) { gInstance = instance; }

const char* FigureString(UINT id) {
  if (id >= gStrings.size()) return "";
  CachedString& s = gStrings[id];
  if (!s.loaded && gInstance != nullptr) {
    // A load that gives no characters leaves the flag false, so the next request tries again.
    s.loaded = LoadString(gInstance, id, s.text, kStringRoom) > 0;
  }
  return s.text;
}
