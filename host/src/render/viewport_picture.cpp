/*
 * Draws the scene at one time as a wireframe RGB picture in memory, with node names as labels. The
 * drawing function first fits a projection to the box around the displayable meshes, then walks
 * the node tree again and sends visible mesh edges through that projection to a canvas that clips
 * to the picture. Both walks bring a mesh up to the requested time before reading it, so the fit
 * and the drawing see the same geometry. There is no depth test: later nodes draw over earlier
 * ones.
 */
#include "viewport_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "box3.h"
#include "inode.h"
#include "interface.h"
#include "mesh.h"
#include "object.h"
#include "render_loop.h"

namespace {

// A 3 x 5 pixel font for labels: digits, letters (lower case drawn as upper
// case) and a few signs; each glyph is five rows of three bits, left bit high.
struct Glyph {
  char c;
  std::uint8_t rows[5];
};
// Reading a glyph: the first row of 'A' is 2, binary 010, which lights only the middle pixel; its
// third row, 7, lights all three.
constexpr Glyph kFont[] = {
    {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}},
    {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}}, {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}},
    {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}}, {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}},
    {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}},
    {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}}, {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}},
    {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}}, {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}},
    {'2', {6, 1, 2, 4, 7}}, {'3', {6, 1, 2, 1, 6}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 6, 1, 6}},
    {'6', {3, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}}, {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 6}},
    {'-', {0, 0, 7, 0, 0}}, {'_', {0, 0, 0, 0, 7}}, {'.', {0, 0, 0, 0, 2}}, {'#', {5, 7, 5, 7, 5}},
};
constexpr int kGlyphScale = 2;  // each font pixel is 2 x 2 picture pixels

const Glyph* FindGlyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont) {
    if (g.c == c) return &g;
  }
  // No glyph: Text draws nothing for the character but still advances, so it shows as a gap.
  return nullptr;
}

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kBackground = {48, 48, 52};
constexpr Rgb kGrid = {70, 70, 76};
constexpr Rgb kWire = {230, 230, 230};
constexpr Rgb kLabel = {255, 220, 60};

// Pixels are stored row by row from the top left, three bytes each. All drawing goes through Put,
// which drops points outside the picture, so lines and labels may run over the edges.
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
  void Line(float x0, float y0, float x1, float y1, Rgb c) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // Far outside the picture: clamp the steps, not the line's shape.
    const float len = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    // One step more than the longer side keeps neighbouring points less than a pixel apart below
    // the cap, and keeps the divisor at least 1: a side of 10 gives 11 steps, a zero-length line
    // gives 1.
    const int steps = static_cast<int>(std::min(len, 20000.0f)) + 1;
    for (int i = 0; i <= steps; ++i) {
      const float s = static_cast<float>(i) / static_cast<float>(steps);
      Put(static_cast<int>(std::lround(x0 + (x1 - x0) * s)), static_cast<int>(std::lround(y0 + (y1 - y0) * s)), c);
    }
  }
  void Text(int x, int y, const std::string& text, Rgb c) {
    for (char ch : text) {
      if (const Glyph* g = FindGlyph(ch)) {
        for (int row = 0; row < 5; ++row)
          for (int col = 0; col < 3; ++col)
            if (g->rows[row] & (4 >> col))
              for (int dy = 0; dy < kGlyphScale; ++dy)
                for (int dx = 0; dx < kGlyphScale; ++dx) Put(x + col * kGlyphScale + dx, y + row * kGlyphScale + dy, c);
      }
      // Three font columns plus one blank, doubled: 8 pixels per character.
      x += 4 * kGlyphScale;
    }
  }
  // Moves the picture out, so this must be the last call on the canvas.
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

// The object's viewport mesh at |t|, or null.
Mesh* ViewportMesh(INode* node, TimeValue t) {
  // EvaluateNodeObject updates the mesh to |t| before it is looked at. The result points into the
  // object, which keeps ownership; nodes that share an object get the same mesh, placed by their
  // own transforms.
  auto* simple = dynamic_cast<SimpleObject*>(EvaluateNodeObject(node, t));
  if (simple == nullptr || !simple->IsDisplayableAt(t)) return nullptr;
  return &simple->mesh;
}

Box3 SceneBox(const std::vector<INode*>& nodes, TimeValue t) {
  Box3 box;
  box.Init();
  for (INode* n : nodes) {
    Mesh* m = ViewportMesh(n, t);
    if (m == nullptr) continue;
    const Matrix3 tm = n->GetObjectTM(t);
    for (const Point3& v : m->verts) box += v * tm;
  }
  // With no vertices to measure, a default 100 x 100 x 50 box gives the projections something to
  // frame.
  if (box.IsEmpty()) {
    box += Point3(-50, -50, 0);
    box += Point3(50, 50, 50);
  }
  return box;
}

}  // namespace

// On false the outputs may be unset, so callers must test the result first. Picture y grows
// downwards, hence the minus. In perspective with centre (50, 50) and scale 100, the view point
// (1, 2, -10) lands at (60, 30).
bool ViewportProjection::Project(const Point3& world, float* x, float* y) const {
  const Point3 p = world * worldToView;
  if (perspective) {
    // The view looks down -Z, so points behind the eye, or almost level with it, are refused
    // before the division by depth.
    if (p.z > -0.01f) return false;
    *x = centreX + p.x * scale / -p.z;
    *y = centreY - p.y * scale / -p.z;
  } else {
    *x = centreX + p.x * scale;
    *y = centreY - p.y * scale;
  }
  return std::isfinite(*x) && std::isfinite(*y);
}

