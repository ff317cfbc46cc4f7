// The viewport picture: each object's mesh in wireframe where it stands,
// sized as it is, with its node's name beside it; the framing that fills the
// picture with the scene's extent up to a margin; cameras with their cones
// and lights with their symbols where they stand; labels that never overlap;
// a scale bar as long as its label says.
#include "viewport_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "camera.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "picture_text.h"
#include "primitives.h"
#include "render_loop.h"

namespace {

constexpr float kPi = 3.14159265358979f;

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kWire = {230, 230, 230};
constexpr Colour kLabel = {255, 220, 60};
constexpr Colour kCamera = {100, 190, 255};
constexpr Colour kLight = {255, 160, 60};
constexpr Colour kScale = {200, 200, 200};

bool Is(const FrameImage& img, int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
  const std::uint8_t* p = img.At(x, y);
  return p[0] == c.r && p[1] == c.g && p[2] == c.b;
}

bool IsWire(const FrameImage& img, int x, int y) { return Is(img, x, y, kWire); }
bool IsLabel(const FrameImage& img, int x, int y) { return Is(img, x, y, kLabel); }

// Whether a pixel of colour |c| lies within |r| pixels of (x, y).
bool Near(const FrameImage& img, float x, float y, Colour c, int r = 1) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (Is(img, static_cast<int>(std::lround(x)) + dx, static_cast<int>(std::lround(y)) + dy, c)) return true;
  return false;
}
bool WireNear(const FrameImage& img, float x, float y, int r = 1) { return Near(img, x, y, kWire, r); }

// A rectangle in pixels, inclusive.
struct Rect {
  float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  void Add(float x, float y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool Empty() const { return x0 > x1; }
};

Rect BoundsOf(const FrameImage& img, Colour c) {
  Rect r;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (Is(img, x, y, c)) r.Add(static_cast<float>(x), static_cast<float>(y));
  return r;
}

class ViewportPicture : public ::testing::Test {
 protected:
  void SetUp() override { GetCOREInterface()->ResetScene(); }
  void TearDown() override { GetCOREInterface()->ResetScene(); }

