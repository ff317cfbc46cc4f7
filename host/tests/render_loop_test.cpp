// The host's render loop without pixels: render start and end around the
// frames, the renderability pass before any request, evaluation before the
// render-mesh request, the camera's view, meshes the object hands over, the
// material's maps loaded after each request, and render end after an early
// stop.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bitmap.h"
#include "camera.h"
#include "inode.h"
#include "interface.h"
#include "ovltest/files.h"
#include "png_codec.h"
#include "render_loop.h"
#include "stdmat.h"
#include "viewport.h"

namespace {

// What the probe objects did, in order.
std::vector<std::string>& Events() {
  // One log is shared by every probe and by the recorder, so a test can compare the order of
  // events across objects and observer callbacks. It outlives a single test, which is why SetUp
  // and the loop over refused settings clear it.
  static std::vector<std::string> events;
  return events;
}

// A procedural object that logs the host's calls. Its render mesh is either
// its own mesh (kept) or a fresh one the host must delete.
class Probe : public SimpleObject {
 public:
  explicit Probe(std::string name, bool freshMesh = false) : name_(std::move(name)), fresh_(freshMesh) {}
  // The answer given by IsRenderableObject. A test sets it to 0 to keep a node out of the render.
  int renderable = 1;
  View lastView;

  void BuildObjectMesh(TimeValue t) override {
    Events().push_back(name_ + " build " + std::to_string(t));
    // The mesh is declared valid for the single instant t, so a request at another time has to
    // build again. A second node sharing the object at the same time needs no build, and the
    // expected event list relies on both.
    ivalid = Interval(t, t);
    mesh.setNumVerts(3);
    mesh.setNumFaces(1);
    mesh.faces[0].setVerts(0, 1, 2);
  }
  int IsRenderableObject() override {
    Events().push_back(name_ + " renderable?");
    return renderable;
  }
  int OnRenderBegin(TimeValue t, ULONG) override {
    Events().push_back(name_ + " begin " + std::to_string(t));
    return 1;
  }
  int OnRenderEnd(TimeValue t) override {
    Events().push_back(name_ + " end " + std::to_string(t));
    return 1;
  }
  Mesh* RenderMesh(TimeValue t, INode*, View& view, BOOL& needDelete) override {
    Events().push_back(name_ + " mesh " + std::to_string(t));
    // Copied so a test can inspect the view after the render has finished. The object's own mesh
    // has 3 vertices and the fresh one 4, so a vertex count tells which of the two was handed
    // over.
    lastView = view;
    if (!fresh_) {
      needDelete = FALSE;
      return &mesh;
    }
    // TRUE passes ownership of the new mesh to the caller. The probe keeps no pointer to it.
    needDelete = TRUE;
    auto* m = new Mesh();
    m->setNumVerts(4);
    return m;
  }
  Class_ID ClassIdentity() override { return Class_ID(0x7E57AA01, 1); }
  void ClassNameText(CStr& s) override { s = "Probe"; }

 private:
  std::string name_;
  bool fresh_;
};

// Records what the loop hands the observer; stops at |stopAtFrame|.
class Recorder : public RenderObserver {
 public:
  // No frame in these tests is numbered -1, so a recorder left at the default never stops the
  // loop.
  int stopAtFrame = -1;
  std::vector<RenderedNode> nodes;
  std::vector<int> meshVerts;
  std::vector<std::string> viewportCameras;

  // The frame is logged even when the answer is false, so a stopped frame still leaves its "frame"
  // event. The viewport is released before returning because each GetActiveViewport needs its
  // ReleaseViewport, and one test counts the viewports left open.
  bool FrameBegins(int frame, TimeValue, const View&) override {
    Events().push_back("frame " + std::to_string(frame));
    ViewExp* vpt = GetCOREInterface()->GetActiveViewport();
    viewportCameras.push_back(vpt->GetViewCamera() != nullptr ? vpt->GetViewCamera()->GetName() : "");
    GetCOREInterface()->ReleaseViewport(vpt);
    return frame != stopAtFrame;
  }
  bool NodeRendered(const RenderedNode& n) override {
    nodes.push_back(n);
    // The vertex count is read inside the callback, while the mesh can still be used. A mesh
    // handed over for deletion must not be touched through the stored node later, and -1 marks a
    // node that came without a mesh.
    meshVerts.push_back(n.mesh != nullptr ? n.mesh->getNumVerts() : -1);
    return true;
  }
};

class RenderLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The interface is shared by the whole process, so each test begins with an emptied scene and
    // an empty log. The camera is created after the reset, which would otherwise remove it.
    GetCOREInterface()->ResetScene();
    Events().clear();
    camera_ = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(0.5f), "Cam");
    Matrix3 tm;
    tm.SetTrans(Point3(0, -100, 0));
    camera_->SetNodeTM(0, tm);
  }
  void TearDown() override { GetCOREInterface()->ResetScene(); }

  INode* camera_ = nullptr;
  ovltest::TempDir tmp_{"render_loop_"};
};

