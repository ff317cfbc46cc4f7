// Building OVL content from photographs, for ovlpack.
//
// N photographs taken at equal steps around the subject become a ring of
// N + 1 images whose last repeats the first (photo_ring.h), so that the
// figure object shows photograph i from exactly its own direction: image i
// is seen from 450 - i * 360 / N degrees counter-clockwise from +X, image 0
// the back, N/4 the subject's left (from +X), N/2 the front (from -Y).
//
// Settings are one JSON object, from a manifest file and/or the command line
// (the command line wins). Keys:
//   "colour"            the photographs, photograph i at position i (paths
//                       relative to the manifest's folder), read through
//                       OpenImageIO: JPEG, PNG of 8 or 16 bits with or
//                       without alpha, TIFF, ... All must have one size.
//                       A JPEG in the form the readers decode is stored as it
//                       is unless "align" changes it; everything else is
//                       encoded to JPEG at "quality".
//   "alpha"             a mask file per photograph (white subject on black;
//                       times the file's alpha when it has one). Without it
//                       the mask comes from "keyColour", else from "plate",
//                       else from the photograph's alpha channel.
//   "keyColour"         [R, G, B] of a uniform backdrop; "keyTolerance" T
//                       (default 40): RGB distance up to T is backdrop, from
//                       2T on subject, soft between (photo_masks.h)
//   "plate"             a photograph of the empty set, same camera and size
//   "anglesFromNames"   true: each photograph's angle is the last number of
//                       its file name and places it on the ring (photo_ring.h);
//                       "views" sets the ring's steps (default from the
//                       smallest gap between the angles)
//   "align"             true: every view cropped to one box around the subject
//                       and scaled by one factor so the tallest view's subject
//                       fills the image's height, with the feet on the bottom
//                       row in every view (photo_masks.h); "alignHeight" the
//                       images' height in pixels (default the photographs')
//   "type", "name", "line3", "objectName"   the four texts (objectName
//                       defaults to name)
//   "kind"              1 or 3 (default 1)
//   "id1", "id2"        content identity; by default derived from the type
//                       and the name (FNV-1a), so distinct texts give
//                       distinct identities
//   "height"            subject height in scene units (default 1.75)
//   "width"             default: height times the front image's aspect, so
//                       with "align" the header's width over height is the
//                       aligned images' width over height
//   "randomMin", "randomMax"   default: 0.95 and 1.05 times the height
//   "brightness"        0 to 100 (default 80)
//   "quality"           JPEG quality, 1 to 100 (default 90; masks 95)
//   "mesh"              an OBJ file for the icon mesh; by default the icon is
//                       made from the outlines of the front and +X masks
//   "centerOffset"      percent of the width; default: from the front mask
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovl_writer.h"

// The most photographs, and ring steps, one file takes.
constexpr int kMaxPackViews = 100000;

// What went wrong, or what to mention, while packing.
struct PackReport {
  std::string error;      // one line naming the file or setting
  bool badInput = false;  // the input (a file, its size, its content) is at fault
  std::vector<std::string> warnings;
};

// Lists a folder's photographs into "colour" (and "alpha") of |settings|:
// files named colour_<i> (or color_<i>) with alpha_<i> masks, i from 0
// without gaps; else every .jpg, .jpeg, .png, .tif or .tiff file in name
// order (numbers in names compared by value), a file "<stem>_mask.<ext>"
// being the mask of "<stem>.<ext>" (all photographs have one, or none do).
// |exclude| (a plate inside the folder) is left out.
bool ListFolderImages(const std::string& folder, nlohmann::json* settings, std::string* error,
                      const std::string& exclude = "");

// The header values and texts of a subject from |settings|: the four texts
// ("type", default "People"; "name", default "Unnamed"; "line3";
// "objectName", default the name), "kind", "id1" and "id2" (default from the
// type and the name), "height", "width", "randomMin", "randomMax" and
// "brightness" (default 80). "height" is the subject's height in scene units
// (default |defaultHeight|); the header's height is that times
// |imagePerSubject|, the images' height over the subject's height in them
// (1 when the subject fills the images' height). The width defaults to the
// header's height times |aspect| (the images' width over their height), the
// random range to 0.95 and 1.05 times the header's height. Fills
// |content|'s header (but not its offsets, angle count or kind checks) and
// texts; false with |error| naming the setting.
bool ApplySubjectSettings(const nlohmann::json& settings, double defaultHeight, double imagePerSubject,
                          double aspect, OvlContent* content, std::string* error);

// Loads the photographs named by |settings| (relative paths against
// |baseFolder|) and builds |content|. On failure |report->error| says why.
bool PackContent(const nlohmann::json& settings, const std::string& baseFolder, OvlContent* content,
                 PackReport* report);
