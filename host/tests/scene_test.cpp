// The scene: nodes (hierarchy, freeing, transforms on keys), cameras and
// the viewport that looks through them, lights and their name lists,
// finding a node from its object, the undo hold around node changes, and
// scene files with nodes, including damaged ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "camera.h"
#include "hold.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "scene_io.h"
#include "stdmat.h"
#include "viewport.h"
#include "ovltest/files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
constexpr float kPi = 3.14159265358979f;

// An object that counts the instances alive.
class CountedObject : public Object {
 public:
  static int alive;
  CountedObject() { ++alive; }
  ~CountedObject() override { --alive; }
  Class_ID ClassIdentity() override { return Class_ID(0x7E57, 2); }
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
};
int CountedObject::alive = 0;

void ExpectNear(const Matrix3& a, const Matrix3& b, float tol = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "row " << r << " column " << c;
}

Matrix3 Placed(const Quat& q, const Point3& p) {
  Matrix3 m = q.ToMatrix();
  m.SetTrans(p);
  return m;
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ip_ = GetCOREInterface();
    ip_->ResetScene();
    ip_->SetTime(0);
    root_ = ip_->GetRootNode();
    CountedObject::alive = 0;
  }
  void TearDown() override {
    ip_->ResetScene();
    EXPECT_EQ(CountedObject::alive, 0);
  }
  INode* Add(const char* name, Object* obj = nullptr, INode* parent = nullptr) {
    INode* n = CreateNode(obj, name);
    (parent != nullptr ? parent : root_)->AttachChild(n);
    return n;
  }
  // A scene file's path in the test's own folder.
  std::string ScenePath() const { return tmp_ / "scene.json"; }

  Interface* ip_ = nullptr;
  INode* root_ = nullptr;
  ovltest::TempDir tmp_{"ovl_scene_"};
};

TEST_F(SceneTest, HierarchyOwnsAndFreesItsNodes) {
  INode* a = Add("a", new CountedObject());
  INode* b = Add("b", new CountedObject(), a);
  INode* c = Add("c", nullptr, a);
  EXPECT_TRUE(root_->IsRootNode());
  EXPECT_EQ(root_->NumberOfChildren(), 1);
  EXPECT_EQ(a->GetParentNode(), root_);
  ASSERT_EQ(a->NumberOfChildren(), 2);
  EXPECT_EQ(a->GetChildNode(0), b);
  EXPECT_EQ(a->GetChildNode(2), nullptr);

  // No cycles, no root under a node.
  b->AttachChild(a);
  a->AttachChild(a);
  b->AttachChild(root_);
  EXPECT_EQ(a->GetParentNode(), root_);
  EXPECT_EQ(b->NumberOfChildren(), 0);

  // Moving a node keeps its world position.
  a->SetLocalPosition(Point3(10, 0, 0));
  c->SetLocalPosition(Point3(0, 5, 0));
  c->Detach(0);
  EXPECT_EQ(c->GetParentNode(), root_);
  EXPECT_EQ(a->NumberOfChildren(), 1);
  EXPECT_EQ(c->GetNodeTM(0).GetTrans(), Point3(10, 5, 0));

  // A node freed by hand leaves its parent without a gap.
  INode* d = Add("d", nullptr, a);
  EXPECT_EQ(a->NumberOfChildren(), 2);
  b->DeleteThis();
  ASSERT_EQ(a->NumberOfChildren(), 1);
  EXPECT_EQ(a->GetChildNode(0), d);
  EXPECT_EQ(CountedObject::alive, 1);

  // Two nodes showing one object: the object lives while either does.
  Object* shared = a->GetObjectRef();
  INode* e = Add("e", shared);
  a->SetObjectRef(nullptr);
  EXPECT_EQ(CountedObject::alive, 1);
  e->SetObjectRef(new CountedObject());
  EXPECT_EQ(CountedObject::alive, 1);

  // The interface makes nodes for objects in the scene and frees them with
  // their subtree.
  INode* made = ip_->CreateObjectNode(new CountedObject());
  EXPECT_STREQ(made->GetName(), "Object");
  EXPECT_EQ(made->GetParentNode(), root_);
  Add("under", new CountedObject(), made);
  EXPECT_EQ(CountedObject::alive, 3);
  ip_->DeleteNode(made);
  EXPECT_EQ(CountedObject::alive, 1);
  ip_->DeleteNode(root_);  // ignored
  EXPECT_EQ(ip_->GetRootNode(), root_);

  // Emptying the scene frees every node and what only they referred to.
  ip_->ResetScene();
  EXPECT_EQ(CountedObject::alive, 0);
  EXPECT_EQ(ip_->GetRootNode()->NumberOfChildren(), 0);
  root_ = ip_->GetRootNode();
}