  static INode* Place(Object* obj, const std::string& name, const Matrix3& tm) {
    INode* n = GetCOREInterface()->CreateObjectNode(obj, name.c_str());
    n->SetNodeTM(0, tm);
    return n;
  }
  static Matrix3 At(const Point3& p) {
    Matrix3 tm;
    tm.SetTrans(p);
    return tm;
  }
  // A box standing at |at|, |w| x |l| x |h|; its corners go to |points|.
  static INode* AddBox(const std::string& name, const Point3& at, float w, float l, float h,
                       std::vector<Point3>* points = nullptr) {
    if (points != nullptr)
      for (int i = 0; i < 8; ++i)
        points->push_back(at + Point3((i & 1) ? w / 2 : -w / 2, (i & 2) ? l / 2 : -l / 2, (i & 4) ? h : 0));
    return Place(new BoxObject(w, l, h), name, At(at));
  }
  static INode* AddCamera(const std::string& name, const Point3& eye, const Point3& target, float fovDegrees) {
    return Place(NewDefaultCamera(fovDegrees * kPi / 180), name, LookAtTransform(eye, target));
  }
  static INode* AddLight(const std::string& name, LightType type, const Point3& at, const Point3& direction) {
    return Place(NewDefaultLight(type), name, type == OMNI_LIGHT ? At(at) : LookAtTransform(at, at + direction));
  }
};

TEST_F(ViewportPicture, ATopViewShowsEveryMeshWhereItStandsWithItsName) {
  Interface* ip = GetCOREInterface();
  struct Item {
    const char* name;
    Point3 at;
    float side;
  } items[] = {{"Small", {-60, 0, 0}, 10}, {"Middle", {0, 40, 0}, 20}, {"Large", {60, -20, 0}, 40}};
  for (const Item& it : items) {
    INode* n = ip->CreateObjectNode(new BoxObject(it.side, it.side, it.side), it.name);
    Matrix3 tm;
    tm.SetTrans(it.at);
    n->SetNodeTM(0, tm);
  }
  const FrameImage img = DrawViewportPicture(ViewportKind::kTop, 400, 300, 0);
  const ViewportProjection proj = ViewportProjectionFor(ViewportKind::kTop, 400, 300, 0);
  for (const Item& it : items) {
    SCOPED_TRACE(it.name);
    const float h = it.side * 0.5f;
    // The box's four corners seen from above, and no wire at its centre.
    for (const Point3& corner : {Point3(-h, -h, 0), Point3(h, -h, 0), Point3(h, h, 0), Point3(-h, h, 0)}) {
      float x, y;
      ASSERT_TRUE(proj.Project(it.at + corner, &x, &y));
      EXPECT_TRUE(WireNear(img, x, y)) << x << ", " << y;
    }
    float cx, cy;
    ASSERT_TRUE(proj.Project(it.at, &cx, &cy));
    EXPECT_FALSE(WireNear(img, cx, cy, 0)) << "a box's top has no diagonal shown";
    // The label: yellow pixels in the band just above the box's top edge.
    float lx, ly;
    ASSERT_TRUE(proj.Project(it.at + Point3(-h, h, 0), &lx, &ly));
    int yellow = 0;
    for (int y = static_cast<int>(ly) - 12; y < static_cast<int>(ly); ++y)
      for (int x = static_cast<int>(lx); x < static_cast<int>(lx) + 8 * static_cast<int>(std::string(it.name).size());
           ++x)
        if (x >= 0 && y >= 0 && x < img.width && y < img.height) yellow += IsLabel(img, x, y);
    EXPECT_GT(yellow, 10);
  }
}

// Where |points| land in the picture.
Rect Projected(const ViewportProjection& proj, const std::vector<Point3>& points) {
  Rect r;
  for (const Point3& p : points) {
    float x, y;
    if (proj.Project(p, &x, &y)) r.Add(x, y);
  }
  return r;
}

// The scene's extent fills the picture up to the margin: every point of it
// lies inside the margin, and along one axis it spans the whole room left.
void ExpectFilledWithMargin(const Rect& r, int width, int height, int margin) {
  ASSERT_FALSE(r.Empty());
  const float slack = 0.75f;
  EXPECT_GE(r.x0, margin - slack);
  EXPECT_LE(r.x1, width - margin + slack);
  EXPECT_GE(r.y0, margin - slack);
  EXPECT_LE(r.y1, height - margin + slack);
  const bool fillsWidth = r.x1 - r.x0 >= width - 2 * margin - 1.5f;
  const bool fillsHeight = r.y1 - r.y0 >= height - 2 * margin - 1.5f;
  EXPECT_TRUE(fillsWidth || fillsHeight) << "spans " << r.x0 << ".." << r.x1 << " x " << r.y0 << ".." << r.y1;
}

TEST_F(ViewportPicture, TheSceneExtentFillsThePictureUpToAMarginInEveryView) {
  // Each scene answers the points its extent is made of. Only meshes are
  // drawn in the wire colour, so where the wire shows nothing but those
  // points (no camera or light; a large ground only where it reaches past
  // the picture), the wire pixels show the same framing.
  struct Case {
    const char* name;
    std::function<std::vector<Point3>()> build;
    bool wireTop, wireFront;
  };
  const Case cases[] = {
      {"small: three boxes within a unit",
       [] {
         std::vector<Point3> p;
         AddBox("A", {-0.4f, 0.05f, 0}, 0.1f, 0.1f, 0.1f, &p);
         AddBox("B", {0.3f, 0.2f, 0.1f}, 0.12f, 0.08f, 0.3f, &p);
         AddBox("C", {0.05f, -0.3f, 0}, 0.1f, 0.2f, 0.05f, &p);
         return p;
       },
       true, true},
      {"large: boxes thousands of units apart, a camera and a light beyond them",
       [] {
         std::vector<Point3> p;
         AddBox("West", {-3000, 500, 0}, 200, 300, 150, &p);
         AddBox("East", {2500, -1500, 0}, 400, 200, 900, &p);
         AddCamera("Cam", {0, -6000, 800}, {0, 0, 0}, 45);
         p.push_back({0, -6000, 800});
         AddLight("Lamp", OMNI_LIGHT, {4000, 3000, 2500}, {});
         p.push_back({4000, 3000, 2500});
         return p;
       },
       false, false},
      {"a large ground does not widen the framing beyond what stands on it",
       [] {
         std::vector<Point3> p;
         Place(new PlaneObject(1000, 1000), "Ground", At({0, 0, 0}));
         AddBox("Left", {-2, 0.5f, 0}, 1, 1, 1.8f, &p);
         AddBox("Right", {2.5f, -0.5f, 0}, 0.6f, 0.6f, 1, &p);
         return p;
       },
       true, false},
      {"a ground alone is framed to itself",
       [] {
         Place(new PlaneObject(30, 20), "Ground", At({5, 5, 0}));
         return std::vector<Point3>{{-10, -5, 0}, {20, -5, 0}, {20, 15, 0}, {-10, 15, 0}};
       },
       true, true},
  };
  const ViewportKind kinds[] = {ViewportKind::kTop, ViewportKind::kFront, ViewportKind::kPerspective};
  const char* kindNames[] = {"top", "front", "perspective"};
  for (const Case& c : cases) {
    SetUp();
    const std::vector<Point3> points = c.build();
    for (int k = 0; k < 3; ++k) {
      for (const auto& [w, h] : {std::pair{400, 300}, std::pair{300, 420}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + kindNames[k] + ", " + std::to_string(w) + "x" + std::to_string(h));
        const ViewportLayout layout = LayOutViewportPicture(kinds[k], w, h, 0);
        const int side = std::min(w, h);
        EXPECT_GE(layout.margin, 0.05 * side);
        EXPECT_LE(layout.margin, side / 6.0 + 1);
        ExpectFilledWithMargin(Projected(layout.projection, points), w, h, layout.margin);
        if ((kinds[k] == ViewportKind::kTop && c.wireTop) || (kinds[k] == ViewportKind::kFront && c.wireFront)) {
          const FrameImage img = DrawViewportPicture(kinds[k], w, h, 0);
          // The wire, seen in the picture, reaches the margin and no further.
          const Rect wire = BoundsOf(img, kWire);
          ExpectFilledWithMargin(wire, w, h, layout.margin);
        }
      }
    }
  }
}

TEST_F(ViewportPicture, DegenerateHugeAndBrokenScenesStillDraw) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void()> build;
  };
  const Case cases[] = {
      {"an empty scene", [] {}},
      {"a single light",
       [] {
         AddLight("Lamp", OMNI_LIGHT, {3, 4, 5}, {});
       }},
      {"a single camera far from the origin",
       [] {
         AddCamera("Cam", {2e6f, -1e6f, 10}, {2e6f, 0, 10}, 50);
       }},
      {"a box of no size",
       [] {
         AddBox("Dot", {1, 1, 0}, 0, 0, 0);
       }},
      {"a box a unit across, ten million units out",
       [] {
         AddBox("Out", {1e7f, -1e7f, 0}, 1, 1, 1);
       }},
      {"a pole seen end on from the top",
       [] {
         AddBox("Pole", {0, 0, 0}, 0, 0, 40);
       }},
      {"boxes 1e30 units apart",
       [] {
         AddBox("Far", {1e30f, 0, 0}, 1e28f, 1e28f, 1e28f);
         AddBox("Farther", {-1e30f, 5e29f, 0}, 1e28f, 1e28f, 1e28f);
       }},
      {"boxes at the ends of the float range",
       [] {
         AddBox("Max", {3e38f, 3e38f, 3e38f}, 1e38f, 1e38f, 1e38f);
         AddBox("Min", {-3e38f, -3e38f, -3e38f}, 1e38f, 1e38f, 1e38f);
         AddCamera("Cam", {3e38f, -3e38f, 0}, {0, 0, 0}, 60);
       }},
      {"a node placed at no number, beside a box",
       [nan] {
         AddBox("Lost", {nan, 0, 0}, 1, 1, 1);
         AddBox("Found", {0, 0, 0}, 1, 1, 1);
       }},
      {"a camera with the narrowest and one with the widest view",
       [] {
         AddCamera("Narrow", {0, -10, 1}, {0, 0, 1}, 1);
         AddCamera("Wide", {10, 0, 1}, {0, 0, 1}, 170);
       }},
      {"a name far too long for any picture",
       [] {
         AddBox(std::string(100000, 'W'), {0, 0, 0}, 1, 1, 1);
       }},
  };
  const ViewportKind kinds[] = {ViewportKind::kTop, ViewportKind::kFront, ViewportKind::kPerspective};
  for (const Case& c : cases) {
    SetUp();
    c.build();
    for (ViewportKind kind : kinds) {
      for (const auto& [w, h] : {std::pair{16, 16}, std::pair{5, 3}, std::pair{400, 300}}) {
        SCOPED_TRACE(std::string(c.name) + ", view " + std::to_string(static_cast<int>(kind)) + ", " +
                     std::to_string(w) + "x" + std::to_string(h));
        const FrameImage img = DrawViewportPicture(kind, w, h, 0);
        EXPECT_EQ(img.width, std::max(16, w));
        EXPECT_EQ(img.height, std::max(16, h));
        EXPECT_EQ(img.rgb.size(), static_cast<std::size_t>(img.width) * img.height * 3);
        const ViewportLayout layout = LayOutViewportPicture(kind, w, h, 0);
        for (const ViewportLabel& l : layout.labels) {
          EXPECT_GE(l.x, 0);
          EXPECT_GE(l.y, 0);
          EXPECT_LE(l.x + l.width, layout.width);
          EXPECT_LE(l.y + l.height, layout.height);
        }
        if (layout.scaleBar.shown) {
          EXPECT_TRUE(std::isfinite(layout.scaleBar.units) && layout.scaleBar.units > 0);
          EXPECT_GT(layout.scaleBar.length, 0);
          EXPECT_LE(layout.scaleBar.textX + layout.scaleBar.textWidth, layout.width);
        }
      }
    }
  }
  // What the broken node leaves: the box beside it alone fills the picture.
  SetUp();
  AddBox("Lost", {nan, 0, 0}, 1, 1, 1);
  std::vector<Point3> found;
  AddBox("Found", {0, 0, 0}, 2, 1, 1, &found);
  const ViewportLayout layout = LayOutViewportPicture(ViewportKind::kTop, 400, 300, 0);
  ExpectFilledWithMargin(Projected(layout.projection, found), 400, 300, layout.margin);
  // A single point is shown in the middle, a unit across at least.
  SetUp();
  AddLight("Lamp", OMNI_LIGHT, {3, 4, 5}, {});
  const ViewportProjection proj = LayOutViewportPicture(ViewportKind::kTop, 400, 300, 0).projection;
  float x, y;
  ASSERT_TRUE(proj.Project({3, 4, 5}, &x, &y));
  EXPECT_NEAR(x, 200, 1);
  EXPECT_NEAR(y, 150, 1);
  EXPECT_LE(proj.scale, 300.0f);
  // The name that fits nowhere is left out, not cut.
  SetUp();
  AddBox(std::string(1000, 'W'), {0, 0, 0}, 1, 1, 1);
  const ViewportLayout longName = LayOutViewportPicture(ViewportKind::kTop, 400, 300, 0);
  EXPECT_TRUE(longName.labels.empty());
  EXPECT_EQ(longName.leftOut.size(), 1u);
}

