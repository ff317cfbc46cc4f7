#include "viewport_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "camera.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "mesh.h"
#include "object.h"
#include "picture_text.h"
#include "primitives.h"
#include "render_loop.h"

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kBackground = {48, 48, 52};
constexpr Rgb kGridLine = {57, 57, 62};
constexpr Rgb kAxis = {76, 76, 84};
constexpr Rgb kWire = {230, 230, 230};
constexpr Rgb kCamera = {100, 190, 255};
constexpr Rgb kLight = {255, 160, 60};
constexpr Rgb kLabel = {255, 220, 60};
constexpr Rgb kScale = {200, 200, 200};

constexpr double kPi = 3.14159265358979323846;
constexpr int kLabelGap = 3;      // between a label and what it names
constexpr int kLabelSpacing = 3;  // between two labels, or a label and the scale bar
constexpr int kCameraBody = 4;    // half the side of a camera's square
constexpr int kSunRadius = 5;     // a light's circle; its rays reach 10
constexpr float kMinConePixels = 30;
constexpr float kArrowPixels = 24;

bool IsFinite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

struct Segment {
  float x0, y0, x1, y1;
  Rgb colour;
};

// A box in pixels, inclusive; empty when x0 > x1.
struct PixelBox {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -(1 << 30), y1 = -(1 << 30);
  bool Empty() const { return x0 > x1 || y0 > y1; }
  // Grows the box to hold (x, y), a finite point; far points are held at a
  // million pixels out.
  void Add(double x, double y) {
    x = std::clamp(x, -1e6, 1e6);
    y = std::clamp(y, -1e6, 1e6);
    x0 = std::min(x0, static_cast<int>(std::floor(x)));
    y0 = std::min(y0, static_cast<int>(std::floor(y)));
    x1 = std::max(x1, static_cast<int>(std::ceil(x)));
    y1 = std::max(y1, static_cast<int>(std::ceil(y)));
  }
  // The part of the box inside a |w| x |h| picture.
  PixelBox Within(int w, int h) const {
    PixelBox b;
    if (Empty()) return b;
    b.x0 = std::max(x0, 0);
    b.y0 = std::max(y0, 0);
    b.x1 = std::min(x1, w - 1);
    b.y1 = std::min(y1, h - 1);
    return b.Empty() ? PixelBox() : b;
  }
  long long Area() const { return Empty() ? 0 : static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1); }
};

// Cuts the segment to the rectangle [0, w - 1] x [0, h - 1] (Liang and
// Barsky); false when nothing of it is inside.
bool ClipToPicture(double& x0, double& y0, double& x1, double& y1, int w, int h) {
  double t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0, (w - 1) - x0, y0, (h - 1) - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
    if (t0 > t1) return false;
  }
  const double ax = x0 + dx * t0, ay = y0 + dy * t0, bx = x0 + dx * t1, by = y0 + dy * t1;
  x0 = ax;
  y0 = ay;
  x1 = bx;
  y1 = by;
  return true;
}

class Canvas {
 public:
  Canvas(int w, int h) {
    image_.width = w;
    image_.height = h;
    image_.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    for (int i = 0; i < w * h; ++i) Put(i % w, i / w, kBackground);
  }
  void Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    std::uint8_t* p = &image_.rgb[(static_cast<std::size_t>(y) * image_.width + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  // A segment already cut to the picture.
  void Line(const Segment& s) {
    const float len = std::max(std::fabs(s.x1 - s.x0), std::fabs(s.y1 - s.y0));
    const int steps = static_cast<int>(len) + 1;
    for (int i = 0; i <= steps; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(steps);
      Put(static_cast<int>(std::lround(s.x0 + (s.x1 - s.x0) * f)),
          static_cast<int>(std::lround(s.y0 + (s.y1 - s.y0) * f)), s.colour);
    }
  }
  void Text(int x, int y, const std::string& text, Rgb c) { DrawPictureText(image_, x, y, text, c.r, c.g, c.b); }
  FrameImage Take() { return std::move(image_); }

 private:
  FrameImage image_;
};

void CollectNodes(INode* node, std::vector<INode*>& out) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    if (INode* child = node->GetChildNode(i)) {
      out.push_back(child);
      CollectNodes(child, out);
    }
  }
}

// One node as the picture shows it.
struct Item {
  enum class Kind { kMesh, kCamera, kLight, kPlace };
  INode* node = nullptr;
  Kind kind = Kind::kPlace;
  Matrix3 tm;
  Mesh* mesh = nullptr;
  bool ground = false;
  GenCamera* camera = nullptr;
  GenLight* light = nullptr;
};