TEST_F(SceneTest, EnumDependentsFindsTheNodeOfAnObject) {
  auto* obj = new CountedObject();
  INode* parent = Add("parent");
  INode* node = Add("figure01", obj, parent);
  struct FindNode : DependentEnumProc {
    INode* found = nullptr;
    int proc(ReferenceMaker* rm) override {
      if (rm->SuperClassIdentity() != BASENODE_CLASS_ID) return DEP_ENUM_CONTINUE;
      found = static_cast<INode*>(rm);
      return DEP_ENUM_HALT;
    }
  } finder;
  obj->EnumDependents(&finder);
  EXPECT_EQ(finder.found, node);
  EXPECT_STREQ(finder.found->GetName(), "figure01");

  // A node's name change reaches what depends on it.
  node->SetName("renamed");
  EXPECT_STREQ(node->GetName(), "renamed");
}

TEST_F(SceneTest, CameraOnKeysInterpolatesBetweenThem) {
  GenCamera* cam = NewDefaultCamera(0.5f);
  INode* rig = Add("rig");
  rig->SetLocalPosition(Point3(0, 0, 100));
  INode* node = Add("camera", cam, rig);
  node->SetPositionKey(0, Point3(0, 0, 0));
  node->SetPositionKey(3200, Point3(100, 200, -40));
  node->SetRotationKey(0, Quat(RotateZMatrix(0.0f)));
  node->SetRotationKey(3200, Quat(RotateZMatrix(kPi / 2)));
  EXPECT_EQ(node->NumPositionKeys(), 2);
  EXPECT_FLOAT_EQ(cam->GetFOV(0), 0.5f);

  Interval valid = FOREVER;
  const Matrix3 mid = node->GetNodeTM(800, &valid);
  EXPECT_EQ(valid, Interval(800, 800));
  ExpectNear(mid, Placed(Quat(RotateZMatrix(kPi / 8)), Point3(25, 50, 90)));
  // Outside the keys the nearest key holds, over the whole open range.
  valid = FOREVER;
  ExpectNear(node->GetNodeTM(9000, &valid), Placed(Quat(RotateZMatrix(kPi / 2)), Point3(100, 200, 60)));
  EXPECT_EQ(valid, Interval(3200, TIME_PosInfinity));

  // A viewport looking through the camera looks down its local -Z.
  ViewExp* vpt = ip_->GetActiveViewport();
  vpt->SetViewCamera(node);
  ip_->SetTime(800);
  EXPECT_EQ(vpt->GetViewCamera(), node);
  EXPECT_TRUE(vpt->IsPerspView());
  EXPECT_FLOAT_EQ(vpt->GetFOV(), 0.5f);
  const Ray centre = vpt->MapScreenToWorldRay(vpt->Width() / 2.0f, vpt->Height() / 2.0f);
  const Point3 minusZ = -mid.GetRow(2).Normalize();
  EXPECT_NEAR(DotProd(centre.dir, minusZ), 1.0f, 1e-5);
  EXPECT_NEAR((centre.p - mid.GetTrans()).Length(), 0.0f, 1e-3);
  // A node without a camera is refused; a freed camera node leaves the view.
  vpt->SetViewCamera(rig);
  EXPECT_EQ(vpt->GetViewCamera(), node);
  node->DeleteThis();
  EXPECT_EQ(vpt->GetViewCamera(), nullptr);
  ip_->ReleaseViewport(vpt);
  EXPECT_EQ(ip_->OpenViewportCount(), 0);
}