// Fits the whole scene at |t|. The scale and centre depend on the size passed, so points match a
// drawn picture only if its actual size is given here.
ViewportProjection ViewportProjectionFor(ViewportKind kind, int width, int height, TimeValue t) {
  std::vector<INode*> nodes;
  CollectNodes(GetCOREInterface()->GetRootNode(), nodes);
  const Box3 box = SceneBox(nodes, t);
  const Point3 centre = box.Center();
  const Point3 size = box.Width();
  ViewportProjection p;
  p.centreX = static_cast<float>(width) * 0.5f;
  p.centreY = static_cast<float>(height) * 0.5f;
  Matrix3 viewToWorld;  // the view's own axes: it looks down its -Z
  if (kind == ViewportKind::kTop) {
    viewToWorld.SetTrans(centre + Point3(0, 0, size.z + 100));
    // Pixels per world unit, from the tighter direction: a 100 x 100 box in an 800 x 600 picture
    // gives 0.85 * 6 = 5.1, so it spans 510 pixels. The lower bound keeps a flat box from dividing
    // by zero.
    p.scale = 0.85f * std::min(width / std::max(size.x, 1e-3f), height / std::max(size.y, 1e-3f));
  } else if (kind == ViewportKind::kFront) {
    // Looking along +Y: view X is world X, view Y is world Z.
    viewToWorld.SetRow(0, Point3(1, 0, 0));
    viewToWorld.SetRow(1, Point3(0, 0, 1));
    viewToWorld.SetRow(2, Point3(0, -1, 0));
    viewToWorld.SetTrans(centre - Point3(0, size.y + 100, 0));
    p.scale = 0.85f * std::min(width / std::max(size.x, 1e-3f), height / std::max(size.z, 1e-3f));
  } else {
    const float radius = std::max(0.5f * size.Length(), 1.0f);
    const Point3 eye = centre + Point3(-1.0f, -1.6f, 1.0f).Normalize() * (radius * 2.6f);
    const Point3 back = (eye - centre).Normalize();
    // The fixed eye direction is never vertical, so this cross product cannot vanish.
    const Point3 x = CrossProd(Point3(0, 0, 1), back).Normalize();
    viewToWorld.SetRow(0, x);
    viewToWorld.SetRow(1, CrossProd(back, x));
    viewToWorld.SetRow(2, back);
    viewToWorld.SetTrans(eye);
    p.perspective = true;
    // 0.4 radians is half the horizontal field. Seen from 2.6 radii, the sphere around the box has
    // a half angle of asin(1 / 2.6), about 0.395, so it just fits the width.
    p.scale = static_cast<float>(width) * 0.5f / std::tan(0.4f);
  }
  p.worldToView = Inverse(viewToWorld);
  return p;
}

FrameImage DrawViewportPicture(ViewportKind kind, int width, int height, TimeValue t) {
  width = std::max(16, width);
  height = std::max(16, height);
  Canvas canvas(width, height);
  const ViewportProjection proj = ViewportProjectionFor(kind, width, height, t);

  // The home grid's axes through the origin.
  float ax, ay, bx, by;
  const float reach = 1e4f;
  // From the front the Y axis runs along the line of sight and would shrink to a point, so only X
  // is drawn there.
  if (kind != ViewportKind::kFront) {
    if (proj.Project(Point3(-reach, 0, 0), &ax, &ay) && proj.Project(Point3(reach, 0, 0), &bx, &by)) canvas.Line(ax, ay, bx, by, kGrid);
    if (proj.Project(Point3(0, -reach, 0), &ax, &ay) && proj.Project(Point3(0, reach, 0), &bx, &by)) canvas.Line(ax, ay, bx, by, kGrid);
  } else if (proj.Project(Point3(-reach, 0, 0), &ax, &ay) && proj.Project(Point3(reach, 0, 0), &bx, &by)) {
    canvas.Line(ax, ay, bx, by, kGrid);
  }

  std::vector<INode*> nodes;
  CollectNodes(GetCOREInterface()->GetRootNode(), nodes);
  for (INode* node : nodes) {
    Mesh* mesh = ViewportMesh(node, t);
    if (mesh == nullptr) continue;
    const Matrix3 tm = node->GetObjectTM(t);
    const int nv = mesh->getNumVerts();
    float top = 1e30f, left = 1e30f;
    for (const Face& f : mesh->faces) {
      for (int e = 0; e < 3; ++e) {
        const DWORD a = f.v[e], b = f.v[(e + 1) % 3];
        // Edge e joins corners e and e + 1, with the last wrapping to corner 0. Hidden edges and
        // indices beyond the vertex array are skipped.
        if (!f.getEdgeVis(e) || a >= static_cast<DWORD>(nv) || b >= static_cast<DWORD>(nv)) continue;
        float x0, y0, x1, y1;
        if (!proj.Project(mesh->verts[a] * tm, &x0, &y0) || !proj.Project(mesh->verts[b] * tm, &x1, &y1)) continue;
        canvas.Line(x0, y0, x1, y1, kWire);
        top = std::min({top, y0, y1});
        left = std::min({left, x0, x1});
      }
    }
    // The name just above the mesh's top left, or at the node's place when
    // the mesh shows no edge.
    if (top > 1e29f) {
      float x, y;
      if (!proj.Project(tm.GetTrans(), &x, &y)) continue;
      left = x;
      top = y;
    }
    // Glyphs are 10 pixels high and the text starts 12 above |top|, which leaves a 2 pixel gap
    // over the mesh.
    canvas.Text(static_cast<int>(left), static_cast<int>(top) - 6 * kGlyphScale, node->GetName(), kLabel);
  }
  return canvas.Take();
}
