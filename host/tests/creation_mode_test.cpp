// The creation and modification panels as the host runs them for a user:
// the classes offered, an object per placement with the editing handed from
// one to the next, the node made at the press and named with a running
// number, an abandoned placement removed, leaving creation mode, and the
// modification panel for a selected node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classdesc.h"
#include "creation_mode.h"
#include "hold.h"
#include "inode.h"
#include "interface.h"
#include "module_loader.h"
#include "object.h"
#include "primitives.h"
#include "viewport.h"

namespace {

// Runs creation mode and the modification panel with a Marker class that writes down what the host
// does to it. The marker's edit callbacks and its mouse handler append lines to one shared log, so
// a test can compare the exact order of events across objects. A live count shows which objects
// were freed, and a serial number tells them apart in the log. The fixture resets the scene, log
// and serial before a test, and afterwards closes both panels before it counts the markers left.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

class Marker;

// Places a marker: the press sets the position, the release completes the
// placement unless it lands on the press point (then it abandons).
class MarkerHandler : public CreateMouseCallBack {
 public:
  Marker* object = nullptr;
  // Kept between calls, because the release arrives in a later call and is compared with the
  // press.
  Point3 p0;
  // Free moves and aborts are answered first, since they belong to no point of the placement.
  // Point 0 is then the press, and later points are drags or the release.
  int HandleMouse(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
    if (msg == MOUSE_FREEMOVE) {
      Log().push_back("freemove");
      return CREATE_CONTINUE;
    }
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    const Point3 p = vpt->SnapPoint(m, m, nullptr, SNAP_IN_PLANE);
    if (point == 0) {
      p0 = p;
      mat.SetTrans(p);
      // The node must already exist and be selected at the press; its name is read here without a
      // null check.
      Log().push_back("press " + std::string(GetCOREInterface()->GetSelNode(0)->GetName()));
      return CREATE_CONTINUE;
    }
    Log().push_back(msg == MOUSE_MOVE ? "drag" : "release");
    if (msg == MOUSE_MOVE) return CREATE_CONTINUE;
    // Exact comparison is enough: press and release at the same screen point, with the same view,
    // give the same coordinates. Height is not compared.
    return p.x == p0.x && p.y == p0.y ? CREATE_ABORT : CREATE_STOP;
  }
};

int& LiveMarkers() {
  static int n = 0;
  return n;
}

class Marker : public SimpleObject {
 public:
  static int serial;
  // Numbers follow the order of construction, starting at 1 after SetUp clears the serial.
  int id = ++serial;
  Marker() { ++LiveMarkers(); }
  ~Marker() override { --LiveMarkers(); }
  void BuildObjectMesh(TimeValue) override {}
  CreateMouseCallBack* CreationMouseHandler() override {
    // One handler serves all markers and is pointed at the latest asker, which suits a mode that
    // places one object at a time.
    static MarkerHandler handler;
    handler.object = this;
    return &handler;
  }
  void InitialNodeName(CStr& s) override { s = "Marker"; }
  void BeginEditParams(Interface* ip, ULONG flags, Animatable* prev) override {
    SimpleObject::BeginEditParams(ip, flags, prev);
    // A null or a neighbour of another class both give null here and are logged as a dash.
    auto* p = dynamic_cast<Marker*>(prev);
    Log().push_back("begin " + std::to_string(id) + " flags " + std::to_string(flags) + " prev " +
                    (p != nullptr ? std::to_string(p->id) : "-"));
  }
  void EndEditParams(Interface* ip, ULONG flags, Animatable* next) override {
    auto* n = dynamic_cast<Marker*>(next);
    Log().push_back("end " + std::to_string(id) + " flags " + std::to_string(flags) + " next " +
                    (n != nullptr ? std::to_string(n->id) : "-"));
    // The base class ends last, mirroring BeginEditParams, where it begins first.
    SimpleObject::EndEditParams(ip, flags, next);
  }
  Class_ID ClassIdentity() override { return Class_ID(0x7E57C0DE, 1); }
};
int Marker::serial = 0;

class MarkerDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  // Converted to Animatable* before it becomes void*, because a void* may only be turned back into
  // the type it was made from. Passing the Marker* directly could give a wrong address.
  void* CreateInstance(BOOL) override { return static_cast<Animatable*>(new Marker()); }
  const char* ClassDisplayName() override { return "Marker"; }
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
  // Must equal the identity that Marker itself answers.
  Class_ID ClassIdentity() override { return Class_ID(0x7E57C0DE, 1); }
  const char* CategoryName() override { return "Test Markers"; }
};

MarkerDesc& TheMarkerDesc() {
  static MarkerDesc desc;
  // The static makes registration happen once per process, however many tests call this. The
  // descriptor is static too, so the registered pointer stays valid.
  static const bool added = TheModuleLoader().AddBuiltinClass(&desc);
  (void)added;
  return desc;
}

class CreationModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCOREInterface()->ResetScene();
    // Cleared after the scene reset, so that lines logged by the reset do not show up in the test.
    Log().clear();
    Marker::serial = 0;
    ViewExp* vpt = GetCOREInterface()->GetActiveViewport();
    // With grid snap off, nearby screen points are not pulled onto one grid point, which would
    // turn a short drag into an abandoned placement.
    vpt->SetGridSnap(FALSE);
    GetCOREInterface()->ReleaseViewport(vpt);
  }
  void TearDown() override {
    // The mode holds a waiting object and the panel may hold an edited one, so both are closed
    // before the scene is reset and the count is taken.
    mode_.Leave();
    SelectForModify(nullptr);
    GetCOREInterface()->ResetScene();
    EXPECT_EQ(LiveMarkers(), 0) << "every marker is freed";
  }
  CreationMode mode_;
};