std::vector<Item> CollectItems(TimeValue t) {
  std::vector<INode*> nodes;
  CollectNodes(GetCOREInterface()->GetRootNode(), nodes);
  std::vector<Item> items;
  items.reserve(nodes.size());
  for (INode* node : nodes) {
    Item it;
    it.node = node;
    it.tm = node->GetObjectTM(t);
    Object* object = EvaluateNodeObject(node, t);
    if ((it.camera = dynamic_cast<GenCamera*>(object)) != nullptr) {
      it.kind = Item::Kind::kCamera;
    } else if ((it.light = dynamic_cast<GenLight*>(object)) != nullptr) {
      it.kind = Item::Kind::kLight;
    } else if (auto* simple = dynamic_cast<SimpleObject*>(object); simple != nullptr && simple->IsDisplayableAt(t)) {
      it.kind = Item::Kind::kMesh;
      it.mesh = &simple->mesh;
      // A plane whose normal is within about 11 degrees of the vertical.
      const Point3 normal = it.tm.GetRow(2);
      const float len = normal.Length();
      it.ground = dynamic_cast<PlaneObject*>(simple) != nullptr && len > 0 && std::fabs(normal.z) >= 0.98f * len;
    }
    items.push_back(it);
  }
  return items;
}

// The world points of what |it| shows that are finite.
void AddItemPoints(const Item& it, std::vector<Point3>& out) {
  if (it.kind == Item::Kind::kMesh) {
    for (const Point3& v : it.mesh->verts) {
      const Point3 w = v * it.tm;
      if (IsFinite(w)) out.push_back(w);
    }
  } else if (IsFinite(it.tm.GetTrans())) {
    out.push_back(it.tm.GetTrans());
  }
}

Box3 BoxOf(const std::vector<Point3>& points) {
  Box3 box;
  for (const Point3& p : points) box += p;
  return box;
}

float LargestMagnitude(const Box3& box) {
  float m = 0;
  for (int i = 0; i < 3; ++i) m = std::max({m, std::fabs(box.pmin[i]), std::fabs(box.pmax[i])});
  return m;
}

// Below this size an extent is taken as a point: what floats can tell apart
// around |box|.
double NoSize(const Box3& box) { return 1e-6 * std::max(1.0, static_cast<double>(LargestMagnitude(box))); }

// The side a view of a point shows.
double PointSide(const Box3& box) { return std::max(1.0, 1e-5 * static_cast<double>(LargestMagnitude(box))); }

// What the picture is framed to (see the header): the box, and the points
// in it that the perspective view fits.
struct Extent {
  Box3 box;
  std::vector<Point3> points;
};

Extent SceneExtent(const std::vector<Item>& items) {
  Extent e;
  std::vector<Point3> grounds;
  for (const Item& it : items) AddItemPoints(it, it.ground ? grounds : e.points);
  e.box = BoxOf(e.points);
  const Point3 w = e.box.Width();
  const float tiny = 1e-6f * std::max(1.0f, LargestMagnitude(e.box));
  if (e.box.IsEmpty() || (w.x <= tiny && w.y <= tiny)) {
    e.points.insert(e.points.end(), grounds.begin(), grounds.end());
    e.box = BoxOf(e.points);
  }
  if (e.box.IsEmpty()) {
    e.box = Box3(Point3(-50, -50, 0), Point3(50, 50, 50));
    for (int i = 0; i < 8; ++i)
      e.points.emplace_back((i & 1) ? 50.0f : -50.0f, (i & 2) ? 50.0f : -50.0f, (i & 4) ? 50.0f : 0.0f);
  }
  return e;
}

int MarginFor(int w, int h) {
  const double side = std::min(w, h);
  return static_cast<int>(std::lround(std::min(std::max(0.06 * side, 24.0), side / 6.0)));
}

// The view's own axes (it looks down its -Z) as rows of |m|.
Matrix3 ViewAxes(ViewportKind kind) {
  Matrix3 m;
  if (kind == ViewportKind::kFront) {
    // Looking along +Y: view X is world X, view Y is world Z.
    m.SetRow(0, Point3(1, 0, 0));
    m.SetRow(1, Point3(0, 0, 1));
    m.SetRow(2, Point3(0, -1, 0));
  } else if (kind == ViewportKind::kPerspective) {
    const Point3 back = Point3(-1.0f, -1.6f, 1.0f).Normalize();
    const Point3 x = CrossProd(Point3(0, 0, 1), back).Normalize();
    m.SetRow(0, x);
    m.SetRow(1, CrossProd(back, x));
    m.SetRow(2, back);
  }
  return m;
}

struct Corner {
  double x, y, z;  // along the view's axes, from the extent's middle
};