// Whether two label boxes keep at least |gap| free pixels between them.
bool Apart(int ax, int ay, int aw, int ah, int bx, int by, int bw, int bh, int gap) {
  return bx - (ax + aw) >= gap || ax - (bx + bw) >= gap || by - (ay + ah) >= gap || ay - (by + bh) >= gap;
}

TEST_F(ViewportPicture, LabelsNeverOverlapAndStayBesideWhatTheyName) {
  // Crowded random scenes of boxes, cameras and lights with names of many
  // lengths, in pictures large and small.
  const ViewportKind kinds[] = {ViewportKind::kTop, ViewportKind::kFront, ViewportKind::kPerspective};
  int leftOut = 0, placed = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SetUp();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-5, 5), size(0.1f, 1.5f);
    std::uniform_int_distribution<int> length(1, 12), letter(0, 35);
    struct Thing {
      std::string name;
      std::vector<Point3> points;  // what shows it; a camera or light: its place
      bool symbol = false;
    };
    std::vector<Thing> things;
    auto name = [&] {
      std::string n = "N" + std::to_string(things.size()) + "_";
      for (int i = length(rng); i > 0; --i) n += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[letter(rng)];
      return n;
    };
    for (int i = 0; i < 30; ++i) {
      Thing t{name(), {}, false};
      AddBox(t.name, {pos(rng), pos(rng), 0}, size(rng), size(rng), size(rng), &t.points);
      things.push_back(t);
    }
    for (int i = 0; i < 3; ++i) {
      const Point3 eye(pos(rng) * 2, pos(rng) * 2, 2);
      Thing t{name(), {eye}, true};
      AddCamera(t.name, eye, {0, 0, 0}, 50);
      things.push_back(t);
      const Point3 at(pos(rng), pos(rng), 4);
      Thing l{name(), {at}, true};
      AddLight(l.name, static_cast<LightType>(i), at, {pos(rng), pos(rng), -3});
      things.push_back(l);
    }
    for (ViewportKind kind : kinds) {
      for (const auto& [w, h] : {std::pair{400, 300}, std::pair{150, 110}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", view " + std::to_string(static_cast<int>(kind)) + ", " +
                     std::to_string(w) + "x" + std::to_string(h));
        const ViewportLayout layout = LayOutViewportPicture(kind, w, h, 0);
        // Every name is either placed or left out, once.
        std::vector<std::string> seen;
        for (const ViewportLabel& l : layout.labels) seen.push_back(l.text);
        seen.insert(seen.end(), layout.leftOut.begin(), layout.leftOut.end());
        std::sort(seen.begin(), seen.end());
        std::vector<std::string> all;
        for (const Thing& t : things) all.push_back(t.name);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(seen, all);
        leftOut += static_cast<int>(layout.leftOut.size());
        placed += static_cast<int>(layout.labels.size());

        const ViewportScaleBar& bar = layout.scaleBar;
        for (std::size_t i = 0; i < layout.labels.size(); ++i) {
          const ViewportLabel& a = layout.labels[i];
          SCOPED_TRACE(a.text);
          EXPECT_EQ(a.width, PictureTextWidth(a.text));
          EXPECT_EQ(a.height, kPictureTextHeight);
          EXPECT_GE(a.x, 0);
          EXPECT_GE(a.y, 0);
          EXPECT_LE(a.x + a.width, w);
          EXPECT_LE(a.y + a.height, h);
          for (std::size_t j = i + 1; j < layout.labels.size(); ++j) {
            const ViewportLabel& b = layout.labels[j];
            EXPECT_TRUE(Apart(a.x, a.y, a.width, a.height, b.x, b.y, b.width, b.height, 3)) << "and " << b.text;
          }
          if (bar.shown) {
            const int top = std::min(bar.y - 4, bar.textY), bottom = std::max(bar.y + 5, bar.textY + bar.textHeight);
            EXPECT_TRUE(
                Apart(a.x, a.y, a.width, a.height, bar.x, top, bar.textX + bar.textWidth - bar.x, bottom - top, 1))
                << "and the scale bar";
          }
          // Beside what it names: touching the projected object (a camera's
          // or light's symbol reaches 10 pixels from its place), at most the
          // label gap and a pixel away.
          const Thing& t =
              *std::find_if(things.begin(), things.end(), [&](const Thing& x) { return x.name == a.text; });
          Rect r = Projected(layout.projection, t.points);
          if (t.symbol) r = {r.x0 - 10, r.y0 - 10, r.x1 + 10, r.y1 + 10};
          const float reach = 5;
          EXPECT_TRUE(a.x <= std::ceil(r.x1) + reach && a.x + a.width >= std::floor(r.x0) - reach &&
                      a.y <= std::ceil(r.y1) + reach && a.y + a.height >= std::floor(r.y0) - reach)
              << "label at " << a.x << "," << a.y << ", thing at " << r.x0 << ".." << r.x1 << " x " << r.y0 << ".."
              << r.y1;
        }

        // The picture draws the labels the layout placed: every label pixel
        // lies in a label's box and every box holds some.
        const FrameImage img = DrawViewportPicture(kind, w, h, 0);
        std::vector<int> inBox(layout.labels.size(), 0);
        int stray = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            if (!IsLabel(img, x, y)) continue;
            bool found = false;
            for (std::size_t i = 0; i < layout.labels.size(); ++i) {
              const ViewportLabel& l = layout.labels[i];
              if (x >= l.x && x < l.x + l.width && y >= l.y && y < l.y + l.height) {
                ++inBox[i];
                found = true;
              }
            }
            stray += found ? 0 : 1;
          }
        EXPECT_EQ(stray, 0);
        for (std::size_t i = 0; i < inBox.size(); ++i) EXPECT_GT(inBox[i], 0) << layout.labels[i].text;
      }
    }
  }
  EXPECT_GT(leftOut, 0) << "these scenes are too crowded for every name";
  EXPECT_GT(placed, 0);
}