TEST_F(CreationModeTest, ThePanelListsPublicClassesByCategory) {
  MarkerDesc& desc = TheMarkerDesc();
  const std::vector<ClassDesc*> markers = CreatableClasses("Test Markers");
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0], &desc);
  const std::vector<ClassDesc*> all = CreatableClasses();
  // Without a category the list also takes in built-in classes such as the box.
  EXPECT_NE(std::find(all.begin(), all.end(), GetBoxObjectDesc()), all.end());
  std::string error;
  EXPECT_FALSE(mode_.Enter(nullptr, &error));
}

TEST_F(CreationModeTest, PlacementsInARowHandTheEditingOnAndNameTheNodes) {
  std::string error;
  ASSERT_TRUE(mode_.Enter(&TheMarkerDesc(), &error)) << error;
  PlacementResult result;
  INode* first = nullptr;
  INode* second = nullptr;
  // The points are the press, the moves between and the release. One move here gives the single
  // "drag" line; the second placement has none.
  ASSERT_TRUE(mode_.Place({0, 0, 0}, {{0, 5, 0}}, {0, 10, 0}, &result, &first, &error)) << error;
  EXPECT_EQ(result, PlacementResult::kPlaced);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(mode_.Place({20, 0, 0}, {}, {20, 10, 0}, &result, &second, &error)) << error;
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->GetName(), "Marker01");
  EXPECT_STREQ(second->GetName(), "Marker02");
  EXPECT_NEAR(second->GetNodeTM(0).GetTrans().x, 20.0f, 1.0f) << "the node takes the handler's transform";
  // Leaving comes before the comparison because it adds the last line, the end of the third
  // marker.
  mode_.Leave();
  // At a hand-over the old object ends with flags 0 and the new one as next, and only then does
  // the new one begin with the old as prev. Leaving the mode ends with flags 1 and no next.
  const std::vector<std::string> expected = {
      "begin 1 flags 1 prev -",
      "freemove", "press Marker01", "drag", "release", "end 1 flags 0 next 2", "begin 2 flags 1 prev 1",
      "freemove", "press Marker02", "release", "end 2 flags 0 next 3", "begin 3 flags 1 prev 2",
      "end 3 flags 1 next -"};
  EXPECT_EQ(Log(), expected);
  // Three markers were made: two belong to nodes, and the third was waiting for a placement.
  EXPECT_EQ(LiveMarkers(), 2) << "the object never placed is freed on leaving";
  EXPECT_FALSE(theHold.Holding());
}

TEST_F(CreationModeTest, AnAbandonedPlacementLeavesNoNode) {
  std::string error;
  ASSERT_TRUE(mode_.Enter(&TheMarkerDesc(), &error)) << error;
  PlacementResult result;
  // A non-null start value, never dereferenced, shows that Place itself writes null when no node
  // results.
  INode* node = reinterpret_cast<INode*>(1);
  // Press and release coincide, so the handler aborts. Place still returns true: abandoning is a
  // result, not an error.
  ASSERT_TRUE(mode_.Place({0, 0, 0}, {}, {0, 0, 0}, &result, &node, &error)) << error;
  EXPECT_EQ(result, PlacementResult::kAbandoned);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(GetCOREInterface()->GetRootNode()->NumberOfChildren(), 0);
  EXPECT_EQ(LiveMarkers(), 1) << "only the next object waits";
  EXPECT_FALSE(theHold.Holding());
  // The release is 10 pixels to the side, so x differs from the press and the placement completes.
  ASSERT_TRUE(mode_.Place({0, 0, 0}, {}, {10, 0, 0}, &result, &node, &error)) << error;
  EXPECT_STREQ(node->GetName(), "Marker01") << "the name was not used up";
}

TEST_F(CreationModeTest, SelectingANodeOpensTheModificationPanel) {
  std::string error;
  ASSERT_TRUE(mode_.Enter(&TheMarkerDesc(), &error)) << error;
  PlacementResult result;
  INode* node = nullptr;
  ASSERT_TRUE(mode_.Place({0, 0, 0}, {}, {0, 10, 0}, &result, &node, &error)) << error;
  // Drops the lines of the placement, leaving just the switch between panels to compare.
  Log().clear();
  SelectForModify(node, &mode_);
  EXPECT_FALSE(mode_.Active());
  EXPECT_EQ(ModifiedObject(), node->GetObjectRef());
  // Marker 2 was waiting in creation mode and ends first; then the node's marker 1 begins with
  // flags 0, which marks modification rather than creation.
  EXPECT_EQ(Log(), (std::vector<std::string>{"end 2 flags 1 next -", "begin 1 flags 0 prev -"}));
  // The node deleted while its panel is open: the object stays until the
  // panel closes. (The undo steps, which hold the node, are dropped first.)
  theHold.ClearAll();
  GetCOREInterface()->DeleteNode(node);
  // The survivor is marker 1, kept by the open panel although its node is gone; marker 2 was freed
  // when the mode was left.
  EXPECT_EQ(LiveMarkers(), 1);
  // Closing the panel lets go of the last hold on the object, so the count drops to zero.
  SelectForModify(nullptr);
  EXPECT_EQ(ModifiedObject(), nullptr);
  EXPECT_EQ(LiveMarkers(), 0);
}

}  // namespace
