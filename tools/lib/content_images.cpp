/*
 * Derives the parts of an OvlContent that come from pictures: preview, centre offset, icon mesh
 * and image tables. The silhouettes and the centre offset locate the subject through SubjectRows
 * and ColumnsInRows, which apply one coverage threshold, while the preview and the centre's mean
 * use coverage as a weight. SilhouetteIconMesh and ReadObjIconMesh are two ways to fill the same
 * mesh fields, each replacing what was there. The two Assign functions store colour streams first
 * and alpha streams after them, so an alpha table entry is a colour position plus the number of
 * colour streams.
 */
#include "content_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// The preview's background where the mask leaves the subject out.
constexpr std::uint8_t kPreviewBackground[3] = {214, 218, 224};  // R, G, B

// Coverage at or above this counts as subject when outlines are traced.
constexpr int kSubjectCoverage = 128;

// Rows and column extent of the subject in one band of a mask.
struct Extent {
  // Starting with first above last makes a fresh extent empty and lets min and max take the first
  // hit without a special case.
  int first = std::numeric_limits<int>::max();
  int last = -1;
  bool empty() const { return last < first; }
};

// Both row limits are inclusive and must lie within the mask.
Extent ColumnsInRows(const Picture& mask, int top, int bottom) {
  Extent e;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < mask.width; ++x)
      if (mask.Coverage(x, y) >= kSubjectCoverage) {
        e.first = std::min(e.first, x);
        e.last = std::max(e.last, x);
      }
  return e;
}

Extent SubjectRows(const Picture& mask) {
  Extent rows;
  for (int y = 0; y < mask.height; ++y)
    if (!ColumnsInRows(mask, y, y).empty()) {
      rows.first = std::min(rows.first, y);
      // Rows are visited downwards, so the latest hit is the last row. Rows between first and last
      // may still be without subject.
      rows.last = y;
    }
  return rows;
}