TEST_F(ViewportPicture, EveryNameIsPlacedWhereThereIsRoom) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("Box" + std::to_string(i));
    AddBox(names.back(), {static_cast<float>(i % 3) * 10, static_cast<float>(i / 3) * 10, 0}, 2, 2, 2);
  }
  AddCamera("Cam", {10, -15, 2}, {10, 5, 0}, 45);
  AddLight("Sun", DIR_LIGHT, {25, 15, 8}, {-1, -1, -2});
  for (ViewportKind kind : {ViewportKind::kTop, ViewportKind::kFront, ViewportKind::kPerspective}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const ViewportLayout layout = LayOutViewportPicture(kind, 800, 600, 0);
    EXPECT_EQ(layout.labels.size(), 8u);
    EXPECT_TRUE(layout.leftOut.empty());
  }
}

TEST_F(ViewportPicture, CamerasAndLightsAreDrawnWhereTheyStand) {
  // Nameless, so that no label covers what is looked for.
  struct CameraCase {
    Point3 eye;
    float fovDegrees;
  };
  const CameraCase cameras[] = {{{-20, -10, 1}, 30}, {{15, -12, 1}, 90}, {{0, 18, 1}, 60}};
  for (const CameraCase& c : cameras) {
    SetUp();
    SCOPED_TRACE(std::to_string(c.eye.x) + ", " + std::to_string(c.eye.y) + ", fov " + std::to_string(c.fovDegrees));
    AddBox("", {0, 0, 0}, 2, 2, 2);
    const Point3 target(0, 0, 1);  // the box's middle
    AddCamera("", c.eye, target, c.fovDegrees);
    for (ViewportKind kind : {ViewportKind::kTop, ViewportKind::kFront, ViewportKind::kPerspective}) {
      const FrameImage img = DrawViewportPicture(kind, 400, 300, 0);
      const ViewportProjection proj = ViewportProjectionFor(kind, 400, 300, 0);
      float ex, ey;
      ASSERT_TRUE(proj.Project(c.eye, &ex, &ey));
      int body = 0;
      for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) body += Is(img, static_cast<int>(ex) + dx, static_cast<int>(ey) + dy, kCamera);
      EXPECT_GT(body, 8) << "the camera's square at its eye, view " << static_cast<int>(kind);
    }
    // From the top, the level camera's cone is a triangle: its two edges run
    // from the eye at half the field of view each side, as far as the box.
    const FrameImage img = DrawViewportPicture(ViewportKind::kTop, 400, 300, 0);
    const ViewportProjection proj = ViewportProjectionFor(ViewportKind::kTop, 400, 300, 0);
    const Point3 forward = (target - c.eye).Normalize();
    const Point3 right = CrossProd(forward, Point3(0, 0, 1)).Normalize();
    const float length = (target - c.eye).Length();
    // Where the ray at |angle| from the view's axis is |s| of the way to the
    // far end; false when that lies outside the picture.
    auto onRay = [&](float angle, float s, float* x, float* y) {
      const Point3 dir = forward * std::cos(angle) + right * std::sin(angle);
      return proj.Project(c.eye + dir * (s * length / std::cos(angle)), x, y) && *x >= 1 && *y >= 1 &&
             *x <= img.width - 2 && *y <= img.height - 2;
    };
    const float half = c.fovDegrees * kPi / 360;
    int inside[2] = {0, 0};
    for (float s : {0.2f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f}) {
      float x, y;
      for (int side = 0; side < 2; ++side) {
        const float angle = side == 0 ? half : -half;
        if (onRay(angle, s, &x, &y)) {
          ++inside[side];
          EXPECT_TRUE(Near(img, x, y, kCamera)) << "edge " << side << " at " << s;
        }
        if (onRay(angle * 1.5f, s, &x, &y)) {
          EXPECT_FALSE(Near(img, x, y, kCamera)) << "outside the cone at " << s;
        }
      }
      float bx, by;
      ASSERT_TRUE(proj.Project(c.eye - forward * (s * 0.5f * length), &bx, &by));
      EXPECT_FALSE(Near(img, bx, by, kCamera)) << "behind the camera at " << s;
    }
    EXPECT_GE(inside[0], 2);
    EXPECT_GE(inside[1], 2);
    // The far end crosses the view where the box's middle is.
    float fx, fy;
    ASSERT_TRUE(proj.Project(target, &fx, &fy));
    EXPECT_TRUE(Near(img, fx, fy, kCamera)) << "the cone's far end at the box";
  }

  // Lights: a sun where each stands; a directional light's arrow points the
  // way its light travels, one shining straight down shows a cross.
  struct LightCase {
    const char* name;
    LightType type;
    Point3 at, direction;
    float arrowX, arrowY;  // the arrow's way in a top view (pixels, y down); 0, 0 for none
  };
  const LightCase lights[] = {{"omni", OMNI_LIGHT, {8, 6, 3}, {0, 0, -1}, 0, 0},
                              {"directional towards +X", DIR_LIGHT, {-6, 7, 4}, {1, 0, -1}, 1, 0},
                              {"directional towards -Y", DIR_LIGHT, {6, 7, 4}, {0, -1, -0.5f}, 0, 1},
                              {"directional straight down", DIR_LIGHT, {-5, -5, 9}, {0, 0, -1}, 0, 0}};
  for (const LightCase& c : lights) {
    SetUp();
    SCOPED_TRACE(c.name);
    AddBox("", {0, 0, 0}, 2, 2, 2);
    AddLight("", c.type, c.at, c.direction);
    const FrameImage img = DrawViewportPicture(ViewportKind::kTop, 400, 300, 0);
    const ViewportProjection proj = ViewportProjectionFor(ViewportKind::kTop, 400, 300, 0);
    float x, y;
    ASSERT_TRUE(proj.Project(c.at, &x, &y));
    EXPECT_TRUE(Near(img, x + 5, y, kLight) && Near(img, x - 5, y, kLight) && Near(img, x, y + 5, kLight) &&
                Near(img, x, y - 5, kLight))
        << "the circle around the light's place";
    const Rect all = BoundsOf(img, kLight);
    if (c.arrowX == 0 && c.arrowY == 0) {
      EXPECT_LE(all.x1 - all.x0, 21.0f);
      EXPECT_LE(all.y1 - all.y0, 21.0f);
      EXPECT_NEAR((all.x0 + all.x1) / 2, x, 1.0f);
      EXPECT_NEAR((all.y0 + all.y1) / 2, y, 1.0f);
      if (c.type == DIR_LIGHT) {
        EXPECT_TRUE(Near(img, x, y, kLight)) << "the cross in the circle";
      }
    } else {
      EXPECT_TRUE(Near(img, x + 28 * c.arrowX, y + 28 * c.arrowY, kLight, 2)) << "the arrow";
      EXPECT_FALSE(Near(img, x - 28 * c.arrowX, y - 28 * c.arrowY, kLight, 2)) << "no arrow the other way";
    }
  }
}