TEST_F(SceneTest, SetNodeTMUnderARotatedParentGivesBackTheTransform) {
  INode* parent = Add("parent");
  parent->SetLocalRotation(Quat(RotateXMatrix(0.3f) * RotateZMatrix(1.1f)));
  parent->SetLocalPosition(Point3(5, -3, 2));
  INode* node = Add("node", nullptr, parent);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> angle(-kPi, kPi), offset(-50, 50);
  for (int i = 0; i < 20; ++i) {
    Matrix3 want = RotateXMatrix(angle(rng)) * RotateYMatrix(angle(rng)) * RotateZMatrix(angle(rng));
    want.SetTrans(Point3(offset(rng), offset(rng), offset(rng)));
    node->SetNodeTM(0, want);
    ExpectNear(node->GetNodeTM(0), want, 2e-4f);
  }
  // A flat matrix moves the node but keeps its rotation, never NaN.
  const Matrix3 turned = node->GetNodeTM(0);
  Matrix3 flat = ScaleMatrix(Point3(1, 1, 0));
  flat.SetTrans(Point3(3, 3, 3));
  node->SetNodeTM(0, flat);
  Matrix3 kept = turned;
  kept.SetTrans(Point3(3, 3, 3));
  ExpectNear(node->GetNodeTM(0), kept, 2e-4f);

  // A keyed node gets a key where it is placed.
  node->SetPositionKey(0, Point3());
  node->SetNodeTM(1600, TransMatrix(Point3(1, 2, 3)));
  EXPECT_EQ(node->NumPositionKeys(), 2);
  EXPECT_EQ(node->PositionKeyTime(1), 1600);
  ExpectNear(node->GetNodeTM(1600), TransMatrix(Point3(1, 2, 3)), 2e-4f);
}

TEST_F(SceneTest, ViewportSnapsMousePositionsOntoTheConstructionPlane) {
  ViewExp* vpt = ip_->GetActiveViewport();
  *vpt = ViewExp();
  IPoint2 out;
  // The default view: straight down, 400 units over 640 pixels.
  EXPECT_EQ(vpt->SnapPoint(IPoint2(320, 240), out, nullptr, SNAP_IN_PLANE), Point3(0, 0, 0));
  EXPECT_EQ(vpt->SnapPoint(IPoint2(337, 208), out), Point3(10, 20, 0));  // (10.6, 20) snapped
  EXPECT_EQ(out, IPoint2(336, 208));
  vpt->SetGridSnap(FALSE);
  Point3 p = vpt->SnapPoint(IPoint2(337, 208), out);
  EXPECT_NEAR(p.x, 10.625f, 1e-4);
  EXPECT_NEAR(p.y, 20.0f, 1e-4);
  EXPECT_EQ(out, IPoint2(337, 208));

  // A perspective view from the side and above: the point found lies under
  // the mouse.
  Matrix3 eye = RotateXMatrix(1.0f);
  eye.SetTrans(Point3(0, -300, 200));
  vpt->SetViewTM(Inverse(eye));
  vpt->SetPerspective(TRUE, 0.8f);
  for (IPoint2 m : {IPoint2(320, 300), IPoint2(10, 470), IPoint2(600, 250)}) {
    p = vpt->SnapPoint(m, out);
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_NEAR(out.x, m.x, 1) << m.x << "," << m.y;
    EXPECT_NEAR(out.y, m.y, 1) << m.x << "," << m.y;
  }
  // Above the horizon the ray never meets the plane: still a point of it.
  p = vpt->SnapPoint(IPoint2(320, 0), out);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  EXPECT_EQ(p.z, 0.0f);
  ip_->ReleaseViewport(vpt);
  *vpt = ViewExp();
}

