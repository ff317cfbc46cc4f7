/*
 * Draws small figures made of simple solids by casting one parallel ray per pixel, and turns the
 * views into the content of an OVL file. MakeSampleContent takes a figure from AllSubjects and
 * starts worker threads; each calls RenderSampleView for its share of the directions, which tries
 * the ray of a pixel on every part with Intersect, and encodes picture and mask as JPEG. The
 * workers read one shared figure table and write to result slots of their own. Only after they are
 * joined are the kept front and side views made into icon mesh and preview, and the encoded images
 * handed over.
 */
#include "sample_subjects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "jpeg_datastream.h"

namespace {

struct Vec {
  double x = 0, y = 0, z = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The vector must not be zero: the division would turn every component into NaN.
Vec Normalized(Vec a) { return a * (1.0 / std::sqrt(Dot(a, a))); }

using Colour = std::array<std::uint8_t, 3>;

// A new shape also needs a case in Intersect; without one it reaches the final return there and is
// never hit.
enum class Shape { kSphere, kEllipsoid, kCapsule, kBox };

// One solid of a figure. Sphere: centre a, radius r. Ellipsoid: centre a,
// radii b. Capsule: segment a-b, radius r. Box: corners a (low) and b (high).
struct Primitive {
  Shape shape;
  Vec a, b;
  double r;
  Colour colour;
};

// The makers set the fields their shape does not use to zero. A sphere leaves b zero, so Intersect
// must take its radii from r.
Primitive Sphere(Vec c, double r, Colour col) { return {Shape::kSphere, c, {}, r, col}; }
Primitive Ellipsoid(Vec c, Vec radii, Colour col) { return {Shape::kEllipsoid, c, radii, 0, col}; }
Primitive Capsule(Vec a, Vec b, double r, Colour col) { return {Shape::kCapsule, a, b, r, col}; }
Primitive Box(Vec low, Vec high, Colour col) { return {Shape::kBox, low, high, 0, col}; }

// Nearest hit in front of the ray origin (direction |d| of unit length):
// distance, or -1, and the surface normal there.
double Intersect(const Primitive& p, Vec o, Vec d, Vec* normal) {
  // Each case looks at the surface where the ray enters, so an origin inside a solid counts as a
  // miss. The normal is written on a hit only.
  switch (p.shape) {
    case Shape::kSphere:
    case Shape::kEllipsoid: {
      const Vec radii = p.shape == Shape::kSphere ? Vec{p.r, p.r, p.r} : p.b;
      const Vec oc = o - p.a;
      // Dividing by the radii turns the ellipsoid into a unit sphere at the origin. The direction
      // is scaled too but not made unit length again, so t is still the distance in figure units.
      const Vec os{oc.x / radii.x, oc.y / radii.y, oc.z / radii.z};
      const Vec ds{d.x / radii.x, d.y / radii.y, d.z / radii.z};
      const double a = Dot(ds, ds), b = Dot(os, ds), c = Dot(os, os) - 1;
      // Quarter of the discriminant; below 0 the ray passes by. For radius 1 and an origin 5 in
      // front of the centre, a = 1, b = -5 and c = 24 give h = 1 and t = 4.
      const double h = b * b - a * c;
      if (h < 0) return -1;
      const double t = (-b - std::sqrt(h)) / a;
      if (t <= 0) return -1;
      // The normal is the gradient of the ellipsoid equation, hence the squared radii; the hit
      // point itself would point the wrong way unless all radii are equal.
      const Vec q = oc + d * t;
      *normal = Normalized({q.x / (radii.x * radii.x), q.y / (radii.y * radii.y),
                            q.z / (radii.z * radii.z)});
      return t;
    }
    case Shape::kCapsule: {
      const Vec ba = p.b - p.a, oa = o - p.a;
      const double baba = Dot(ba, ba), bard = Dot(ba, d), baoa = Dot(ba, oa);
      const double rdoa = Dot(d, oa), oaoa = Dot(oa, oa);
      // First the endless cylinder around the segment, with all terms multiplied by baba to avoid
      // a division. The round ends lie inside that cylinder, so a ray that misses it misses the
      // capsule.
      const double a = baba - bard * bard;
      double b = baba * rdoa - baoa * bard;
      double c = baba * oaoa - baoa * baoa - p.r * p.r * baba;
      double h = b * b - a * c;
      double t = -1;
      if (h >= 0) {
        t = (-b - std::sqrt(h)) / a;
        // Position of the hit along the segment, times baba: 0 is at a, baba is at b. Outside that
        // range the hit lies on no real wall, and the ball at the nearer end is tried instead.
        const double y = baoa + t * bard;
        if (!(y > 0 && y < baba)) {
          const Vec oc = y <= 0 ? oa : o - p.b;
          b = Dot(d, oc);
          c = Dot(oc, oc) - p.r * p.r;
          // The quadratic's first factor is left out here because |d| has length 1.
          h = b * b - c;
          t = h > 0 ? -b - std::sqrt(h) : -1;
        }
      }
      if (t <= 0) return -1;
      const Vec pa = o + d * t - p.a;
      // Finds the point of the segment closest to the hit; the clamp keeps it at an end for hits
      // on the round caps, so one formula serves wall and caps.
      const double k = std::clamp(Dot(pa, ba) / baba, 0.0, 1.0);
      *normal = Normalized(pa - ba * k);
      return t;
    }
    case Shape::kBox: {
      const double lo[3] = {p.a.x, p.a.y, p.a.z}, hi[3] = {p.b.x, p.b.y, p.b.z};
      const double org[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
      // The ray is inside the box where it is between both planes of all three axes: tNear is the
      // last entry, tFar the first exit, and axis and sign remember which face gave tNear.
      double tNear = -1e30, tFar = 1e30;
      int axis = 0;
      double sign = 1;
      for (int i = 0; i < 3; ++i) {
        // A ray parallel to the planes never crosses them, so it only has to start between them.
        // The views need this: their rays are level, so z is always such an axis, and at 270
        // degrees rounding leaves x near 2e-16 instead of 0.
        if (std::fabs(dir[i]) < 1e-12) {
          if (org[i] < lo[i] || org[i] > hi[i]) return -1;
          continue;
        }
        double t1 = (lo[i] - org[i]) / dir[i], t2 = (hi[i] - org[i]) / dir[i];
        // Entering through the low face gives a normal towards minus. A ray along +Y from y = -5
        // meets a box from 0.05 to 0.125 at t1 = 5.05 and t2 = 5.125, so the sign stays -1 and the
        // normal faces the ray.
        double s = -1;
        if (t1 > t2) {
          std::swap(t1, t2);
          s = 1;
        }
        if (t1 > tNear) {
          tNear = t1;
          axis = i;
          sign = s;
        }
        tFar = std::min(tFar, t2);
      }
      if (tNear > tFar || tNear <= 0) return -1;
      *normal = {axis == 0 ? sign : 0, axis == 1 ? sign : 0, axis == 2 ? sign : 0};
      return tNear;
    }
  }
  return -1;
}

struct Subject {
  SampleSubjectInfo info;
  std::uint32_t kind;
  double height;  // scene units
  double randomMin, randomMax;
  std::int32_t brightness;
  std::vector<Primitive> parts;  // in units of the subject height, feet at z 0
};

constexpr Colour kSkin{224, 172, 140}, kDark{25, 20, 20}, kWhite{245, 245, 245};

// A person facing -Y: left arm on +X, right arm on -X, face and badge in front,
// backpack and hair behind.
std::vector<Primitive> Person(Colour shirt, Colour trousers, Colour leftSleeve, Colour rightSleeve,
                              Colour hair, Colour pack) {
  // Parts may overlap, since the nearest hit wins. The hair is a ball slightly behind the head: it
  // reaches y = -0.057 in front, where the head reaches -0.072 and covers it, but 0.089 behind,
  // where it hides the head.
  return {
      Capsule({0.05, 0, 0.04}, {0.05, 0, 0.44}, 0.038, trousers),
      Capsule({-0.05, 0, 0.04}, {-0.05, 0, 0.44}, 0.038, trousers),
      Box({0.015, -0.08, 0}, {0.085, 0.03, 0.045}, kDark),  // shoes point forward
      Box({-0.085, -0.08, 0}, {-0.015, 0.03, 0.045}, kDark),
      Ellipsoid({0, 0, 0.6}, {0.11, 0.07, 0.17}, shirt),
      Capsule({0.135, 0, 0.72}, {0.16, -0.02, 0.46}, 0.032, leftSleeve),
      Capsule({-0.135, 0, 0.72}, {-0.16, -0.02, 0.46}, 0.032, rightSleeve),
      Sphere({0.162, -0.022, 0.43}, 0.034, kSkin),
      Sphere({-0.162, -0.022, 0.43}, 0.034, kSkin),
      Capsule({0, 0, 0.74}, {0, 0, 0.8}, 0.03, kSkin),
      Sphere({0, 0, 0.86}, 0.072, kSkin),
      Sphere({0, 0.016, 0.876}, 0.073, hair),
      Sphere({0.026, -0.064, 0.874}, 0.014, kDark),  // eyes
      Sphere({-0.026, -0.064, 0.874}, 0.014, kDark),
      Box({-0.022, -0.074, 0.824}, {0.022, -0.058, 0.834}, {150, 30, 40}),  // mouth
      Box({0.02, -0.076, 0.62}, {0.07, -0.05, 0.67}, kWhite),               // chest badge
      Box({-0.075, 0.05, 0.5}, {0.075, 0.125, 0.72}, pack),                 // backpack
  };
}

// The position in this list is the subject's index and goes into contentId2, so a new subject
// belongs at the end. All parts stay within 0.25 of the turning axis, which is half the picture
// width at the default 128 x 256; a narrower picture cuts them off.
const std::vector<Subject>& AllSubjects() {
  static const std::vector<Subject> subjects = [] {
    std::vector<Subject> s;
    s.push_back({{"People", "Anna", "people_anna"}, 1, 1.7, 1.6, 1.8, 80,
                 Person({200, 40, 40}, {40, 50, 110}, {240, 210, 40}, {30, 160, 170}, {110, 70, 30},
                        {230, 130, 30})});
    s.push_back({{"People", "Ben", "people_ben"}, 1, 1.82, 1.7, 1.95, 75,
                 Person({50, 150, 60}, {120, 120, 125}, {200, 50, 190}, {245, 245, 245}, {20, 20, 20},
                        {40, 70, 200})});
    const Colour bark{110, 75, 45};
    s.push_back({{"Trees", "Oak", "trees_oak"}, 3, 6.0, 5.0, 7.5, 70,
                 {
                     Capsule({0, 0, 0}, {0, 0, 0.46}, 0.035, bark),
                     Sphere({0, 0, 0.68}, 0.2, {60, 140, 50}),
                     Box({-0.045, -0.075, 0.2}, {0.045, -0.03, 0.3}, {210, 30, 30}),  // sign in front
                     Box({-0.04, 0.15, 0.55}, {0.04, 0.235, 0.65}, {40, 80, 210}),    // birdhouse behind
                     Sphere({0.19, -0.03, 0.72}, 0.032, {250, 140, 20}),              // fruit on the left
                     Sphere({0.18, 0.05, 0.6}, 0.032, {250, 140, 20}),
                     Capsule({-0.03, 0, 0.33}, {-0.2, 0, 0.43}, 0.015, bark),  // branch on the right
                     Sphere({-0.2, 0, 0.43}, 0.032, {150, 50, 190}),
                 }});
    s.push_back({{"Trees", "Fir", "trees_fir"}, 3, 8.0, 6.5, 9.5, 65,
                 {
                     Capsule({0, 0, 0}, {0, 0, 0.25}, 0.03, bark),
                     Ellipsoid({0, 0, 0.36}, {0.2, 0.2, 0.12}, {30, 100, 50}),
                     Ellipsoid({0, 0, 0.56}, {0.15, 0.15, 0.12}, {40, 120, 60}),
                     Ellipsoid({0, 0, 0.75}, {0.1, 0.1, 0.12}, {50, 140, 70}),
                     Sphere({0, 0, 0.9}, 0.04, {30, 90, 40}),
                     Sphere({0, -0.2, 0.38}, 0.035, {250, 220, 30}),                 // star in front
                     Box({-0.03, 0.12, 0.5}, {0.03, 0.17, 0.62}, {210, 30, 30}),     // ribbon behind
                     Sphere({0.2, 0, 0.33}, 0.035, kWhite),                          // lantern on the left
                     Capsule({-0.195, 0, 0}, {-0.195, 0, 0.1}, 0.008, bark),         // sign post on the right
                     Box({-0.225, -0.03, 0.08}, {-0.165, 0.03, 0.16}, {40, 80, 210}),
                 }});
    return s;
  }();
  return subjects;
}

}  // namespace

const std::vector<SampleSubjectInfo>& SampleSubjects() {
  static const std::vector<SampleSubjectInfo> infos = [] {
    std::vector<SampleSubjectInfo> v;
    for (const Subject& s : AllSubjects()) v.push_back(s.info);
    return v;
  }();
  return infos;
}

void RenderSampleView(int subject, double degrees, int width, int height, Picture* colour,
                      Picture* mask) {
  // An index outside the list throws here, a negative one too, as the cast makes it huge.
  const Subject& s = AllSubjects().at(static_cast<std::size_t>(subject));
  *colour = Picture{width, height, 3, std::vector<std::uint8_t>(std::size_t(width) * height * 3, 0)};
  *mask = Picture{width, height, 1, std::vector<std::uint8_t>(std::size_t(width) * height, 0)};
  const double angle = degrees * M_PI / 180.0;
  // At 270 degrees the camera stands on -Y and its right is +X, so the front view shows the
  // figure's left arm on the right of the picture.
  const Vec toCamera{std::cos(angle), std::sin(angle), 0};
  const Vec right{-std::sin(angle), std::cos(angle), 0};  // the camera's right
  const Vec up{0, 0, 1};
  // A light over the camera's left shoulder, so that every view is lit.
  const Vec light = Normalized(toCamera * 0.8 + up * 0.5 + right * -0.35);
  const double aspect = double(width) / height;
  for (int py = 0; py < height; ++py) {
    // The picture height covers exactly one subject height, sampled at pixel centres with row 0 on
    // top: of 256 rows the first is at z = 0.998 and the last at 0.002.
    const double z = 1.0 - (py + 0.5) / height;
    for (int px = 0; px < width; ++px) {
      const double h = ((px + 0.5) / width - 0.5) * aspect;
      // All rays are parallel, so the 5 does not change the size of the figure; it only has to put
      // the origin outside every part.
      const Vec origin = right * h + up * z + toCamera * 5.0;
      double nearest = 1e30;
      const Primitive* hit = nullptr;
      Vec normal;
      for (const Primitive& part : s.parts) {
        Vec n;
        const double t = Intersect(part, origin, toCamera * -1.0, &n);
        // On equal distances the part listed first stays. The normal is taken over only together
        // with a hit, because a miss leaves n unset.
        if (t > 0 && t < nearest) {
          nearest = t;
          hit = &part;
          normal = n;
        }
      }
      // Pixels without a hit keep the zeros both pictures were filled with.
      if (!hit) continue;
      // Surfaces turned away from the light keep 35 percent of their colour: a channel of 200
      // becomes 70 there and 135 where the dot product is 0.5.
      const double shade = 0.35 + 0.65 * std::max(0.0, Dot(normal, light));
      std::uint8_t* out = &colour->pixels[(std::size_t(py) * width + px) * 3];
      for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::min(255.0, hit->colour[c] * shade));
      mask->pixels[std::size_t(py) * width + px] = 255;
    }
  }
}

bool MakeSampleContent(int subject, const SampleOptions& options, OvlContent* content,
                       std::string* error) {
  if (subject < 0 || subject >= static_cast<int>(AllSubjects().size())) {
    if (error) *error = "no sample subject " + std::to_string(subject);
    return false;
  }
  const int n = options.angleCount;
  // These checks come before |content| is reset, so refused options leave it as it was. A later
  // encoding failure leaves it partly filled.
  if (n < 1 || n > 100000 || options.width < 8 || options.height < 8 || options.width > 4096 ||
      options.height > 4096) {
    if (error) *error = "sample options out of range (angles 1 to 100000, sizes 8 to 4096)";
    return false;
  }
  const Subject& s = AllSubjects()[static_cast<std::size_t>(subject)];
  *content = OvlContent{};
  OvlHeader& h = content->header;
  h.kind = s.kind;
  h.contentId1 = 0x4F564C53;  // the samples' own identity range
  h.contentId2 = 0x100 + static_cast<std::uint32_t>(subject);
  h.height = s.height;
  // Gives the object the proportions of the picture: height 1.7 at 128 x 256 makes width 0.85.
  h.width = s.height * options.width / options.height;
  h.randomHeightMin = s.randomMin;
  h.randomHeightMax = s.randomMax;
  h.brightness = s.brightness;
  content->contentType = s.info.contentType;
  content->name = s.info.name;
  content->objectName = s.info.name;
  content->line3 = "Sample subject made by ovlpack: " + std::to_string(n) + " views of " +
                   std::to_string(options.width) + " x " + std::to_string(options.height);

  // Render and encode in parallel; each view is independent.
  std::vector<std::vector<std::uint8_t>> colours(static_cast<std::size_t>(n)), masks(colours.size());
  // One slot per view, sized before the threads start. No vector may grow while they run, as they
  // write to the elements without a lock.
  std::vector<std::string> failures(colours.size());
  Picture front, frontMask, side, sideMask;
  // hardware_concurrency may return 0 when the number is unknown; one thread is used then.
  const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<std::uint8_t> rgbMask;
      // Each thread takes every threads-th view, so no view has two writers: with 8 threads,
      // thread 3 renders 3, 11, 19 and so on. Threads numbered n or above do nothing.
      for (int i = static_cast<int>(t); i < n; i += static_cast<int>(threads)) {
        Picture colour, mask;
        RenderSampleView(subject, ViewDirectionDegrees(i, n), options.width, options.height, &colour,
                         &mask);
        // The encoder gets three channels per pixel, so the grey mask value is repeated. The
        // buffer is reused for all views of the thread.
        rgbMask.resize(mask.pixels.size() * 3);
        for (std::size_t p = 0; p < mask.pixels.size(); ++p)
          rgbMask[3 * p] = rgbMask[3 * p + 1] = rgbMask[3 * p + 2] = mask.pixels[p];
        const auto k = static_cast<std::size_t>(i);
        if (!EncodeJpegBytes(colour.pixels.data(), colour.width, colour.height, options.quality,
                             &colours[k], &failures[k]) ||
            !EncodeJpegBytes(rgbMask.data(), mask.width, mask.height, 95, &masks[k], &failures[k]))
          continue;
        // View n / 2 is seen from 450 - 180 = 270 degrees, the front, and view n / 4 from 360, the
        // +X side, exactly so when n divides by 4. One thread owns each index, so these shared
        // pictures need no lock. They are moved only after encoding has read them.
        if (i == n / 2) {
          front = std::move(colour);
          frontMask = std::move(mask);
        } else if (i == n / 4) {
          side = std::move(colour);
          sideMask = std::move(mask);
        }
      }
    });
  }
  // Everything below reads what the workers wrote, so all of them must have ended.
  for (std::thread& w : workers) w.join();
  // Searching in view order reports the lowest failed view, whichever thread finished first.
  for (std::size_t i = 0; i < failures.size(); ++i)
    if (!failures[i].empty()) {
      if (error) *error = "view " + std::to_string(i) + ": " + failures[i];
      return false;
    }
  // With n = 1 both indexes are 0 and the front branch took the view, so sideMask is still empty.
  if (n / 4 == n / 2) sideMask = frontMask;  // a single view
  content->centreRecord = {0, 0, 0};  // the figures stand on the turning axis
  SilhouetteIconMesh(frontMask, sideMask, h.width / h.height, 0, 12, content);
  content->preview = MakePreviewBlock(front, frontMask);
  AssignViewImages(std::move(colours), std::move(masks), content);
  return true;
}
