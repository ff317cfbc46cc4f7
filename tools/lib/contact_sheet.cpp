/*
 * Paints one RGB picture that sums up an OVL file. MakeContactSheet inspects the file and refuses
 * an unusable header or view count before it touches the caller's sheet, then derives the layout
 * from the view count and paints header lines, preview, icon mesh and views in that order.
 * Painting ends in Canvas::Put, which clips at the picture's edges, so the drawing code above it
 * needs no bounds checks. For each view DecodeView fetches the colour and mask images, Sample
 * shrinks both, and the blend goes over a checker. A view that fails to decode costs only its own
 * cell and a line in the problems list.
 */
#include "contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "jpeg_datastream.h"
#include "ovl_format.h"
#include "ovl_inspect.h"
#include "picture_text.h"
#include "platform/file_io.h"

namespace {

// The host's 3 x 5 pixel font (picture_text.h); characters it lacks are
// drawn as '?'.
constexpr int kScale = 2;                    // font pixels are 2 x 2
// Comes to 8 picture pixels a character and 14 a line; the sheet's minimum width and the label
// centring are computed from these.
constexpr int kCharWidth = 4 * kScale;       // three columns and a gap
constexpr int kLineHeight = 7 * kScale;      // five rows and a gap

const std::uint8_t* GlyphRows(char c) {
  const std::uint8_t* rows = PictureGlyphRows(c);
  // The fallback is not tested again, so the font must hold '?': Text indexes the returned rows
  // without a null check.
  return rows != nullptr ? rows : PictureGlyphRows('?');
}

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kPaper = {36, 38, 44};
constexpr Rgb kInk = {235, 235, 235};
constexpr Rgb kDim = {150, 155, 165};
constexpr Rgb kWire = {120, 200, 255};
constexpr Rgb kCross = {220, 40, 40};
constexpr Rgb kCheckLight = {200, 200, 200}, kCheckDark = {140, 140, 140};
constexpr int kChecker = 6;

class Canvas {
 public:
  // Keeps only the pointer, so the sheet must outlive the canvas. Size and buffer are set before
  // the first Put, because Put takes its limits and its row stride from the sheet.
  Canvas(int w, int h, ContactSheet* sheet) : sheet_(sheet) {
    sheet->width = w;
    sheet->height = h;
    sheet->rgb.assign(std::size_t(w) * h * 3, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Put(x, y, kPaper);
  }
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= sheet_->width || y >= sheet_->height) return;
    std::uint8_t* p = &sheet_->rgb[(std::size_t(y) * sheet_->width + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  // Character i starts at x + i * 8 and there is no wrapping; the default limit is so high that it
  // amounts to none, and text past the right edge is clipped by Put.
  void Text(int x, int y, const std::string& text, Rgb c, int maxChars = 1 << 20) {
    for (std::size_t i = 0; i < text.size() && int(i) < maxChars; ++i) {
      const std::uint8_t* rows = GlyphRows(text[i]);
      // The leftmost font column is bit 2 of a row byte: 4 >> col tests 4, 2, 1. Each set bit
      // becomes a 2 x 2 block.
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (rows[row] & (4 >> col))
            for (int dy = 0; dy < kScale; ++dy)
              for (int dx = 0; dx < kScale; ++dx) Put(x + int(i) * kCharWidth + col * kScale + dx, y + row * kScale + dy, c);
    }
  }
  void Line(double x0, double y0, double x1, double y1, Rgb c) {
    // One step more than the longer axis keeps neighbouring points less than a pixel apart and the
    // divisor above zero for a line of no length. From (0,0) to (10,4) it takes 11 steps. The cap
    // of 4000 bounds the work for far-off end points. Coordinates must be finite.
    const int steps = int(std::min(4000.0, std::max(std::fabs(x1 - x0), std::fabs(y1 - y0)))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double s = double(i) / steps;
      Put(int(std::lround(x0 + (x1 - x0) * s)), int(std::lround(y0 + (y1 - y0) * s)), c);
    }
  }

 private:
  ContactSheet* sheet_;
};

std::string Number(double v) {
  char text[48];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Decodes image |index| of |set|; false with |why|.
bool DecodeView(std::FILE* file, ImageSet set, int index, DecodedImage* image, std::string* why) {
  std::uint64_t offset = 0;
  if (!ReadImageTableEntry(file, set, index, &offset, why)) return false;
  // DecodeJpegAt is given no offset, so this step has to come right before it on the same FILE.
  if (!LocateImage(file, set, index)) {
    *why = "its table entry names offset " + std::to_string(offset) + ", outside the file";
    return false;
  }
  return DecodeJpegAt(file, image, why);
}

// The sample of |image| for thumbnail pixel (tx, ty) of a tw x th thumbnail:
// the mean over the source pixels it covers, as RGB (grey repeated).
void Sample(const DecodedImage& image, int tx, int ty, int tw, int th, double out[3]) {
  // The range is half open and holds at least one source column even when the thumbnail is larger
  // than the image, so the count below cannot be zero. With 100 columns on 64, pixel 1 covers
  // columns 1 and 2; with 10 columns on 64, pixel 5 reads column 0 alone.
  const int x0 = tx * image.width / tw, x1 = std::max(x0 + 1, (tx + 1) * image.width / tw);
  const int y0 = ty * image.height / th, y1 = std::max(y0 + 1, (ty + 1) * image.height / th);
  double sum[3] = {0, 0, 0};
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * image.components];
      for (int c = 0; c < 3; ++c) sum[c] += image.components >= 3 ? p[c] : p[0];
      ++count;
    }
  for (int c = 0; c < 3; ++c) out[c] = sum[c] / count;
}

}  // namespace

bool MakeContactSheet(const std::string& path, ContactSheet* sheet, std::string* error) {
  const OvlInspection in = InspectOvlFile(path, false);
  if (!in.opened) {
    *error = path + ": " + in.openError;
    return false;
  }
  if (!in.headerRead) {
    *error = path + ": too short for an OVL header";
    return false;
  }
  const OvlHeader& h = in.header;
  // The lower limit also keeps the column count, a divisor further down, at one or more.
  if (h.angleCount < 1 || h.angleCount > kMaxSheetViews) {
    *error = path + ": angleCount " + std::to_string(h.angleCount) + "; a sheet draws 1 to " +
             std::to_string(kMaxSheetViews) + " views";
    return false;
  }
  const int views = h.angleCount;
  // Cells: thumbnails of one height, as wide as the widest view allows.
  const int thumbHeight = views <= 48 ? 128 : views <= 400 ? 72 : 48;
  // A zero height or a ratio that is not finite falls back to 0.5, and the sign is dropped. After
  // the clamp a thumbnail 128 high is between 13 and 512 wide.
  double aspect = h.height != 0 && std::isfinite(h.width / h.height) ? std::fabs(h.width / h.height) : 0.5;
  aspect = std::clamp(aspect, 0.1, 4.0);
  const int thumbWidth = std::max(8, int(std::lround(thumbHeight * aspect)));
  // Four characters are enough for the highest index, 4095. The 8 pixels are the gap to the next
  // cell.
  const int cellWidth = std::max(thumbWidth, 4 * kCharWidth) + 8, cellHeight = thumbHeight + kLineHeight + 8;
  // The grid grows with the square root of the count: 181 views give 18 columns and 11 rows. Up to
  // six views stay in one row, since there are never more columns than views.
  const int columns = std::max(1, std::min(views, std::max(6, int(std::ceil(std::sqrt(views * 1.6))))));
  const int rows = (views + columns - 1) / columns;
  const int left = 8 + kPreviewWidth + 16;  // the preview and mesh column
  const std::vector<std::string> lines = {
      std::string("TYPE: ") + in.texts.contentType + "   NAME: " + in.texts.name + "   OBJECT: " + in.texts.objectName,
      std::string("LINE 3: ") + in.rawLines[2].text,
      "IMAGES " + std::to_string(views) + "   HEIGHT " + Number(h.height) + "   WIDTH " + Number(h.width) +
          "   RANDOM " + Number(h.randomHeightMin) + " - " + Number(h.randomHeightMax) + "   BRIGHTNESS " +
          std::to_string(h.brightness) + "   IDS " + std::to_string(h.contentId1) + " " + std::to_string(h.contentId2) +
          (in.meshRead ? "   CENTRE " + Number(in.mesh.centerOffset) + "%" : ""),
  };
  const int top = 8 + int(lines.size()) * kLineHeight + 8;
  // Header lines are cut at 118 characters, 944 pixels, so the minimum of 968 holds them even when
  // there are few views.
  const int width = std::max(left + columns * cellWidth + 8, 8 + 120 * kCharWidth);
  const int height = top + std::max(rows * cellHeight, kPreviewHeight + 16 + 2 * 130 + kLineHeight * 2) + 8;
  Canvas canvas(width, height, sheet);
  for (std::size_t i = 0; i < lines.size(); ++i) canvas.Text(8, 8 + int(i) * kLineHeight, lines[i], i == 1 ? kDim : kInk, 118);

  // The preview, as stored (blue, green, red).
  std::vector<std::uint8_t> preview(kPreviewBlockSize, 0);
  // The buffer was zeroed beforehand so that the loop below has defined bytes to paint whatever
  // this read delivers.
  ReadPreviewBlock(path.c_str(), preview.data());
  canvas.Text(8, top, "PREVIEW", kDim);
  for (int y = 0; y < kPreviewHeight; ++y)
    for (int x = 0; x < kPreviewWidth; ++x) {
      const std::uint8_t* p = &preview[std::size_t(y) * kPreviewRowBytes + x * 3];
      canvas.Put(8 + x, top + kLineHeight + y, {p[2], p[1], p[0]});
    }
  // The icon mesh from the front and from the side, fitted to 124 x 124.
  const int meshTop = top + kLineHeight + kPreviewHeight + 8;
  canvas.Text(8, meshTop, "ICON MESH", kDim);
  if (in.meshRead && !in.mesh.points.empty()) {
    // The bounds start inside out so that the first finite value replaces both. Coordinates that
    // are not finite are left out axis by axis and cannot spoil the fit.
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    for (const IconPoint& p : in.mesh.points) {
      const double v[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k)
        if (std::isfinite(v[k])) {
          lo[k] = std::min(lo[k], v[k]);
          hi[k] = std::max(hi[k], v[k]);
        }
    }
    // One span for all three axes keeps the proportions equal in both drawings; the tiny minimum
    // avoids a division by zero when all points coincide.
    const double span = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-9});
    for (int view = 0; view < 2; ++view) {
      const int boxTop = meshTop + kLineHeight + view * 130, boxLeft = 8;
      const int across = view == 0 ? 0 : 1;  // front: X across; side: Y across
      // Centres the mesh across the box and puts its lowest point at boxTop + 122. With a span of
      // 2, a point 2 above the lowest lands at boxTop + 2.
      auto at = [&](const IconPoint& p, double* x, double* y) {
        const double a = across == 0 ? p.x : p.y;
        *x = boxLeft + 62 + (a - (lo[across] + hi[across]) / 2) / span * 120;
        *y = boxTop + 122 - (p.z - lo[2]) / span * 120;
      };
      for (const IconFace& f : in.mesh.faces) {
        const std::uint32_t corner[3] = {f.a, f.b, f.c};
        for (int e = 0; e < 3; ++e) {
          if (!f.edgeVisible[e]) continue;
          // Edge e runs from corner e to the next one, so edge 2 closes the triangle from c back
          // to a.
          const std::uint32_t a = corner[e], b = corner[(e + 1) % 3];
          // Face indexes come from the file and may exceed the point list; such an edge is left
          // out and the others are still drawn.
          if (a >= in.mesh.points.size() || b >= in.mesh.points.size()) continue;
          double x0, y0, x1, y1;
          at(in.mesh.points[a], &x0, &y0);
          at(in.mesh.points[b], &x1, &y1);
          if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))
            canvas.Line(x0, y0, x1, y1, kWire);
        }
      }
      canvas.Text(boxLeft, boxTop + 124, view == 0 ? "FRONT" : "SIDE", kDim);
    }
  } else {
    canvas.Text(8, meshTop + kLineHeight, in.meshRead ? "NO POINTS" : "UNREADABLE", kCross);
  }

  // Every view over the checker where its mask is clear.
  const FileHandle opened = OpenRegularFileHandle(path.c_str());
  std::FILE* file = opened.get();
  if (!file) {
    *error = path + ": cannot open";
    return false;
  }
  for (int i = 0; i < views; ++i) {
    // Cells fill row by row: with 18 columns, view 20 sits in column 2 of row 1.
    const int cx = left + (i % columns) * cellWidth, cy = top + (i / columns) * cellHeight;
    const int tx0 = cx + (cellWidth - 8 - thumbWidth) / 2;
    DecodedImage colour, mask;
    std::string why;
    bool ok = DecodeView(file, ImageSet::kColor, i, &colour, &why);
    if (!ok) {
      sheet->problems.push_back("colour image " + std::to_string(i) + ": " + why);
    } else if (!DecodeView(file, ImageSet::kAlpha, i, &mask, &why)) {
      sheet->problems.push_back("alpha image " + std::to_string(i) + ": " + why);
      ok = false;
    }
    // Sample needs at least one pixel each way, so a decoded but empty picture becomes a cross as
    // well.
    if (ok && (colour.width < 1 || colour.height < 1 || mask.width < 1 || mask.height < 1)) ok = false;
    for (int y = 0; y < thumbHeight; ++y)
      for (int x = 0; x < thumbWidth; ++x) {
        const Rgb check = ((x / kChecker) + (y / kChecker)) % 2 ? kCheckDark : kCheckLight;
        if (!ok) {
          // Multiplying out the diagonal's equation avoids a division. For a 64 x 128 thumbnail
          // the limit is 192, so row 64 paints columns 31 to 33 of the falling diagonal; the
          // second test mirrors x for the other one.
          const bool onCross = std::abs(x * thumbHeight - y * thumbWidth) < thumbHeight + thumbWidth ||
                               std::abs((thumbWidth - 1 - x) * thumbHeight - y * thumbWidth) < thumbHeight + thumbWidth;
          canvas.Put(tx0 + x, cy + y, onCross ? kCross : check);
          continue;
        }
        double c[3], m[3];
        // Both images are sampled by thumbnail position, so colour and mask may differ in size.
        Sample(colour, x, y, thumbWidth, thumbHeight, c);
        Sample(mask, x, y, thumbWidth, thumbHeight, m);
        const double a = std::clamp((m[0] + m[1] + m[2]) / (3 * 255.0), 0.0, 1.0);
        const double back[3] = {double(check.r), double(check.g), double(check.b)};
        std::uint8_t out[3];
        // A weighted mean of two values from 0 to 255 stays in that range, so the cast cannot
        // wrap: colour 100 at coverage 0.25 over 200 gives 175.
        for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>(std::lround(c[k] * a + back[k] * (1 - a)));
        canvas.Put(tx0 + x, cy + y, {out[0], out[1], out[2]});
      }
    if (ok) ++sheet->viewsDrawn;
    const std::string label = std::to_string(i);
    canvas.Text(cx + (cellWidth - 8 - int(label.size()) * kCharWidth) / 2, cy + thumbHeight + 3, label, ok ? kInk : kCross);
  }
  return true;
}
