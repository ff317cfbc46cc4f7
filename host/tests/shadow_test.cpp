// Shadows from the light's view: a light that casts shadows gets a pass of
// its own before the camera's, in which every object is asked for its mesh
// with the light's view, so an object that turns to whoever looks at it casts
// the shadow of what the light sees; the node switches hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera.h"
#include "frame_renderer.h"
#include "ovltest/frames.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "primitives.h"
#include "render_loop.h"
#include "stdmat.h"

namespace {

// An upright card that turns about Z to face whoever looks at it, as a
// photographed figure does: 40 units wide when seen along X, 10 along Y;
// 40 high.
class Card : public SimpleObject {
 public:
  std::vector<std::string> requests;  // "light" or "camera", in order
  INode* light = nullptr;

  void BuildObjectMesh(TimeValue) override {}
  Mesh* RenderMesh(TimeValue t, INode* node, View& view, BOOL& needDelete) override {
    const Point3 eye = Inverse(view.worldToView).GetTrans();
    const Point3 here = node->GetObjectTM(t).GetTrans();
    const float dx = eye.x - here.x, dy = eye.y - here.y;
    requests.push_back(light != nullptr && std::fabs(eye.x) > 1000.0f ? "light" : "camera");
    const float half = (std::fabs(dx) > std::fabs(dy) ? 40.0f : 10.0f) * 0.5f;
    Point3 side = Point3(-dy, dx, 0).Normalize() * half;
    auto* m = new Mesh();
    m->setNumVerts(4);
    m->setVert(0, -side);
    m->setVert(1, side);
    m->setVert(2, side + Point3(0, 0, 40));
    m->setVert(3, -side + Point3(0, 0, 40));
    m->setNumFaces(2);
    m->faces[0].setVerts(0, 1, 2);
    m->faces[1].setVerts(0, 2, 3);
    needDelete = TRUE;
    return m;
  }
  Class_ID ClassIdentity() override { return Class_ID(0x7E57CA2D, 1); }
};

StdMat* Matte(Color c, bool twoSided = false) {
  StdMat* m = NewDefaultStdMat();
  m->SetDiffuse(c, 0);
  m->SetSelfIllum(0.0f, 0);
  m->SetTwoSided(twoSided ? TRUE : FALSE);
  return m;
}

class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    ground_ = ip->CreateObjectNode(new PlaneObject(400, 400), "Ground");
    ground_->SetMtl(Matte(Color(1, 1, 1)));
    card_ = new Card();
    cardNode_ = ip->CreateObjectNode(card_, "Card");
    cardNode_->SetMtl(Matte(Color(1, 0, 0), true));
    // A parallel light from +X, 45 degrees down: the card's shadow falls
    // towards -X.
    light_ = new GenLight(DIR_LIGHT);
    light_->SetShadow(TRUE);
    light_->SetIntensity(0, 1.0f);
    card_->light = ip->CreateObjectNode(light_, "Sun");
    card_->light->SetNodeTM(0, LookAtTransform(Point3(100, 0, 100), Point3(0, 0, 0)));
    // The camera high above, a little to the front.
    camera_ = ip->CreateObjectNode(NewDefaultCamera(0.9f), "Cam");
    camera_->SetNodeTM(0, LookAtTransform(Point3(-20, -6, 300), Point3(-20, 0, 0)));
  }
  void TearDown() override { GetCOREInterface()->ResetScene(); }

  FrameImage Render(View* seen) { return ovltest::RenderOneFrame(camera_, 200, 200, seen, 512); }
  static float ShadowWidth(const FrameImage& img, View& view, float x) {
    return ovltest::ShadowWidthAlongY(img, view, x, 60, 0.5f);
  }

  INode* ground_ = nullptr;
  Card* card_ = nullptr;
  INode* cardNode_ = nullptr;
  GenLight* light_ = nullptr;
  INode* camera_ = nullptr;
};

TEST_F(ShadowTest, TheShadowHasTheOutlineTheLightSees) {
  View view;
  const FrameImage img = Render(&view);
  EXPECT_EQ(card_->requests, (std::vector<std::string>{"light", "camera"})) << "the light's pass comes first";
  // Seen from the camera the card is narrow, but from the light it is 40
  // units wide, and so is its shadow.
  EXPECT_NEAR(ShadowWidth(img, view, -20), 40.0f, 3.0f);
  // Lit ground away from the shadow.
  const Point2 lit = view.ViewToScreen(Point3(-20, 50, 0) * view.worldToView);
  EXPECT_GT(img.At(static_cast<int>(lit.x), static_cast<int>(lit.y))[1], 200);
}

TEST_F(ShadowTest, NoShadowWhereTheLightOrTheNodesSayNone) {
  struct Case {
    const char* label;
    bool lightShadows, cardCasts, groundReceives;
  } cases[] = {
      {"the light casts no shadows", false, true, true},
      {"the card casts none", true, false, true},
      {"the ground receives none", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    card_->requests.clear();
    light_->SetShadow(c.lightShadows ? TRUE : FALSE);
    cardNode_->SetCastShadows(c.cardCasts ? TRUE : FALSE);
    ground_->SetRcvShadows(c.groundReceives ? TRUE : FALSE);
    View view;
    const FrameImage img = Render(&view);
    EXPECT_EQ(ShadowWidth(img, view, -20), 0.0f);
    EXPECT_EQ(card_->requests.back(), "camera");
    EXPECT_EQ(card_->requests.size(), c.lightShadows && c.cardCasts ? 2u : 1u);
  }
}

}  // namespace
