// What the content tools make from a subject's images: the preview picture,
// the centre offset and an icon mesh from the masks, and icon meshes read
// from OBJ files.
//
// Convention for every OVL file the tools make: the subject faces its local
// -Y with +Z up and stands at the origin. The figure object spreads a file's
// M images over a full turn in M - 1 steps, the first and the last image at
// the same direction, so image i of M is the view from the horizontal
// direction at 450 - i * 360 / (M - 1) degrees (mod 360) counter-clockwise
// from +X. A ring of N steps (M = N + 1 images, the last repeating the first)
// thus has image 0 the back (seen from +Y), image N/4 the view from +X (the
// subject's left side), image N/2 the front (seen from -Y) and image 3N/4 the
// view from -X. In every view the image's columns run towards the camera's
// right and its rows from the top down; the image height spans the subject's
// height.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ovl_writer.h"

// An 8-bit image: |channels| bytes per pixel (1 grey, 3 RGB, 4 RGBA), rows
// top to bottom, no padding.
struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> pixels;

  const std::uint8_t* at(int x, int y) const {
    return pixels.data() + (std::size_t(y) * width + x) * channels;
  }
  // The coverage of a mask pixel, 0 to 255: grey, or the mean of R, G and B.
  int Coverage(int x, int y) const;
  // The colour of a pixel as R, G, B (grey repeated).
  void Rgb(int x, int y, std::uint8_t rgb[3]) const;
};

// The horizontal direction, in degrees from +X counter-clockwise in [0, 360),
// from which image |imageIndex| of a file of |imageCount| images is seen, as
// the figure object maps directions to images: 450 - i * 360 / (M - 1). A
// file of one image shows it from every side (90 for it).
double ViewDirectionDegrees(int imageIndex, int imageCount);

// Builds the 124 x 98 preview (blue, green, red, top row first): the colour
// image, cut out by the mask, scaled to fit and centred on a light grey
// background.
std::vector<std::uint8_t> MakePreviewBlock(const Picture& colour, const Picture& mask);

// Where the subject stands across the mask's width, in percent of the width
// from the middle: the mean column of the subject's lowest rows. 0 for an
// empty mask.
double CentreOffsetFromMask(const Picture& mask);

// An icon mesh of two crossed silhouettes, one from the front mask (in the
// XZ plane) and one from the side mask of the view from +X (in the YZ plane),
// each a stack of |bands| rectangles that follow the outline. Coordinates are
// in units of the subject height (z from 0 to 1), so the object's Height
// scales them; |aspect| is the subject's width / height, |centre| the centre
// offset in percent. Fills meshScale (0), meshPoints and meshFaces.
void SilhouetteIconMesh(const Picture& frontMask, const Picture& sideMask, double aspect,
                        double centre, int bands, OvlContent* content);

// Stores N colour and N alpha datastreams in |content| (images and both
// tables; entry i names view i) and sets angleCount to N. With fewer than 181
// views the tables go on to entry 180, every extra entry naming the front
// view N/2, so that the plain-name image 180 exists and shows the front.
void AssignViewImages(std::vector<std::vector<std::uint8_t>> colour,
                      std::vector<std::vector<std::uint8_t>> alpha, OvlContent* content);

// Stores one colour and one alpha datastream per photograph and a ring of
// views over them: image k of both sets names photograph |photoOfImage[k]|,
// and angleCount is the ring's size. With fewer than 181 images the tables go
// on to entry 180, every extra entry naming the front image (size - 1) / 2.
void AssignRingImages(std::vector<std::vector<std::uint8_t>> colour,
                      std::vector<std::vector<std::uint8_t>> alpha, const std::vector<int>& photoOfImage,
                      OvlContent* content);

// Reads the vertices and faces of an OBJ file ("v x y z", "f a b c ...",
// with a/b/c forms and negative indexes; polygons become triangle fans whose
// inner edges are hidden). The model follows the convention above; the mesh
// is moved so that its lowest point has z 0 and |meshScale| is set to its
// height, so that the readers see it one unit high.
bool ReadObjIconMesh(const std::string& path, OvlContent* content, std::string* error);