TEST_F(SceneTest, LightListsRoundTripThroughASceneFile) {
  GenLight* excluding = NewDefaultLight(OMNI_LIGHT);
  NameTab& ex = excluding->GetExclusionList();
  EXPECT_FALSE(ex.TestFlag(NT_INCLUDE));
  ex.AddName("figure01");
  ex.AddName("Figure01");  // names compare byte by byte
  GenLight* including = NewDefaultLight(SPOT_LIGHT);
  including->GetExclusionList().SetFlag(NT_INCLUDE);
  including->GetExclusionList().AddName("wall");
  including->SetIntensity(0, 0.5f);
  INode* l1 = Add("omni", excluding);
  INode* l2 = Add("spot", including, Add("group"));
  INode* figure = Add("figure01");
  INode* wall = Add("wall");
  EXPECT_EQ(excluding->SuperClassIdentity(), LIGHT_CLASS_ID);
  EXPECT_EQ(ex.FindName("figure01"), 0);
  EXPECT_EQ(ex.FindName("figure02"), -1);
  EXPECT_FALSE(excluding->Illuminates(figure));
  EXPECT_TRUE(excluding->Illuminates(wall));
  EXPECT_TRUE(including->Illuminates(wall));
  EXPECT_FALSE(including->Illuminates(figure));
  (void)l1;
  (void)l2;

  const NameTab saved = ex;  // the scene it belongs to is replaced below
  const std::string path = ScenePath();
  std::string error;
  ASSERT_TRUE(SaveScene(path, root_, error)) << error;
  ReferenceTarget* loaded = LoadScene(path, nullptr, error);
  ASSERT_NE(loaded, nullptr) << error;
  ip_->ReplaceRootNode(static_cast<INode*>(loaded));
  root_ = ip_->GetRootNode();
  ASSERT_EQ(root_, loaded);

  // Walk the loaded scene depth first and collect the lights' lists.
  std::vector<std::pair<std::string, NameTab>> lists;
  std::function<void(INode*)> walk = [&](INode* n) {
    for (int i = 0; i < n->NumberOfChildren(); ++i) walk(n->GetChildNode(i));
    Object* obj = n->GetObjectRef();
    if (obj != nullptr && obj->SuperClassIdentity() == LIGHT_CLASS_ID) {
      lists.emplace_back(n->GetName(), static_cast<LightObject*>(obj)->GetExclusionList());
    }
  };
  walk(root_);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].first, "omni");
  EXPECT_TRUE(lists[0].second == saved);
  EXPECT_EQ(lists[1].first, "spot");
  EXPECT_TRUE(lists[1].second.TestFlag(NT_INCLUDE));
  EXPECT_EQ(lists[1].second.FindName("wall"), 0);
  auto* spot = static_cast<GenLight*>(root_->GetChildNode(1)->GetChildNode(0)->GetObjectRef());
  EXPECT_EQ(spot->Type(), SPOT_LIGHT);
  EXPECT_FLOAT_EQ(spot->GetIntensity(0), 0.5f);
}

TEST_F(SceneTest, NodesRoundTripThroughASceneFile) {
  INode* a = Add("a");
  a->SetPositionKey(0, Point3(1, 2, 3));
  a->SetPositionKey(480, Point3(4, 5, 6));
  a->SetRotationKey(160, Quat(RotateYMatrix(0.7f)));
  a->SetLocalScale(Point3(2, 2, 2));
  a->SetCastShadows(FALSE);
  INode* b = Add("b", NewDefaultCamera(), a);
  b->SetRcvShadows(FALSE);
  b->SetMotBlur(FALSE);
  b->SetMtl(NewDefaultStdMat());
  Add("c", nullptr, a);
  const Matrix3 before = b->GetNodeTM(240);

  const std::string path = ScenePath();
  std::string error;
  ASSERT_TRUE(ip_->SaveSceneFile(path, error)) << error;
  ASSERT_TRUE(ip_->LoadSceneFile(path, error)) << error;
  EXPECT_NE(ip_->GetRootNode(), root_);
  root_ = ip_->GetRootNode();
  ASSERT_EQ(root_->NumberOfChildren(), 1);
  INode* la = root_->GetChildNode(0);
  EXPECT_STREQ(la->GetName(), "a");
  EXPECT_FALSE(la->CastShadows());
  EXPECT_TRUE(la->RcvShadows());
  EXPECT_TRUE(la->MotBlur());
  EXPECT_EQ(la->NumPositionKeys(), 2);
  EXPECT_EQ(la->NumRotationKeys(), 1);
  ASSERT_EQ(la->NumberOfChildren(), 2);
  INode* lb = la->GetChildNode(0);
  EXPECT_STREQ(lb->GetName(), "b");
  EXPECT_FALSE(lb->MotBlur());
  EXPECT_EQ(lb->GetParentNode(), la);
  EXPECT_FALSE(lb->RcvShadows());
  EXPECT_NE(dynamic_cast<StdMat*>(lb->GetMtl()), nullptr);
  EXPECT_NE(dynamic_cast<GenCamera*>(lb->GetObjectRef()), nullptr);
  EXPECT_STREQ(la->GetChildNode(1)->GetName(), "c");
  ExpectNear(lb->GetNodeTM(240), before);

  // Damaged files: a node that is its own ancestor, and a node with two
  // parents. Both are refused by name and leave nothing behind.
  std::ifstream in(path);
  const nlohmann::json good = nlohmann::json::parse(in);
  in.close();
  auto recordOf = [&](const nlohmann::json& doc, const char* name) -> std::size_t {
    for (std::size_t i = 0; i < doc["records"].size(); ++i) {
      const auto& f = doc["records"][i]["fields"];
      if (f.contains("name") && f["name"] == name) return i;
    }
    ADD_FAILURE() << name;
    return 0;
  };
  auto loadEdited = [&](const nlohmann::json& doc) {
    std::ofstream(path) << doc.dump();
    std::string why;
    ReferenceTarget* r = LoadScene(path, nullptr, why);
    EXPECT_EQ(r, nullptr);
    if (r != nullptr) r->DeleteThis();
    return why;
  };
  nlohmann::json cycle = good;
  const std::size_t ia = recordOf(cycle, "a"), ib = recordOf(cycle, "b");
  cycle["records"][ib]["refs"].push_back(ia);
  cycle["records"][ib]["fields"]["childCount"] = 1;
  // (The scene loader may see the cycle in the reference slots first.)
  EXPECT_THAT(loadEdited(cycle), ::testing::AnyOf(HasSubstr("its own ancestor"), HasSubstr("cycle")));
  nlohmann::json twoParents = good;
  const std::size_t iroot = recordOf(good, "Scene Root");
  twoParents["records"][iroot]["refs"].push_back(ib);
  twoParents["records"][iroot]["fields"]["childCount"] = 2;
  EXPECT_THAT(loadEdited(twoParents), HasSubstr("child of two nodes"));
  nlohmann::json badKeys = good;
  badKeys["records"][ia]["fields"]["positionKeyTimes"] = {480, 0};
  EXPECT_THAT(loadEdited(badKeys), HasSubstr("ascending"));
  // A failed load keeps the scene there is.
  EXPECT_FALSE(ip_->LoadSceneFile(path, error));
  EXPECT_THAT(error, HasSubstr(path));
  EXPECT_EQ(ip_->GetRootNode(), root_);
  EXPECT_EQ(root_->GetChildNode(0), la);
  // A file whose root record is not a root node is refused.
  nlohmann::json notRoot = good;
  notRoot["records"][iroot]["fields"]["root"] = false;
  std::ofstream(path) << notRoot.dump();
  EXPECT_FALSE(ip_->LoadSceneFile(path, error));
  EXPECT_THAT(error, HasSubstr("not a scene root"));
  EXPECT_EQ(ip_->GetRootNode(), root_);
}

