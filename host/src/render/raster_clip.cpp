#include <tuple>

#include "raster_scan.h"

namespace raster {

int ClipNear(const ViewVertex in[3], ViewVertex out[4]) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const ViewVertex& a = in[i];
    const ViewVertex& b = in[(i + 1) % 3];
    const bool aIn = a.p.z <= -kNear, bIn = b.p.z <= -kNear;
    if (aIn) out[n++] = a;
    if (aIn != bIn) {
      // The crossing is computed from the same end whichever triangle asks,
      // so two triangles that share the edge get the same point and leave
      // no crack between them.
      const bool aFirst = std::tie(a.p.x, a.p.y, a.p.z) < std::tie(b.p.x, b.p.y, b.p.z);
      const ViewVertex& from = aFirst ? a : b;
      const ViewVertex& to = aFirst ? b : a;
      out[n++] = Between(from, to, (-kNear - from.p.z) / (to.p.z - from.p.z));
    }
  }
  return n;
}

// Without the guard band a vertex near the camera and far to its side
// projects billions of pixels away, where the scan can neither decide
// coverage nor hold the position in an integer. In a perspective view the
// guard band's planes meet at the camera, so they also cut away what the
// near plane's crossing, worked out in single precision, leaves behind the
// camera when the triangle is huge (its rounding is then larger than the
// near distance). They are cut in double precision.
int ClipToView(const Projector& proj, const ViewVertex in[3], ViewVertex out[kMaxClipped]) {
  int n = ClipNear(in, out);
  ViewVertex buffers[2][kMaxClipped];
  const ViewVertex* poly = out;
  int cuts = 0;
  const double focal = proj.perspective ? proj.focal : 1.0;
  // How far inside side |side| of the guard band a point is (negative
  // outside), in units that need not agree between sides.
  auto inside = [&](int side, const Point3& p) -> double {
    const double band = proj.perspective ? kGuardBand * -static_cast<double>(p.z) : kGuardBand;
    switch (side) {
      case 0: return band - focal * p.x;
      case 1: return band + focal * p.x;
      case 2: return band - focal * p.y;
      default: return band + focal * p.y;
    }
  };
  for (int side = 0; side < 4 && n > 0; ++side) {
    bool allIn = true;
    for (int i = 0; i < n && allIn; ++i) allIn = inside(side, poly[i].p) >= 0.0;
    if (allIn) continue;
    ViewVertex* next = buffers[cuts++ % 2];
    int m = 0;
    // A convex polygon gains at most one vertex; rounding can leave one a
    // hair from convex, and what it would add beyond the room is left out.
    auto put = [&](const ViewVertex& v) {
      if (m < kMaxClipped) next[m++] = v;
    };
    for (int i = 0; i < n; ++i) {
      const ViewVertex& a = poly[i];
      const ViewVertex& b = poly[(i + 1) % n];
      const double da = inside(side, a.p), db = inside(side, b.p);
      const bool aIn = da >= 0.0, bIn = db >= 0.0;
      if (aIn) put(a);
      if (aIn != bIn) {
        // From the same end whichever triangle asks, as at the near plane.
        const bool aFirst = std::tie(a.p.x, a.p.y, a.p.z) < std::tie(b.p.x, b.p.y, b.p.z);
        const ViewVertex& from = aFirst ? a : b;
        const ViewVertex& to = aFirst ? b : a;
        const double dFrom = aFirst ? da : db, dTo = aFirst ? db : da;
        const double s = dFrom / (dFrom - dTo);
        auto at = [s](float x, float y) { return static_cast<float>(x + (static_cast<double>(y) - x) * s); };
        put({Point3(at(from.p.x, to.p.x), at(from.p.y, to.p.y), at(from.p.z, to.p.z)), at(from.u, to.u), at(from.v, to.v)});
      }
    }
    poly = next;
    n = m;
  }
  if (poly != out) std::copy(poly, poly + n, out);
  return n;
}

}  // namespace raster