// |points| along the view's axes, from |centre|.
std::vector<Corner> ViewPoints(const std::vector<Point3>& points, const Point3& centre, const Matrix3& axes) {
  std::vector<Corner> out;
  out.reserve(points.size());
  for (const Point3& w : points) {
    const double p[3] = {static_cast<double>(w.x) - centre.x, static_cast<double>(w.y) - centre.y,
                         static_cast<double>(w.z) - centre.z};
    double v[3];
    for (int a = 0; a < 3; ++a) {
      const Point3 axis = axes.GetRow(a);
      v[a] = p[0] * axis.x + p[1] * axis.y + p[2] * axis.z;
    }
    out.push_back({v[0], v[1], v[2]});
  }
  return out;
}

std::vector<Point3> BoxCorners(const Box3& box) {
  std::vector<Point3> corners;
  for (int i = 0; i < 8; ++i)
    corners.emplace_back((i & 1) ? box.pmax.x : box.pmin.x, (i & 2) ? box.pmax.y : box.pmin.y,
                         (i & 4) ? box.pmax.z : box.pmin.z);
  return corners;
}

ViewportProjection ProjectionFor(ViewportKind kind, int width, int height, const Extent& extent, int margin) {
  const Matrix3 axes = ViewAxes(kind);
  const Point3 centre = extent.box.Center();
  // An orthographic view shows the box as its corners do; a perspective one
  // is fitted to the points themselves, which its box's corners overstate.
  const std::vector<Corner> corners =
      ViewPoints(kind == ViewportKind::kPerspective ? extent.points : BoxCorners(extent.box), centre, axes);
  const double noSize = NoSize(extent.box), pointSide = PointSide(extent.box);
  const double roomW = width - 2.0 * margin, roomH = height - 2.0 * margin;
  ViewportProjection p;
  Matrix3 viewToWorld = axes;
  if (kind != ViewportKind::kPerspective) {
    double du = 0, dv = 0;
    for (const Corner& c : corners) {
      du = std::max(du, 2 * std::fabs(c.x));
      dv = std::max(dv, 2 * std::fabs(c.y));
    }
    if (std::max(du, dv) <= noSize) {
      du = dv = pointSide;
    } else {
      du = std::max(du, 1e-9 * dv);
      dv = std::max(dv, 1e-9 * du);
    }
    p.scale = static_cast<float>(std::min(roomW / du, roomH / dv));
    p.centreX = static_cast<float>(width) * 0.5f;
    p.centreY = static_cast<float>(height) * 0.5f;
    // Depth plays no part in an orthographic view: the view's origin is the
    // extent's middle, which keeps every finite point's place finite.
    viewToWorld.SetTrans(centre);
  } else {
    // Back off from the extent's middle until every corner of it lies within
    // the margin at the nominal focal length, then fit the focal length and
    // the picture's centre to the corners as they land.
    double radius = 0;
    for (const Corner& c : corners) radius = std::max(radius, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z));
    const bool point = radius <= noSize;
    if (point) radius = 0.5 * pointSide;
    const double nearZ = 1e-3 * radius;
    const double f0 = width * 0.5 / std::tan(0.4);
    const double halfW = roomW * 0.5, halfH = roomH * 0.5;
    double d = 0;
    for (const Corner& c : corners) {
      d = std::max(d, c.z + std::max({f0 * std::fabs(c.x) / halfW, f0 * std::fabs(c.y) / halfH, 2 * nearZ}));
    }
    if (point) d = std::max(d, 2.6 * radius);  // look at it from a distance
    double a0 = 1e300, a1 = -1e300, b0 = 1e300, b1 = -1e300;
    for (const Corner& c : corners) {
      const double depth = d - c.z;
      a0 = std::min(a0, c.x / depth);
      a1 = std::max(a1, c.x / depth);
      b0 = std::min(b0, c.y / depth);
      b1 = std::max(b1, c.y / depth);
    }
    const double spanA = std::max(a1 - a0, 1e-12), spanB = std::max(b1 - b0, 1e-12);
    // A point keeps the nominal lens.
    const double f = point ? f0 : std::min(roomW / spanA, roomH / spanB);
    p.perspective = true;
    p.scale = static_cast<float>(f);
    p.centreX = static_cast<float>(width * 0.5 - f * (a0 + a1) * 0.5);
    p.centreY = static_cast<float>(height * 0.5 + f * (b0 + b1) * 0.5);
    p.nearZ = static_cast<float>(nearZ);
    // Beyond the float range (an extent near it) the eye stays at its edge.
    viewToWorld.SetTrans(centre + axes.GetRow(2) * static_cast<float>(std::min(d, 3e38)));
  }
  p.worldToView = Inverse(viewToWorld);
  return p;
}

