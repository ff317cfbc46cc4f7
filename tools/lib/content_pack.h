// Building OVL content from image files, for ovlpack.
//
// Settings are one JSON object, from a manifest file and/or the command line
// (the command line wins). Keys:
//   "colour", "alpha"   lists of image files, view i at position i (paths
//                       relative to the manifest's folder). JPEG files
//                       (.jpg, .jpeg) are stored as they are; PNG files are
//                       encoded to JPEG at "quality". Without "alpha", the
//                       masks come from the colour PNGs' alpha channels.
//   "type", "name", "line3", "objectName"   the four texts (objectName
//                       defaults to name)
//   "kind"              1 or 3 (default 1)
//   "id1", "id2"        content identity; by default derived from the type
//                       and the name (FNV-1a), so distinct texts give
//                       distinct identities
//   "height"            subject height in scene units (default 1.75)
//   "width"             default: height times the front image's aspect
//   "randomMin", "randomMax"   default: 0.95 and 1.05 times the height
//   "brightness"        0 to 100 (default 80)
//   "quality"           JPEG quality for PNG input, 1 to 100 (default 90)
//   "mesh"              an OBJ file for the icon mesh; by default the icon is
//                       made from the outlines of the front and +X masks
//   "centerOffset"      percent of the width; default: from the front mask
// View convention and table layout as in content_images.h.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "ovl_writer.h"

// Lists a folder's view images: files named colour_<i> (or color_<i>) and
// alpha_<i> with a .jpg, .jpeg or .png extension, i from 0 without gaps.
// Fills "colour" and, when there are alpha files, "alpha" of |settings|.
bool ListFolderImages(const std::string& folder, nlohmann::json* settings, std::string* error);

// Loads the images named by |settings| (relative paths against |baseFolder|)
// and builds |content|. Fails with one line naming the file or setting.
bool PackContent(const nlohmann::json& settings, const std::string& baseFolder, OvlContent* content,
                 std::string* error);