// Appends the bands of one silhouette; |place| turns (horizontal, z) into a
// point in the silhouette's plane.
template <typename Place>
void AddSilhouette(const Picture& mask, double aspect, double centre, int bands, Place place,
                   OvlContent* content) {
  if (mask.width < 1 || mask.height < 1) return;
  const Extent rows = SubjectRows(mask);
  if (rows.empty()) return;
  const int subjectRows = rows.last - rows.first + 1;
  // No more bands than subject rows, so each band has at least one row, and never fewer than one
  // band.
  bands = std::max(1, std::min(bands, subjectRows));
  auto horizontal = [&](int column) {
    // Turns a column's left edge into subject heights from the standing point. Column 150 of 200
    // with centre 5 and aspect 0.5 gives (0.75 - 0.5 - 0.05) * 0.5 = 0.1.
    return (double(column) / mask.width - 0.5 - centre / 100.0) * aspect;
  };
  auto z = [&](int row) { return 1.0 - double(row) / mask.height; };
  for (int b = 0; b < bands; ++b) {
    // The integer split leaves neither gap nor overlap: 10 rows in 4 bands start at 0, 2, 5 and 7,
    // and each ends just before the next start.
    const int top = rows.first + b * subjectRows / bands;
    const int bottom = rows.first + (b + 1) * subjectRows / bands - 1;
    const Extent cols = ColumnsInRows(mask, top, bottom);
    // A band that falls into a gap of the subject adds no rectangle, and the silhouette stays open
    // there.
    if (cols.empty()) continue;
    // Taken before the points are added, because face indexes count through the whole list, which
    // the second silhouette continues.
    const auto base = static_cast<std::uint32_t>(content->meshPoints.size());
    // The + 1 here and on the lower row reaches the far edge of the last pixel, so a subject one
    // column wide still has a width.
    const double left = horizontal(cols.first), right = horizontal(cols.last + 1);
    const double low = z(bottom + 1), high = z(top);
    content->meshPoints.push_back(place(left, low));
    content->meshPoints.push_back(place(right, low));
    content->meshPoints.push_back(place(right, high));
    content->meshPoints.push_back(place(left, high));
    // Two triangles per band; the diagonal 0-2 stays hidden.
    content->meshFaces.push_back({base, base + 1, base + 2, {true, true, false}});
    content->meshFaces.push_back({base, base + 2, base + 3, {false, true, true}});
  }
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

int Picture::Coverage(int x, int y) const {
  const std::uint8_t* p = at(x, y);
  // The division rounds down, and the fourth channel of an RGBA picture plays no part in its
  // coverage.
  return channels < 3 ? p[0] : (p[0] + p[1] + p[2]) / 3;
}

void Picture::Rgb(int x, int y, std::uint8_t rgb[3]) const {
  const std::uint8_t* p = at(x, y);
  for (int c = 0; c < 3; ++c) rgb[c] = channels < 3 ? p[0] : p[c];
}

double ViewDirectionDegrees(int imageIndex, int imageCount) {
  if (imageCount < 2) return 90.0;
  // The first and last images share a direction: five images give 90, 0, 270, 180 and 90 degrees.
  // Within the ring the value before fmod is at least 90; only indexes well beyond it need the
  // correction below.
  double degrees = std::fmod(450.0 - imageIndex * 360.0 / (imageCount - 1), 360.0);
  if (degrees < 0) degrees += 360.0;
  return degrees;
}

std::vector<std::uint8_t> MakePreviewBlock(const Picture& colour, const Picture& mask) {
  std::vector<std::uint8_t> block(kPreviewBlockSize);
  // The whole block gets the background first, which covers the borders around the scaled picture
  // and the early return for an empty one.
  for (std::size_t i = 0; i < block.size(); i += 3) {
    block[i] = kPreviewBackground[2];
    block[i + 1] = kPreviewBackground[1];
    block[i + 2] = kPreviewBackground[0];
  }
  if (colour.width < 1 || colour.height < 1) return block;
  // A mask of another size is ignored and the whole picture then counts as subject.
  const bool useMask = mask.width == colour.width && mask.height == colour.height;
  const double scale =
      std::min(double(kPreviewWidth) / colour.width, double(kPreviewHeight) / colour.height);
  // The smaller scale makes both sides fit: 200 x 400 becomes 49 x 98, with 37 columns of
  // background on the left. The minimum of 1 keeps extremely narrow pictures visible.
  const int w = std::max(1, int(std::lround(colour.width * scale)));
  const int h = std::max(1, int(std::lround(colour.height * scale)));
  const int left = (kPreviewWidth - w) / 2, top = (kPreviewHeight - h) / 2;
  for (int py = 0; py < h; ++py) {
    const int y0 = py * colour.height / h;
    const int y1 = std::max(y0 + 1, (py + 1) * colour.height / h);
    for (int px = 0; px < w; ++px) {
      const int x0 = px * colour.width / w;
      const int x1 = std::max(x0 + 1, (px + 1) * colour.width / w);
      // Box average of the covered colour, then over the background.
      double sum[3] = {0, 0, 0}, coverage = 0;
      int count = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const double a = useMask ? mask.Coverage(x, y) / 255.0 : 1.0;
          std::uint8_t rgb[3];
          colour.Rgb(x, y, rgb);
          // Weighting by coverage keeps the backdrop's colour out of the edges: a covered red
          // pixel averaged with an uncovered green one gives pure red at half alpha.
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c] * a;
          coverage += a;
          ++count;
        }
      const double alpha = coverage / count;
      std::uint8_t* out = &block[std::size_t(top + py) * kPreviewRowBytes + std::size_t(left + px) * 3];
      for (int c = 0; c < 3; ++c) {
        const double subject = coverage > 0 ? sum[c] / coverage : 0;
        const double v = subject * alpha + kPreviewBackground[c] * (1 - alpha);
        // Index 2 - c turns R, G, B into the stored order of blue, green, red.
        out[2 - c] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      }
    }
  }
  return block;
}

double CentreOffsetFromMask(const Picture& mask) {
  if (mask.width < 1 || mask.height < 1) return 0;
  const Extent rows = SubjectRows(mask);
  if (rows.empty()) return 0;
  // The lowest tenth of the subject: where it meets the ground.
  const int band = std::max(1, (rows.last - rows.first + 1) / 10);
  double sum = 0, weight = 0;
  for (int y = rows.last - band + 1; y <= rows.last; ++y)
    for (int x = 0; x < mask.width; ++x) {
      const int a = mask.Coverage(x, y);
      // The pixel's middle is what counts, so a centred subject gives exactly 0. Feet that fill
      // columns 50 to 59 of 100 have their mean at 55, which is 5 percent.
      sum += (x + 0.5) * a;
      weight += a;
    }
  if (weight == 0) return 0;
  return (sum / weight / mask.width - 0.5) * 100.0;
}

void SilhouetteIconMesh(const Picture& frontMask, const Picture& sideMask, double aspect,
                        double centre, int bands, OvlContent* content) {
  // The lists are cleared here and not in AddSilhouette, since both calls below append to them.
  content->meshScale = 0;
  content->meshPoints.clear();
  content->meshFaces.clear();
  // The front view's columns run towards +X, the view from +X's towards +Y.
  AddSilhouette(frontMask, aspect, centre, bands,
                [](double h, double z) { return std::array<double, 3>{h, 0, z}; }, content);
  AddSilhouette(sideMask, aspect, centre, bands,
                [](double h, double z) { return std::array<double, 3>{0, h, z}; }, content);
}