// 1, 2 or 5 times a power of ten, the largest not above |units|.
double NiceLengthBelow(double units, int* mantissa, int* exponent) {
  int e = static_cast<int>(std::floor(std::log10(units)));
  double power = std::pow(10.0, e);
  double m = units / power;
  // log10 may land a hair off at exact powers of ten.
  if (m >= 10 - 1e-9) {
    ++e;
    power *= 10;
    m /= 10;
  } else if (m < 1 - 1e-9) {
    --e;
    power /= 10;
    m *= 10;
  }
  *mantissa = m >= 5 - 1e-9 ? 5 : (m >= 2 - 1e-9 ? 2 : 1);
  *exponent = e;
  return *mantissa * power;
}

std::string LengthText(int mantissa, int exponent) {
  char buf[64];
  if (exponent >= 0 && exponent <= 6) {
    std::snprintf(buf, sizeof buf, "%.0f", mantissa * std::pow(10.0, exponent));
  } else if (exponent < 0 && exponent >= -4) {
    std::snprintf(buf, sizeof buf, "%.*f", -exponent, mantissa * std::pow(10.0, exponent));
  } else {
    std::snprintf(buf, sizeof buf, "%dE%d", mantissa, exponent);
  }
  std::string text = buf;
  return text + (mantissa == 1 && exponent == 0 ? " unit" : " units");
}

// Everything the picture holds, in pixels.
struct Composition {
  ViewportLayout layout;
  std::vector<Segment> segments;  // in drawing order, each cut to the picture
  double gridStep = 0;            // scene units between grid lines (orthographic views)
};

class Composer {
 public:
  Composer(ViewportKind kind, int width, int height, TimeValue t) : kind_(kind), t_(t) {
    ViewportLayout& l = out_.layout;
    l.width = std::max(16, width);
    l.height = std::max(16, height);
    items_ = CollectItems(t);
    const Extent extent = SceneExtent(items_);
    l.extent = extent.box;
    l.margin = MarginFor(l.width, l.height);
    l.projection = ProjectionFor(kind, l.width, l.height, extent, l.margin);
  }