TEST_F(SceneTest, HoldRecordsNodeChangesForUndo) {
  theHold.ClearAll();
  INode* n = Add("figure01");
  StdMat* first = NewDefaultStdMat();
  n->SetMtl(first);
  theHold.Begin();
  StdMat* second = NewDefaultStdMat();
  n->SetMtl(second);  // the first material now lives only in the record
  n->SetNodeTM(0, TransMatrix(Point3(7, 0, 0)));
  n->SetCastShadows(FALSE);
  n->SetRcvShadows(FALSE);
  EXPECT_THAT(theHold.RecordDescriptions(),
              ::testing::ElementsAre("node figure01: material", "node figure01: transform",
                                     "node figure01: cast shadows", "node figure01: receive shadows"));
  ip_->RedrawViews(0, 1);
  theHold.End();
  EXPECT_TRUE(ip_->RedrawLog().back().holdOpen);
  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(n->GetMtl(), first);
  EXPECT_TRUE(n->CastShadows());
  EXPECT_TRUE(n->RcvShadows());
  EXPECT_EQ(n->GetNodeTM(0).GetTrans(), Point3(0, 0, 0));
  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(n->GetMtl(), second);
  EXPECT_EQ(n->GetNodeTM(0).GetTrans(), Point3(7, 0, 0));
  theHold.ClearAll();
}

TEST_F(SceneTest, SelectionFollowsNodes) {
  INode* a = Add("a");
  INode* b = Add("b");
  ip_->SelectNode(b);
  ip_->SelectNode(a, 0);
  EXPECT_EQ(ip_->GetSelNode(0), b);
  EXPECT_EQ(b->Selected(), 1);
  b->DeleteThis();
  EXPECT_EQ(ip_->GetSelNodeCount(), 1);
  EXPECT_EQ(ip_->GetSelNode(0), a);
  ip_->ResetScene();
  EXPECT_EQ(ip_->GetSelNodeCount(), 0);
  root_ = ip_->GetRootNode();
}

}  // namespace
