// The viewport picture: each object's mesh in wireframe where it stands,
// sized as it is, with its node's name above it.
#include <gtest/gtest.h>

#include <string>

#include "inode.h"
#include "interface.h"
#include "primitives.h"
#include "viewport_picture.h"

namespace {

bool IsWire(const FrameImage& img, int x, int y) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
  const std::uint8_t* p = img.At(x, y);
  return p[0] == 230 && p[1] == 230 && p[2] == 230;
}

bool IsLabel(const FrameImage& img, int x, int y) {
  const std::uint8_t* p = img.At(x, y);
  return p[0] == 255 && p[1] == 220 && p[2] == 60;
}

// Whether a wire pixel lies within |r| pixels of (x, y).
bool WireNear(const FrameImage& img, float x, float y, int r = 1) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (IsWire(img, static_cast<int>(std::lround(x)) + dx, static_cast<int>(std::lround(y)) + dy)) return true;
  return false;
}

TEST(ViewportPicture, ATopViewShowsEveryMeshWhereItStandsWithItsName) {
  Interface* ip = GetCOREInterface();
  ip->ResetScene();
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
      for (int x = static_cast<int>(lx); x < static_cast<int>(lx) + 8 * static_cast<int>(std::string(it.name).size()); ++x)
        if (x >= 0 && y >= 0 && x < img.width && y < img.height) yellow += IsLabel(img, x, y);
    EXPECT_GT(yellow, 10);
  }
  ip->ResetScene();
}

}  // namespace
