// Masks of photographs and the alignment of a shoot's views.
//
// A mask is a one-channel Picture: 255 where the subject is, 0 where the
// backdrop shows, values between on soft edges. It comes from one of:
// - the photograph's own alpha channel;
// - a matching mask file (its grey level, times its alpha when it has one);
// - a key colour: a uniform backdrop of that colour;
// - a clean plate: a photograph of the empty set from the same camera.
// Keying and plates both measure each pixel's RGB distance d from the
// backdrop (the key colour, or the plate's pixel at the same place): d up to
// the tolerance T is backdrop, d from 2T on is subject, and the coverage rises
// linearly between, which gives soft edges where hair or motion blur mixes
// subject and backdrop.
#pragma once

#include <cstdint>
#include <vector>

#include "content_images.h"

// Coverage at or above this counts as subject for bounds and emptiness.
constexpr int kMaskSubjectLevel = 128;

Picture MaskFromAlpha(const Picture& rgba);
Picture MaskFromMaskFile(const Picture& rgba);
Picture MaskFromKey(const Picture& rgba, const std::uint8_t key[3], double tolerance);
// |plate| must have the size of |rgba|.
Picture MaskFromPlate(const Picture& rgba, const Picture& plate, double tolerance);

// Where the subject is in a mask: the columns and rows holding a pixel of
// kMaskSubjectLevel or more; |empty| when there is none.
struct SubjectBounds {
  int left = 0, right = -1, top = 0, bottom = -1;  // inclusive
  bool empty() const { return right < left || bottom < top; }
};
SubjectBounds MaskBounds(const Picture& mask);

// One crop for every view of a shoot (the --align of ovlpack): the columns
// of the union of all views' subjects, and, in each view, the |rows| rows
// that end at that view's feet (its lowest subject row), where |rows| is the
// tallest view's subject height. Every view is scaled by the one factor
// |outHeight| / |rows| into |outWidth| x |outHeight| pixels, so the tallest
// subject fills the image's height and every view's feet are its bottom row.
struct Alignment {
  int left = 0, columns = 0;  // source columns [left, left + columns)
  int rows = 0;               // source rows above and including the feet
  int outWidth = 0, outHeight = 0;
};
// |outHeight| of 0 keeps the photographs' own height (|imageHeight|).
Alignment PlanAlignment(const std::vector<SubjectBounds>& views, int imageHeight, int outHeight);

// The part of |image| (any channel count) that |alignment| crops for a view
// whose feet are on row |feet|, scaled by area averaging; what lies outside
// the source is 0 (black, and no subject).
Picture AlignView(const Picture& image, int feet, const Alignment& alignment);