  Composition Compose() {
    const ViewportLayout& l = out_.layout;
    if (kind_ != ViewportKind::kPerspective) {
      int mantissa = 1, exponent = 0;
      const double target = 0.2 * l.width / static_cast<double>(l.projection.scale);
      if (std::isfinite(target) && target > 0) {
        out_.gridStep = NiceLengthBelow(target, &mantissa, &exponent);
        PlanScaleBar(mantissa, exponent);
      }
    }
    DrawGrid();
    std::vector<PixelBox> anchors(items_.size());
    std::vector<PixelBox> symbols;  // what labels had better not cover
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const Item& it = items_[i];
      if (it.kind == Item::Kind::kMesh) anchors[i] = DrawMesh(it);
      if (it.kind == Item::Kind::kCamera) anchors[i] = DrawCamera(it, &symbols);
      if (it.kind == Item::Kind::kLight) anchors[i] = DrawLight(it, &symbols);
      if (anchors[i].Empty()) {
        // No edge shows: the name goes beside the node's place.
        float x, y;
        if (l.projection.Project(it.tm.GetTrans(), &x, &y) && x >= 0 && y >= 0 && x <= l.width - 1 && y <= l.height - 1)
          anchors[i].Add(x, y);
      }
    }
    DrawScaleBar();
    PlaceLabels(anchors, symbols);
    return std::move(out_);
  }

 private:
  const ViewportProjection& Proj() const { return out_.layout.projection; }

  // Adds the world segment a-b as it shows, cut at the near plane and the
  // picture's edges; grows |box| by its ends before they are cut to the
  // picture.
  void AddWorldSegment(Point3 a, Point3 b, Rgb colour, PixelBox* box = nullptr) {
    const ViewportProjection& p = Proj();
    if (!IsFinite(a) || !IsFinite(b)) return;
    if (p.perspective) {
      Point3 va = a * p.worldToView, vb = b * p.worldToView;
      const float limit = -p.nearZ;
      if (va.z > limit && vb.z > limit) return;
      if (va.z > limit || vb.z > limit) {
        const float s = (limit - va.z) / (vb.z - va.z);
        const Point3 cut = va + (vb - va) * s;
        (va.z > limit ? va : vb) = Point3(cut.x, cut.y, limit);
      }
      auto screen = [&](const Point3& v, double* x, double* y) {
        *x = p.centreX + static_cast<double>(v.x) * p.scale / -static_cast<double>(v.z);
        *y = p.centreY - static_cast<double>(v.y) * p.scale / -static_cast<double>(v.z);
      };
      double x0, y0, x1, y1;
      screen(va, &x0, &y0);
      screen(vb, &x1, &y1);
      AddScreenSegment(x0, y0, x1, y1, colour, box);
    } else {
      const Point3 va = a * p.worldToView, vb = b * p.worldToView;
      AddScreenSegment(p.centreX + static_cast<double>(va.x) * p.scale, p.centreY - static_cast<double>(va.y) * p.scale,
                       p.centreX + static_cast<double>(vb.x) * p.scale, p.centreY - static_cast<double>(vb.y) * p.scale,
                       colour, box);
    }
  }

  // Adds the segment in pixels, cut to the picture; grows |box| by its ends.
  void AddScreenSegment(double x0, double y0, double x1, double y1, Rgb colour, PixelBox* box = nullptr) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    if (box != nullptr) {
      box->Add(x0, y0);
      box->Add(x1, y1);
    }
    if (!ClipToPicture(x0, y0, x1, y1, out_.layout.width, out_.layout.height)) return;
    out_.segments.push_back(
        {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1), colour});
  }

  // The home grid: lines a grid step apart over what the picture shows, and
  // the axes through the origin.
  void DrawGrid() {
    const ViewportProjection& p = Proj();
    const ViewportLayout& l = out_.layout;
    if (p.perspective) {
      const float reach = std::max(1e4f, 4 * l.extent.Width().Length());
      AddWorldSegment(Point3(-reach, 0, 0), Point3(reach, 0, 0), kAxis);
      AddWorldSegment(Point3(0, -reach, 0), Point3(0, reach, 0), kAxis);
      return;
    }
    // The world's values along the picture's two axes at its edges.
    const Point3 origin = Point3(0, 0, 0) * p.worldToView;  // the world origin in view space
    const double u0 = (0 - p.centreX) / p.scale - origin.x, u1 = (l.width - p.centreX) / p.scale - origin.x;
    const double v0 = (p.centreY - l.height) / p.scale - origin.y, v1 = p.centreY / p.scale - origin.y;
    const bool top = kind_ == ViewportKind::kTop;
    auto world = [&](double u, double v) {
      return top ? Point3(static_cast<float>(u), static_cast<float>(v), 0)
                 : Point3(static_cast<float>(u), 0, static_cast<float>(v));
    };
    // Lines are counted, not stepped to: far from the origin a step may be
    // too small to change the line's number as a double.
    const double step = out_.gridStep;
    auto lines = [&](double from, double to, auto&& draw) {
      const double first = std::ceil(from / step), last = std::floor(to / step);
      if (!(last - first < 1000) || std::fabs(first) > 1e12) return;
      for (int i = 0; first + i <= last; ++i)
        if (first + i != 0) draw((first + i) * step);
    };
    if (step > 0 && step * p.scale >= 6) {
      lines(u0, u1, [&](double u) { AddWorldSegment(world(u, v0), world(u, v1), kGridLine); });
      lines(v0, v1, [&](double v) { AddWorldSegment(world(u0, v), world(u1, v), kGridLine); });
    }
    if (u0 <= 0 && 0 <= u1) AddWorldSegment(world(0, v0), world(0, v1), kAxis);
    if (v0 <= 0 && 0 <= v1) AddWorldSegment(world(u0, 0), world(u1, 0), kAxis);
  }

  PixelBox DrawMesh(const Item& it) {
    PixelBox box;
    const Mesh& mesh = *it.mesh;
    const int nv = mesh.getNumVerts();
    for (const Face& f : mesh.faces) {
      for (int e = 0; e < 3; ++e) {
        const DWORD a = f.v[e], b = f.v[(e + 1) % 3];
        if (!f.getEdgeVis(e) || a >= static_cast<DWORD>(nv) || b >= static_cast<DWORD>(nv)) continue;
        AddWorldSegment(mesh.verts[a] * it.tm, mesh.verts[b] * it.tm, kWire, &box);
      }
    }
    // The name goes beside the part of the object the picture holds (a large
    // ground reaches past every edge).
    return box.Within(out_.layout.width, out_.layout.height);
  }

  // Scene units for |pixels| at the picture's scale (orthographic views).
  float UnitsForPixels(float pixels) const { return Proj().perspective ? 0.0f : pixels / Proj().scale; }

  // How far a camera's or a spot light's cone reaches from |eye| along |forward|.
  float ConeLength(const Point3& eye, const Point3& forward) {
    if (!objectsKnown_) {
      std::vector<Point3> objects, grounds;
      for (const Item& it : items_) {
        if (it.kind == Item::Kind::kMesh) AddItemPoints(it, it.ground ? grounds : objects);
      }
      objects_ = BoxOf(objects.empty() ? grounds : objects);
      objectsKnown_ = true;
    }
    const Box3& objects = objects_;
    const Box3& extent = out_.layout.extent;
    const float diagonal = std::max(extent.Width().Length(), static_cast<float>(NoSize(extent)));
    float length = 0.25f * diagonal;
    if (!objects.IsEmpty()) {
      const float along = DotProd(objects.Center() - eye, forward);
      if (along > 0) length = std::clamp(along, 0.1f * diagonal, diagonal);
    }
    return std::max(length, UnitsForPixels(kMinConePixels));
  }

  // Where a camera's square or a light's sun goes: the node's place, when it
  // lands in the picture or near enough for part of the symbol to show.
  bool SymbolCentre(const Item& it, float* x, float* y) const {
    if (!Proj().Project(it.tm.GetTrans(), x, y)) return false;
    const ViewportLayout& l = out_.layout;
    return *x >= -20 && *y >= -20 && *x <= l.width + 20 && *y <= l.height + 20;
  }

  PixelBox DrawCamera(const Item& it, std::vector<PixelBox>* symbols) {
    PixelBox body;
    const Point3 eye = it.tm.GetTrans();
    const Point3 right = it.tm.GetRow(0).Normalize(), up = it.tm.GetRow(1).Normalize();
    const Point3 forward = -it.tm.GetRow(2).Normalize();
    if (IsFinite(eye) && IsFinite(forward) && forward.Length() > 0.5f) {
      const float length = ConeLength(eye, forward);
      const float halfW = std::tan(0.5f * std::clamp(it.camera->GetFOV(t_), 1e-3f, 3.1f)) * length;
      const float halfH = halfW * 0.75f;
      const Point3 mid = eye + forward * length;
      const Point3 corners[4] = {mid - right * halfW - up * halfH, mid + right * halfW - up * halfH,
                                 mid + right * halfW + up * halfH, mid - right * halfW + up * halfH};
      for (int i = 0; i < 4; ++i) {
        AddWorldSegment(eye, corners[i], kCamera);
        AddWorldSegment(corners[i], corners[(i + 1) % 4], kCamera);
      }
    }
    float x, y;
    if (SymbolCentre(it, &x, &y)) {
      const float r = kCameraBody;
      AddScreenSegment(x - r, y - r, x + r, y - r, kCamera, &body);
      AddScreenSegment(x + r, y - r, x + r, y + r, kCamera, &body);
      AddScreenSegment(x + r, y + r, x - r, y + r, kCamera, &body);
      AddScreenSegment(x - r, y + r, x - r, y - r, kCamera, &body);
      AddScreenSegment(x - r + 2, y, x + r - 2, y, kCamera, &body);
    }
    body = body.Within(out_.layout.width, out_.layout.height);
    if (!body.Empty()) symbols->push_back(body);
    return body;
  }

  PixelBox DrawLight(const Item& it, std::vector<PixelBox>* symbols) {
    PixelBox sun, arrow;
    float x, y;
    if (!SymbolCentre(it, &x, &y)) return sun;
    constexpr int kSides = 16;
    for (int i = 0; i < kSides; ++i) {
      const double a0 = 2 * kPi * i / kSides, a1 = 2 * kPi * (i + 1) / kSides;
      AddScreenSegment(x + kSunRadius * std::cos(a0), y + kSunRadius * std::sin(a0), x + kSunRadius * std::cos(a1),
                       y + kSunRadius * std::sin(a1), kLight, &sun);
    }
    for (int i = 0; i < 8; ++i) {
      const double a = 2 * kPi * (i + 0.5) / 8;
      AddScreenSegment(x + 7 * std::cos(a), y + 7 * std::sin(a), x + 10 * std::cos(a), y + 10 * std::sin(a), kLight,
                       &sun);
    }
    const Point3 place = it.tm.GetTrans();
    const Point3 travel = -it.tm.GetRow(2).Normalize();
    if (it.light->Type() == DIR_LIGHT) {
      // The way the light travels, as it shows in this view.
      const Box3& extent = out_.layout.extent;
      const float reach = Proj().perspective
                              ? 0.1f * std::max(extent.Width().Length(), static_cast<float>(NoSize(extent)))
                              : UnitsForPixels(kArrowPixels);
      float tx, ty;
      double dx = 0, dy = 0;
      if (Proj().Project(place + travel * reach, &tx, &ty)) {
        dx = tx - x;
        dy = ty - y;
      }
      const double len = std::sqrt(dx * dx + dy * dy);
      if (len > 3) {
        dx /= len;
        dy /= len;
        const double sx = x + 11 * dx, sy = y + 11 * dy, ex = x + (11 + kArrowPixels) * dx,
                     ey = y + (11 + kArrowPixels) * dy;
        AddScreenSegment(sx, sy, ex, ey, kLight, &arrow);
        for (double turn : {2.6, -2.6}) {
          const double hx = dx * std::cos(turn) - dy * std::sin(turn), hy = dx * std::sin(turn) + dy * std::cos(turn);
          AddScreenSegment(ex, ey, ex + 6 * hx, ey + 6 * hy, kLight, &arrow);
        }
      } else {
        AddScreenSegment(x - 2, y - 2, x + 2, y + 2, kLight, &sun);
        AddScreenSegment(x - 2, y + 2, x + 2, y - 2, kLight, &sun);
      }
    } else if (it.light->Type() == SPOT_LIGHT && IsFinite(travel) && travel.Length() > 0.5f) {
      const float length = ConeLength(place, travel);
      const float falloff = std::clamp(it.light->GetFallsize(t_), 1e-3f, 3.1f);
      const float radius = std::tan(0.5f * falloff) * length;
      const Point3 right = it.tm.GetRow(0).Normalize(), up = it.tm.GetRow(1).Normalize();
      const Point3 mid = place + travel * length;
      constexpr int kRim = 24;
      for (int i = 0; i < kRim; ++i) {
        const double a0 = 2 * kPi * i / kRim, a1 = 2 * kPi * (i + 1) / kRim;
        const Point3 p0 = mid + right * (radius * static_cast<float>(std::cos(a0))) +
                          up * (radius * static_cast<float>(std::sin(a0)));
        const Point3 p1 = mid + right * (radius * static_cast<float>(std::cos(a1))) +
                          up * (radius * static_cast<float>(std::sin(a1)));
        AddWorldSegment(p0, p1, kLight);
        if (i % (kRim / 4) == 0) AddWorldSegment(place, p0, kLight);
      }
    }
    sun = sun.Within(out_.layout.width, out_.layout.height);
    arrow = arrow.Within(out_.layout.width, out_.layout.height);
    if (!sun.Empty()) symbols->push_back(sun);
    if (!arrow.Empty()) symbols->push_back(arrow);
    return sun;
  }

  void PlanScaleBar(int mantissa, int exponent) {
    ViewportLayout& l = out_.layout;
    ViewportScaleBar& bar = l.scaleBar;
    bar.units = out_.gridStep;
    bar.text = LengthText(mantissa, exponent);
    bar.length = static_cast<int>(std::lround(bar.units * l.projection.scale));
    bar.x = 8;
    bar.y = l.height - 1 - l.margin / 2;
    bar.textWidth = PictureTextWidth(bar.text);
    bar.textHeight = kPictureTextHeight;
    bar.textX = bar.x + bar.length + 6;
    bar.textY = bar.y - kPictureTextHeight / 2;
    // The bar and its text stay in the bottom margin, clear of the extent.
    bar.shown = l.margin >= 20 && bar.length >= 8 && bar.textX + bar.textWidth <= l.width - 8;
  }

  void DrawScaleBar() {
    const ViewportScaleBar& bar = out_.layout.scaleBar;
    if (!bar.shown) return;
    const double x0 = bar.x, x1 = bar.x + bar.length, y = bar.y;
    AddScreenSegment(x0, y, x1, y, kScale);
    AddScreenSegment(x0, y - 4, x0, y + 4, kScale);
    AddScreenSegment(x1, y - 4, x1, y + 4, kScale);
  }

  // A mask of the picture's pixels that labels (and the scale bar) take.
  class Occupancy {
   public:
    Occupancy(int w, int h) : w_(w), h_(h), taken_(static_cast<std::size_t>(w) * h, 0) {}
    // Whether the box (x, y, w, h) grown by |spacing| is free.
    bool Free(int x, int y, int w, int h, int spacing) const {
      const int x0 = std::max(0, x - spacing), y0 = std::max(0, y - spacing);
      const int x1 = std::min(w_ - 1, x + w - 1 + spacing), y1 = std::min(h_ - 1, y + h - 1 + spacing);
      for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx)
          if (taken_[static_cast<std::size_t>(yy) * w_ + xx]) return false;
      return true;
    }
    void Take(int x, int y, int w, int h) {
      for (int yy = std::max(0, y); yy < std::min(h_, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(w_, x + w); ++xx)
          taken_[static_cast<std::size_t>(yy) * w_ + xx] = 1;
    }

   private:
    int w_, h_;
    std::vector<std::uint8_t> taken_;
  };

  void PlaceLabels(const std::vector<PixelBox>& anchors, const std::vector<PixelBox>& symbols) {
    ViewportLayout& l = out_.layout;
    const int W = l.width, H = l.height, h = kPictureTextHeight;
    Occupancy labels(W, H), marks(W, H);
    if (l.scaleBar.shown) {
      const ViewportScaleBar& b = l.scaleBar;
      labels.Take(b.x, std::min(b.y - 4, b.textY), b.textX + b.textWidth - b.x, std::max(9, b.textHeight));
    }
    for (const PixelBox& s : symbols) marks.Take(s.x0, s.y0, s.x1 - s.x0 + 1, s.y1 - s.y0 + 1);

    // Smallest things first: a large object has more room around it.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (!anchors[i].Empty() && items_[i].node->GetName()[0] != '\0') order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return anchors[a].Area() < anchors[b].Area(); });

    for (std::size_t i : order) {
      const std::string name = items_[i].node->GetName();
      const PixelBox& a = anchors[i];
      const int w = PictureTextWidth(name);
      bool placed = false;
      if (w <= W - 2 && h <= H - 2) {
        struct Candidate {
          int x, y;
          bool slideX, slideY, inside;
        };
        const int cy = (a.y0 + a.y1) / 2 - h / 2, g = kLabelGap;
        const Candidate candidates[] = {
            {a.x0, a.y0 - g - h, true, false, false},          // above, from its left
            {a.x0, a.y1 + g + 1, true, false, false},          // below, from its left
            {a.x1 + g + 1, cy, false, true, false},            // right
            {a.x0 - g - w, cy, false, true, false},            // left
            {a.x1 - w + 1, a.y0 - g - h, true, false, false},  // above, to its right
            {a.x1 - w + 1, a.y1 + g + 1, true, false, false},  // below, to its right
            {a.x0 + g + 1, a.y0 + g + 1, false, false, true},  // inside a large object
        };
        for (int pass = 0; pass < 2 && !placed; ++pass) {
          for (Candidate c : candidates) {
            if (c.slideX) c.x = std::clamp(c.x, 1, W - 1 - w);
            if (c.slideY) c.y = std::clamp(c.y, 1, H - 1 - h);
            if (c.x < 1 || c.y < 1 || c.x + w > W - 1 || c.y + h > H - 1) continue;
            if (c.inside && (c.x + w + g > a.x1 || c.y + h + g > a.y1)) continue;
            if (!labels.Free(c.x, c.y, w, h, kLabelSpacing)) continue;
            if (pass == 0 && !marks.Free(c.x, c.y, w, h, 1)) continue;
            labels.Take(c.x, c.y, w, h);
            l.labels.push_back({name, c.x, c.y, w, h});
            placed = true;
            break;
          }
        }
      }
      if (!placed) l.leftOut.push_back(name);
    }
  }

  ViewportKind kind_;
  TimeValue t_;
  std::vector<Item> items_;
  Box3 objects_;  // the viewport meshes but the grounds (the grounds where there is nothing else)
  bool objectsKnown_ = false;
  Composition out_;
};

}  // namespace

