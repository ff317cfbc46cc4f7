// ContentSelection: the plug-in-wide record of the OVL content the object
// side works with at the moment. The content rollup fills it when the user
// picks content; every render-mesh request refills the size, angle count and
// path from the catalogue entry of the object being rendered. The module
// keeps the one record (figure_module.h). It owns nothing but its own texts;
// nothing locks it (host user-interface thread only).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

constexpr std::size_t kSelectionPathSize = 264;        // terminator included
constexpr std::size_t kSelectionObjectNameSize = 56;  // terminator included
// The longest OVL path the record takes, all its field holds.
constexpr std::size_t kMaxSelectionPathLength = kSelectionPathSize - 1;  // 263
// The longest OVL path a figure can be rendered from: a render's proxy files
// carry the path through buffers of 260 bytes, terminator included, and the
// reader takes at most 259 characters of a proxy's line. Content with a
// longer path is refused where the user chooses it, and a figure whose
// content has moved to such a path is reported as missing when it renders.
constexpr std::size_t kMaxRenderedPathLength = kMaxPath - 1;  // 259

struct ContentSelection {
  char path[kSelectionPathSize] = {};              // full path of the OVL file
  char objectName[kSelectionObjectNameSize] = {};  // text line 4: the name while creating
  double width = 0.0;                              // the photographed subject's size
  double height = 0.0;
  std::uint32_t contentId1 = 0;  // the content's identity words
  std::uint32_t contentId2 = 0;
  std::int32_t angleCount = 360;    // images around a full turn
  std::int32_t categoryIndex = 0;   // the content rollup's category, kept between its openings
};

// Stores |path| as the selection's path. A path longer than
// kMaxSelectionPathLength (or null) is refused: the field becomes empty and
// the answer is false. A cut path would name another file, and an empty one
// names none, so the maps fall back on nothing rather than on the wrong file.
bool SetSelectionPath(ContentSelection& selection, const char* path);

// Stores |name| as the object name, cut to 55 characters (null: empty). The
// name is only shown, so a cut one does no harm.
void SetSelectionObjectName(ContentSelection& selection, const char* name);