TEST_F(ViewportPicture, TheScaleBarIsAsLongAsItsLabelSays) {
  // Two boxes |d| apart give the picture's pixels per unit independently of
  // the projection; the bar, found by its pixels, must stand for the length
  // its label names.
  for (double d : {0.03, 1.0, 10.0, 640.0, 2.5e6, 3e20}) {
    for (ViewportKind kind : {ViewportKind::kTop, ViewportKind::kFront}) {
      for (const auto& [w, h] : {std::pair{400, 300}, std::pair{800, 200}, std::pair{240, 500}}) {
        SetUp();
        SCOPED_TRACE("d " + std::to_string(d) + ", view " + std::to_string(static_cast<int>(kind)) + ", " +
                     std::to_string(w) + "x" + std::to_string(h));
        const float side = static_cast<float>(d / 5);
        AddBox("", {0, 0, 0}, side, side, side);
        AddBox("", {static_cast<float>(d), 0, 0}, side, side, side);
        const FrameImage img = DrawViewportPicture(kind, w, h, 0);
        const ViewportLayout layout = LayOutViewportPicture(kind, w, h, 0);
        ASSERT_TRUE(layout.scaleBar.shown);

        // The boxes: the columns that hold wire, left and right.
        std::vector<int> columns;
        for (int x = 0; x < w; ++x)
          for (int y = 0; y < h; ++y)
            if (IsWire(img, x, y)) {
              columns.push_back(x);
              break;
            }
        ASSERT_GE(columns.size(), 2u);
        int split = 0;
        for (std::size_t i = 1; i < columns.size(); ++i)
          if (columns[i] - columns[i - 1] > columns[split + 1] - columns[split]) split = static_cast<int>(i) - 1;
        const double leftMiddle = (columns.front() + columns[split]) / 2.0;
        const double rightMiddle = (columns[split + 1] + columns.back()) / 2.0;
        const double pixelsPerUnit = (rightMiddle - leftMiddle) / d;

        // The bar: the longest row of scale-bar pixels.
        int longest = 0, barRow = -1, barStart = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0, run = 0; x < w; ++x) {
            run = Is(img, x, y, kScale) ? run + 1 : 0;
            if (run > longest) {
              longest = run;
              barRow = y;
              barStart = x - run + 1;
            }
          }
        ASSERT_GT(longest, 8);
        EXPECT_GT(barRow, h - layout.margin) << "in the bottom margin";
        const double barPixels = longest - 1;  // from the first pixel's middle to the last's

        // The label as drawn is the layout's text; it names the bar's length.
        const ViewportScaleBar& bar = layout.scaleBar;
        FrameImage expected;
        expected.width = w;
        expected.height = h;
        expected.rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
        DrawPictureText(expected, bar.textX, bar.textY, bar.text, kScale.r, kScale.g, kScale.b);
        int mismatched = 0, glyph = 0;
        for (int y = bar.textY; y < bar.textY + bar.textHeight; ++y)
          for (int x = bar.textX; x < bar.textX + bar.textWidth; ++x) {
            const bool want = Is(expected, x, y, kScale);
            glyph += want;
            mismatched += want != Is(img, x, y, kScale);
          }
        EXPECT_GT(glyph, 20);
        EXPECT_EQ(mismatched, 0) << bar.text;
        EXPECT_EQ(barStart, bar.x);
        char* end = nullptr;
        const double named = std::strtod(bar.text.c_str(), &end);
        EXPECT_TRUE(std::string(end) == " units" || std::string(end) == " unit") << bar.text;
        EXPECT_NEAR(barPixels / pixelsPerUnit, named, 0.02 * named + 1.5 / pixelsPerUnit) << bar.text;
        // A length a reader takes in at a glance: 1, 2 or 5 times a power
        // of ten, a tenth to a fifth of the picture's width.
        const double mantissa = named / std::pow(10.0, std::floor(std::log10(named) + 1e-9));
        EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 || std::fabs(mantissa - 5) < 1e-6)
            << bar.text;
        EXPECT_GE(barPixels, 0.07 * w);
        EXPECT_LE(barPixels, 0.2 * w + 1);
      }
    }
  }
}

}  // namespace