bool ViewportProjection::Project(const Point3& world, float* x, float* y) const {
  const Point3 p = world * worldToView;
  if (perspective) {
    if (!(p.z <= -nearZ)) return false;
    *x = centreX + p.x * scale / -p.z;
    *y = centreY - p.y * scale / -p.z;
  } else {
    *x = centreX + p.x * scale;
    *y = centreY - p.y * scale;
  }
  return std::isfinite(*x) && std::isfinite(*y);
}

ViewportProjection ViewportProjectionFor(ViewportKind kind, int width, int height, TimeValue t) {
  width = std::max(16, width);
  height = std::max(16, height);
  return ProjectionFor(kind, width, height, SceneExtent(CollectItems(t)), MarginFor(width, height));
}

ViewportLayout LayOutViewportPicture(ViewportKind kind, int width, int height, TimeValue t) {
  return Composer(kind, width, height, t).Compose().layout;
}

FrameImage DrawViewportPicture(ViewportKind kind, int width, int height, TimeValue t) {
  const Composition c = Composer(kind, width, height, t).Compose();
  Canvas canvas(c.layout.width, c.layout.height);
  for (const Segment& s : c.segments) canvas.Line(s);
  for (const ViewportLabel& label : c.layout.labels) canvas.Text(label.x, label.y, label.text, kLabel);
  const ViewportScaleBar& bar = c.layout.scaleBar;
  if (bar.shown) canvas.Text(bar.textX, bar.textY, bar.text, kScale);
  return canvas.Take();
}
