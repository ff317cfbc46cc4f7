// Where photographs go on the ring of views that ovlpack writes.
//
// N photographs taken at equal steps around the subject become a ring of
// N + 1 images whose last repeats the first: the figure object spreads an
// OVL file's images over a full turn with the first and the last at the same
// direction, so image i of the N + 1 is seen from exactly the direction of
// photograph i (ViewDirectionDegrees in content_images.h).
//
// Photographs named by angle ("anna_045.png") go by that angle: a ring of
// N steps has its image k at the angle k * 360 / N, where the angle counts in
// the order of the images (0 the back, 90 the subject's left, 180 the front,
// 270 its right), and image k shows the photograph whose angle is nearest.
#pragma once

#include <string>
#include <vector>

// The angle a file name gives: the last number of its stem, with an
// optional decimal fraction ("anna_045.png" 45, "turn-22.5.tif" 22.5), taken
// modulo 360. False when the stem holds no number.
bool AngleFromName(const std::string& fileName, double* degrees);

// Which photograph each image of a ring shows.
struct RingPlan {
  int steps = 0;                    // N: the ring has N + 1 images
  std::vector<int> photoOfImage;    // N + 1 entries: index into the photographs
  std::vector<std::string> warnings;  // one line each
};

// The ring for photographs at equal steps, in the order given.
RingPlan RingInOrder(int photographs);

// The ring for photographs at |angles| (degrees, any order; |names| for the
// messages). |steps| of 0 takes N from the smallest gap between two angles
// (360 / gap, rounded). Image k shows the photograph nearest to k * 360 / N;
// a warning names each image with no photograph within half a step and each
// photograph that no image shows. Fails when two photographs have the same
// angle or N would be above |maxSteps|.
bool RingByAngles(const std::vector<double>& angles, const std::vector<std::string>& names, int steps,
                  int maxSteps, RingPlan* plan, std::string* error);
