// Synthetic sample subjects: small procedural figures rendered from every view
// direction, so that the project can make its own content for tests and the
// demo. Each subject looks plainly different from the front, the back, its
// left and its right (a face and a chest badge in front, a backpack or a
// marker behind, differently coloured sides), and comes with a clean mask:
// white where the subject is, black elsewhere.
//
// Views follow the tools' convention (content_images.h): the subject faces
// -Y, +Z is up, image i is seen from 450 - i * 360 / N degrees.
#pragma once

#include <string>
#include <vector>

#include "content_images.h"
#include "ovl_writer.h"

struct SampleOptions {
  int angleCount = 360;  // views per set
  int width = 128;       // image size in pixels
  int height = 256;
  int quality = 90;      // JPEG quality of the colour images (masks use 95)
};

// The subjects there are, by index: each one's content type, name and the
// file stem ovlpack sample gives it.
struct SampleSubjectInfo {
  const char* contentType;
  const char* name;
  const char* fileStem;
};
const std::vector<SampleSubjectInfo>& SampleSubjects();

// Renders subject |subject| seen from the horizontal direction |degrees|
// (from +X, counter-clockwise): |colour| gets RGB pixels (black background),
// |mask| grey pixels (255 subject, 0 elsewhere).
void RenderSampleView(int subject, double degrees, int width, int height, Picture* colour,
                      Picture* mask);

// Renders and encodes every view of |subject| and fills |content|: header,
// texts, icon mesh (silhouettes of the front and +X views), preview (from
// the front view) and the two image sets.
bool MakeSampleContent(int subject, const SampleOptions& options, OvlContent* content,
                       std::string* error);
