/*
 * Works out which photograph each image of a closed ring shows, either from the given order or
 * from angles that can be read out of file names. Angles are compared modulo 360, so the seam
 * between the last and first photograph counts like any other gap. Both planners end the list with
 * a repeat of its first entry, making it one longer than the step count.
 */
#include "photo_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// fmod keeps the sign of its input, so -90 stays -90 until the added turn makes it 270.
double Wrap(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  return d;
}

// The shorter way round between two angles.
double Apart(double a, double b) {
  // For 350 and 10 the plain difference is 340, and the way across zero gives 20.
  const double d = std::fabs(Wrap(a) - Wrap(b));
  return std::min(d, 360.0 - d);
}

std::string Degrees(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}

}  // namespace

bool AngleFromName(const std::string& fileName, double* degrees) {
  const std::string stem = std::filesystem::path(fileName).stem().string();
  // The last run of digits, with a fraction when a point and digits precede
  // it directly ("22.5").
  std::size_t end = stem.size();
  while (end > 0 && !std::isdigit(static_cast<unsigned char>(stem[end - 1]))) --end;
  if (end == 0) return false;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(stem[begin - 1]))) --begin;
  // In "turn-22.5" the first scan stops at the 5; the point with a digit before it extends the
  // number to 22.5. The hyphen is never taken as a sign.
  if (begin >= 2 && stem[begin - 1] == '.' && std::isdigit(static_cast<unsigned char>(stem[begin - 2]))) {
    begin -= 1;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(stem[begin - 1]))) --begin;
  }
  const std::string number = stem.substr(begin, end - begin);
  // The length limit keeps stod within range; a longer run of digits counts as no angle.
  if (number.size() > 12) return false;
  *degrees = Wrap(std::stod(number));
  return true;
}

RingPlan RingInOrder(int photographs) {
  RingPlan plan;
  plan.steps = photographs;
  plan.photoOfImage.resize(std::size_t(photographs) + 1);
  // Four photographs give 0 1 2 3 and then the closing 0.
  std::iota(plan.photoOfImage.begin(), plan.photoOfImage.end() - 1, 0);
  plan.photoOfImage.back() = 0;
  return plan;
}

bool RingByAngles(const std::vector<double>& angles, const std::vector<std::string>& names, int steps,
                  int maxSteps, RingPlan* plan, std::string* error) {
  if (angles.empty()) return Fail(error, "no photographs");
  std::vector<std::size_t> order(angles.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return Wrap(angles[a]) < Wrap(angles[b]); });
  double smallest = 360.0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t a = order[k], b = order[(k + 1) % order.size()];
    // A lone photograph is its own neighbour, so the gap stays 360 and yields one step.
    if (a == b) break;
    // The last photograph is measured across zero to the first: 350 and 10 are 20 apart.
    const double gap = k + 1 < order.size() ? Wrap(angles[b]) - Wrap(angles[a]) : 360.0 - Wrap(angles[a]) + Wrap(angles[b]);
    // Sorting puts equal angles side by side, so this finds every clash, including 0 against 360,
    // even when the step count is given.
    if (gap < 1e-9)
      return Fail(error, names[a] + " and " + names[b] + " are both at " + Degrees(Wrap(angles[a])) + " degrees");
    smallest = std::min(smallest, gap);
  }
  if (steps <= 0) {
    const double n = std::round(360.0 / smallest);
    // Compared as a double because a tiny gap gives a count too large for an int.
    if (n > maxSteps)
      return Fail(error, "photographs " + Degrees(smallest) + " degrees apart would make a ring of " + Degrees(n) +
                             " steps, more than " + std::to_string(maxSteps) + " (give --views N)");
    steps = std::max(1, int(n));
  }
  if (steps > maxSteps) return Fail(error, "a ring of " + std::to_string(steps) + " steps is more than " +
                                               std::to_string(maxSteps));
  RingPlan out;
  out.steps = steps;
  const double step = 360.0 / steps;
  std::vector<bool> used(angles.size(), false);
  for (int k = 0; k < steps; ++k) {
    const double at = k * step;
    std::size_t best = 0;
    // The small margin makes a tie go to the photograph listed first instead of to rounding noise.
    for (std::size_t p = 1; p < angles.size(); ++p)
      if (Apart(angles[p], at) < Apart(angles[best], at) - 1e-9) best = p;
    used[best] = true;
    out.photoOfImage.push_back(int(best));
    // With 8 steps the limit is 22.5 degrees; a farther photograph is still used, but with a
    // warning.
    if (Apart(angles[best], at) > step / 2 + 1e-9)
      out.warnings.push_back("image " + std::to_string(k) + " (at " + Degrees(at) + " degrees) has no photograph within " +
                             Degrees(step / 2) + " degrees; it shows " + names[best] + " (at " +
                             Degrees(Wrap(angles[best])) + ")");
  }
  out.photoOfImage.push_back(out.photoOfImage.front());
  for (std::size_t p = 0; p < angles.size(); ++p)
    if (!used[p])
      out.warnings.push_back(names[p] + " (at " + Degrees(Wrap(angles[p])) + " degrees) is shown by no image of the " +
                             std::to_string(steps) + "-step ring");
  *plan = std::move(out);
  return true;
}