TEST_F(RenderLoopTest, StartAndEndAroundFramesWithTheRenderabilityPassFirst) {
  auto* a = new Probe("a");
  auto* b = new Probe("b");
  // Three nodes share two objects. Begin and end are expected once per object, while the
  // renderability question and the mesh request come once per node, so "a" is asked twice in a
  // frame but begins only once.
  GetCOREInterface()->CreateObjectNode(a, "A");
  GetCOREInterface()->CreateObjectNode(b, "B");
  GetCOREInterface()->CreateObjectNode(a, "A2");  // the same object twice

  Recorder rec;
  std::string error;
  RenderSettings s;
  s.camera = camera_;
  s.firstFrame = 1;
  s.lastFrame = 2;
  ASSERT_TRUE(RenderFrames(s, &rec, &error)) << error;
  const int tpf = GetTicksPerFrame();
  // A frame's time is its number times the ticks per frame, so frames 1 and 2 fall at tpf and 2 *
  // tpf. Render start uses the first frame's time and render end the last one's.
  const std::string t1 = std::to_string(tpf), t2 = std::to_string(2 * tpf);
  const std::vector<std::string> expected = {
      "a begin " + t1, "b begin " + t1,
      // frame 1: every node answers before any request is made
      "a renderable?", "b renderable?", "a renderable?", "frame 1",
      "a build " + t1, "a mesh " + t1, "b build " + t1, "b mesh " + t1, "a mesh " + t1,
      "a renderable?", "b renderable?", "a renderable?", "frame 2",
      "a build " + t2, "a mesh " + t2, "b build " + t2, "b mesh " + t2, "a mesh " + t2,
      "a end " + t2, "b end " + t2};
  EXPECT_EQ(Events(), expected);
  // Two frames of three nodes make 6 records. Index 2 is therefore the third node of the first
  // frame, the second node placed on object a.
  ASSERT_EQ(rec.nodes.size(), 6u);
  EXPECT_STREQ(rec.nodes[2].node->GetName(), "A2");
  EXPECT_EQ(rec.viewportCameras, (std::vector<std::string>{"Cam", "Cam"})) << "the viewport looks through the camera";
  ViewExp* vpt = GetCOREInterface()->GetActiveViewport();
  EXPECT_EQ(vpt->GetViewCamera(), nullptr) << "and back after the render";
  GetCOREInterface()->ReleaseViewport(vpt);
  EXPECT_EQ(GetCOREInterface()->OpenViewportCount(), 0);
}