void AssignViewImages(std::vector<std::vector<std::uint8_t>> colour,
                      std::vector<std::vector<std::uint8_t>> alpha, OvlContent* content) {
  // Counted before the move empties the vector. There must be as many alpha streams as colour
  // streams: with three of each, the views use images 0 to 2 and 3 to 5, and the extra entries
  // name 1 and 4.
  const auto n = static_cast<std::uint32_t>(colour.size());
  content->header.angleCount = static_cast<std::int32_t>(n);
  content->images = std::move(colour);
  for (auto& image : alpha) content->images.push_back(std::move(image));
  const std::uint32_t entries = std::max<std::uint32_t>(n, kPlainNameImageIndex + 1);
  content->colorTable.assign(entries, n / 2);
  content->alphaTable.assign(entries, n + n / 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    content->colorTable[i] = i;
    content->alphaTable[i] = n + i;
  }
}

void AssignRingImages(std::vector<std::vector<std::uint8_t>> colour,
                      std::vector<std::vector<std::uint8_t>> alpha, const std::vector<int>& photoOfImage,
                      OvlContent* content) {
  const auto photos = static_cast<std::uint32_t>(colour.size());
  const auto size = static_cast<std::uint32_t>(photoOfImage.size());
  content->header.angleCount = static_cast<std::int32_t>(size);
  content->images = std::move(colour);
  for (auto& image : alpha) content->images.push_back(std::move(image));
  const std::uint32_t entries = std::max<std::uint32_t>(size, kPlainNameImageIndex + 1);
  // The ring must not be empty, as size - 1 is unsigned. For four photographs in a ring 0, 1, 2,
  // 3, 0 the front is photograph 2, and the alpha table begins 4, 5, 6, 7, 4.
  const auto front = static_cast<std::uint32_t>(photoOfImage[(size - 1) / 2]);
  content->colorTable.assign(entries, front);
  content->alphaTable.assign(entries, photos + front);
  for (std::uint32_t k = 0; k < size; ++k) {
    content->colorTable[k] = static_cast<std::uint32_t>(photoOfImage[k]);
    content->alphaTable[k] = photos + static_cast<std::uint32_t>(photoOfImage[k]);
  }
}

bool ReadObjIconMesh(const std::string& path, OvlContent* content, std::string* error) {
  std::ifstream in(path);
  if (!in) return Fail(error, "cannot open " + path);
  // Parsing fills local lists that move into the content only at the end, so a failed read leaves
  // the content as it was. Lines of any kind other than v and f are skipped.
  std::vector<std::array<double, 3>> points;
  std::vector<OvlMeshFace> faces;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (kind == "v") {
      std::array<double, 3> p;
      if (!(words >> p[0] >> p[1] >> p[2])) return Fail(error, where + ": a vertex needs x, y and z");
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return Fail(error, where + ": vertex is not finite");
      points.push_back(p);
    } else if (kind == "f") {
      std::vector<std::uint32_t> corners;
      std::string corner;
      while (words >> corner) {
        char* end = nullptr;
        // The number ends at the first slash, so "7/2/3" reads as 7. Only vertices that stand
        // above the face in the file can be named: after eight of them both "8" and "-1" mean
        // position 7.
        const long index = std::strtol(corner.c_str(), &end, 10);
        const long count = static_cast<long>(points.size());
        // 1-based; negative counts back from the latest vertex.
        const long resolved = index > 0 ? index - 1 : count + index;
        if (end == corner.c_str() || index == 0 || resolved < 0 || resolved >= count)
          return Fail(error, where + ": face corner \"" + corner + "\" names no vertex");
        corners.push_back(static_cast<std::uint32_t>(resolved));
      }
      if (corners.size() < 3) return Fail(error, where + ": a face needs three corners");
      // A quad becomes 0-1-2 with its last edge hidden and 0-2-3 with its first edge hidden; a
      // plain triangle keeps all three edges.
      for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        // Fan from corner 0: only the polygon's own edges are visible.
        faces.push_back({corners[0], corners[i], corners[i + 1],
                         {i == 1, true, i + 2 == corners.size()}});
      }
    }
  }
  if (points.empty()) return Fail(error, path + ": no vertices");
  double low = points[0][2], high = points[0][2];
  for (const auto& p : points) {
    low = std::min(low, p[2]);
    high = std::max(high, p[2]);
  }
  for (auto& p : points) p[2] -= low;
  // A flat model has no height to scale by and gets 0.
  content->meshScale = high > low ? high - low : 0;
  content->meshPoints = std::move(points);
  content->meshFaces = std::move(faces);
  return true;
}