TEST_F(RenderLoopTest, TheViewIsTheCamerasAndHandedOverMeshesAreDeleted) {
  auto* kept = new Probe("kept");
  auto* fresh = new Probe("fresh", true);
  auto* hidden = new Probe("hidden");
  hidden->renderable = 0;
  GetCOREInterface()->CreateObjectNode(kept, "Kept");
  GetCOREInterface()->CreateObjectNode(fresh, "Fresh");
  GetCOREInterface()->CreateObjectNode(hidden, "Hidden");

  Recorder rec;
  std::string error;
  RenderSettings s;
  s.camera = camera_;
  s.width = 320;
  s.height = 200;
  ASSERT_TRUE(RenderFrames(s, &rec, &error)) << error;
  ASSERT_EQ(rec.nodes.size(), 2u) << "the node that is not renderable gets no request";
  EXPECT_FALSE(rec.nodes[0].meshDeleted);
  EXPECT_TRUE(rec.nodes[1].meshDeleted);
  EXPECT_EQ(rec.meshVerts, (std::vector<int>{3, 4}));
  // The camera stands unturned at y = -100, so world-to-view only moves
  // points by +100 in y.
  const Point3 origin = Point3(0, 0, 0) * kept->lastView.worldToView;
  EXPECT_NEAR(origin.y, 100.0f, 1e-4f);
  EXPECT_NEAR(origin.z, 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(kept->lastView.fov, 0.5f);
  EXPECT_EQ(kept->lastView.screenW, 320);
  EXPECT_EQ(kept->lastView.screenH, 200);
}

TEST_F(RenderLoopTest, MapsAreLoadedAfterEachRequestThroughTheBitmapManager) {
  const std::string red = tmp_ / "red.png";
  // Four channels of a 2 by 2 image make 16 bytes, all at full value.
  const std::vector<unsigned char> px(4 * 2 * 2, 255);
  std::string error;
  ASSERT_TRUE(WritePngFile(red.c_str(), px.data(), 2, 2, 4, &error)) << error;

  auto* probe = new Probe("p");
  INode* node = GetCOREInterface()->CreateObjectNode(probe, "P");
  // The maps hang two levels down, on a standard material inside a multi-material, so the loop has
  // to walk through the sub-materials to find them.
  MultiMtl* multi = NewDefaultMultiMtl();
  multi->SetNumSubMtls(1);
  StdMat* sm = NewDefaultStdMat();
  BitmapTex* diffuse = NewDefaultBitmapTex();
  diffuse->SetMapName(red.c_str());
  BitmapTex* missing = NewDefaultBitmapTex();
  missing->SetMapName((tmp_ / "missing.png").c_str());
  sm->SetSubTexmap(ID_DI, diffuse);
  sm->SetSubTexmap(ID_OP, missing);
  multi->SetSubMtl(0, sm);
  node->SetMtl(multi);

  Recorder rec;
  RenderSettings s;
  s.camera = camera_;
  ASSERT_TRUE(RenderFrames(s, &rec, &error)) << error;
  ASSERT_EQ(rec.nodes.size(), 1u);
  const std::vector<RenderedMap>& maps = rec.nodes[0].maps;
  // A map whose file is absent still gets its entry, with a null bitmap, and the diffuse map comes
  // before the opacity one.
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0].name, red);
  ASSERT_NE(maps[0].bitmap, nullptr);
  EXPECT_EQ(maps[0].bitmap->Width(), 2);
  EXPECT_EQ(maps[1].bitmap, nullptr) << "a file that cannot be loaded gives no image";
}

TEST_F(RenderLoopTest, AnEarlyStopStillEndsTheRender) {
  auto* probe = new Probe("p");
  GetCOREInterface()->CreateObjectNode(probe, "P");
  Recorder rec;
  // Frame 2 renders its one node, then the observer answers false at frame 3. Frames 4 to 9 are
  // never begun, yet the probe must still see its one render end.
  rec.stopAtFrame = 3;
  RenderSettings s;
  s.camera = camera_;
  s.firstFrame = 2;
  s.lastFrame = 9;
  std::string error;
  EXPECT_FALSE(RenderFrames(s, &rec, &error));
  EXPECT_NE(error.find("frame 3"), std::string::npos) << error;
  int begins = 0, ends = 0;
  for (const std::string& e : Events()) {
    // rfind with position 0 can match only at the start of the text, so this is a prefix test. The
    // comparison adds 1 or 0.
    begins += e.rfind("p begin", 0) == 0;
    ends += e.rfind("p end", 0) == 0;
  }
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(rec.nodes.size(), 1u) << "frame 2 only";
}

TEST_F(RenderLoopTest, RefusedSettingsStartNothing) {
  GetCOREInterface()->CreateObjectNode(new Probe("p"), "P");
  INode* notACamera = GetCOREInterface()->CreateObjectNode(new Probe("q"), "Q");
  struct Case {
    const char* label;
    INode* camera;
    int width, first, last;
  } cases[] = {
      {"no camera", nullptr, 10, 0, 0},
      {"a node that is not a camera", notACamera, 10, 0, 0},
      {"width 0", camera_, 0, 0, 0},
      {"frames backwards", camera_, 10, 5, 4},
      {"step 0", camera_, 10, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Events().clear();
    RenderSettings s;
    s.camera = c.camera;
    s.width = c.width;
    s.firstFrame = c.first;
    s.lastFrame = c.last;
    // The table has no column for the step, so this case, whose other settings are valid, gets its
    // bad value here.
    if (std::string(c.label) == "step 0") s.frameStep = 0;
    std::string error;
    EXPECT_FALSE(RenderFrames(s, nullptr, &error));
    EXPECT_FALSE(error.empty());
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty log.
    EXPECT_TRUE(Events().empty()) << Events().front();
  }
}

}  // namespace
