// The figure object's render path end to end: ovl.bmi and ambrel.dlo loaded
// through the host's module loader, a figure placed in the scene with its
// content material, and frames rendered through the host's render loop, which
// makes the render-mesh requests and loads every map of the material through
// the bitmap manager. The content is made by the OVL writer: every image is a
// solid colour that spells its own index and set, so the test reads back from
// the loaded pixels which image each map shows.
//
// Every folder the render writes into is a folder of the test: proxies go to
// $TMPDIR, the settings to the plug-in configuration directory, and the map
// paths name the test's content folder.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "bitmap.h"
#include "camera.h"
#include "classdesc.h"
#include "content_material.h"
#include "figure_params.h"
#include "inode.h"
#include "interface.h"
#include "module_loader.h"
#include "object.h"
#include "ovl_writer.h"
#include "ovltest/descriptors.h"
#include "ovltest/allocations.h"
#include "ovltest/content_ids.h"
#include "ovltest/files.h"
#include "ovltest/frames.h"
#include "ovltest/meshes.h"
#include "ovltest/jpeg_encode.h"
#include "platform/msgbox.h"
#include "platform/responder.h"
#include "frame_renderer.h"
#include "light.h"
#include "primitives.h"
#include "render_loop.h"
#include "rasteriser.h"
#include "stdmat.h"


namespace {

namespace fs = std::filesystem;
using ovltest::Bytes;
using ovltest::WriteBytes;

const std::string kOvlModule = std::string(OVL_MODULE_DIR) + "/ovl.bmi";
const std::string kAmbrelModule = std::string(OVL_MODULE_DIR) + "/ambrel.dlo";
constexpr std::uint32_t kId1 = 0x5EED0001;
constexpr std::uint32_t kId2 = 0x5EED0002;
constexpr int kN = 360;

// ---- Images that carry their index: red and green spell the index in steps
// of 12 (index = green step x 20 + red step), blue tells the set.
constexpr int kColourBlue = 40;
constexpr int kAlphaBlue = 220;

Bytes IndexImage(int index, bool alpha) {
  const int side = 16;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side * side * 3));
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = static_cast<std::uint8_t>(8 + (index % 20) * 12);
    pixels[i + 1] = static_cast<std::uint8_t>(8 + (index / 20) * 12);
    pixels[i + 2] = static_cast<std::uint8_t>(alpha ? kAlphaBlue : kColourBlue);
  }
  return ovltest::Encode(pixels, side, side, 3, JCS_RGB, 100);
}

// The index a pixel of such an image spells, to the nearest step.
int SpelledIndex(int red, int green) { return ((green - 8 + 6) / 12) * 20 + (red - 8 + 6) / 12; }

// Which image a loaded bitmap shows: 'c' colour or 'a' alpha and the index;
// ('?', -1) for no bitmap.
struct Seen {
  char set = '?';
  int index = -1;
  bool operator==(const Seen& o) const { return set == o.set && index == o.index; }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.set << s.index; }

Seen Read(Bitmap* b) {
  Seen s;
  if (b == nullptr || b->Width() < 8 || b->Height() < 8) return s;
  BMM_Color_64 px{};
  b->GetPixels(b->Width() / 2, b->Height() / 2, 1, &px);
  const int r = px.r >> 8;
  const int g = px.g >> 8;
  const int blue = px.b >> 8;
  s.set = blue > (kColourBlue + kAlphaBlue) / 2 ? 'a' : 'c';
  s.index = SpelledIndex(r, g);
  return s;
}

Seen Colour(int i) { return {'c', i}; }
Seen Alpha(int i) { return {'a', i}; }

// The content: N = 360, colour image i and alpha image i spelling i; the
// subject 0.5 wide and 1.5 high; an icon of three points (scale 2) with one
// face; centre offset 130.
OvlContent IndexContent() {
  OvlContent c;
  c.header.kind = 1;
  c.header.contentId1 = kId1;
  c.header.contentId2 = kId2;
  c.header.width = 0.5;
  c.header.height = 1.5;
  c.header.randomHeightMin = 1.4;
  c.header.randomHeightMax = 1.6;
  c.header.angleCount = kN;
  c.header.brightness = 55;
  c.contentType = "People";
  c.name = "Walker";
  c.objectName = "Walker01";
  c.meshScale = 2;
  c.meshPoints = {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}};
  c.centreRecord = {130, 0, 0};
  c.meshFaces = {{0, 1, 2, {true, false, true}}};
  for (int i = 0; i < kN; ++i) {
    c.images.push_back(IndexImage(i, false));
    c.colorTable.push_back(static_cast<std::uint32_t>(i));
  }
  for (int i = 0; i < kN; ++i) {
    c.images.push_back(IndexImage(i, true));
    c.alphaTable.push_back(static_cast<std::uint32_t>(kN + i));
  }
  return c;
}

using ovltest::PutContentId;

// The camera position seen from an unrotated object at the origin for the
// continuous index |x| (N = 360): the heading is 450 - x 360 / 359 degrees.
Point3 CameraFor(double x, double radius = 1000.0) {
  const double degrees = 450.0 - x * 360.0 / 359.0;
  const double rad = degrees * 3.14159265358979323846 / 180.0;
  return Point3(static_cast<float>(std::cos(rad) * radius), static_cast<float>(std::sin(rad) * radius), 0.0f);
}

// What one map slot shows after a request: a bitmap map's image and name, or
// a blend's two images and mix amount.
struct SlotView {
  bool blend = false;
  float amount = 0.0f;
  Seen first, second;  // a bitmap map's image in |first|
  std::string name;    // a bitmap map's file name
};

SlotView ViewOf(Texmap* m, TimeValue t) {
  SlotView v;
  if (auto* mix = dynamic_cast<MultiTex*>(m)) {
    v.blend = true;
    v.amount = mix->GetMixAmount(0);
    if (auto* a = dynamic_cast<BitmapTex*>(mix->GetSubTexmap(0))) v.first = Read(a->GetBitmap(t));
    if (auto* b = dynamic_cast<BitmapTex*>(mix->GetSubTexmap(1))) v.second = Read(b->GetBitmap(t));
  } else if (auto* b = dynamic_cast<BitmapTex*>(m)) {
    v.first = Read(b->GetBitmap(t));
    v.name = b->GetMapName();
  }
  return v;
}

// One request of the figure's node, as the observer saw it.
struct Request {
  int frame = 0;
  int verts = -1, faces = -1, tverts = -1;
  bool deleted = false;
  std::vector<Point3> vertices;
  std::vector<MtlID> materialIds;
  // Per sub-material of the node's material: slot 1 and slot 6.
  std::vector<std::array<SlotView, 2>> subs;
  std::size_t proxies = 0;  // proxy files in the temporary folder
};

// Records the figure node's requests; optionally runs a check at the first.
class Recorder : public RenderObserver {
 public:
  Recorder(INode* figure, fs::path tmp) : figure_(figure), tmp_(std::move(tmp)) {}
  bool NodeRendered(const RenderedNode& n) override {
    if (n.node != figure_) return true;
    Request r;
    r.frame = n.frame;
    r.deleted = n.meshDeleted;
    if (n.mesh != nullptr) {
      Mesh& mesh = const_cast<Mesh&>(*n.mesh);
      r.verts = mesh.getNumVerts();
      r.faces = mesh.getNumFaces();
      r.tverts = mesh.getNumTVerts();
      for (int i = 0; i < r.verts; ++i) r.vertices.push_back(mesh.getVert(i));
      for (int i = 0; i < r.faces; ++i) r.materialIds.push_back(mesh.faces[static_cast<std::size_t>(i)].getMatID());
    }
    if (Mtl* m = n.node->GetMtl()) {
      for (int j = 0; j < m->NumSubMtls(); ++j) {
        Mtl* sub = m->GetSubMtl(j);
        if (sub == nullptr) continue;
        r.subs.push_back({ViewOf(sub->GetSubTexmap(ID_DI), n.time), ViewOf(sub->GetSubTexmap(ID_OP), n.time)});
      }
    }
    // The proxies are files of the process's proxy folder in the temporary
    // directory.
    for (const auto& e : fs::recursive_directory_iterator(tmp_)) r.proxies += e.is_regular_file() ? 1 : 0;
    if (requests.empty() && atFirst) atFirst();
    requests.push_back(std::move(r));
    return true;
  }
  std::vector<Request> requests;
  std::function<void()> atFirst;

 private:
  INode* figure_;
  fs::path tmp_;
};

class RenderPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Interface* ip = GetCOREInterface();
    oldConfig_ = ip->GetDir(APP_PLUGCFG_DIR);
    oldHost_ = ip->GetDir(APP_HOSTROOT_DIR);
    const char* tmp = std::getenv("TMPDIR");
    hadTmpDir_ = tmp != nullptr;
    if (hadTmpDir_) oldTmpDir_ = tmp;
    for (const char* d : {"config", "host", "content", "tmp"}) fs::create_directories(dir_.path() / d);
    ip->SetDir(APP_PLUGCFG_DIR, Path("config"));
    ip->SetDir(APP_HOSTROOT_DIR, Path("host") + "/");
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    const std::string ini = "[BitmapDirs]\ndir1=" + Path("content") + "\n";
    ASSERT_TRUE(WriteBytes(Path("host") + "/3dsmax.ini", Bytes(ini.begin(), ini.end())));
    ClearResponderLog();
    ClearResponderAnswers();
  }
  void TearDown() override {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    TheModuleLoader().UnloadAll();
    ip->SetDir(APP_PLUGCFG_DIR, oldConfig_);
    ip->SetDir(APP_HOSTROOT_DIR, oldHost_);
    if (hadTmpDir_) {
      setenv("TMPDIR", oldTmpDir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  std::string Path(const std::string& leaf) const { return dir_ / leaf; }

  std::string WriteContent(const std::string& leaf, const OvlContent& content) {
    const std::string path = Path("content") + "/" + leaf;
    std::string error;
    EXPECT_TRUE(WriteOvlFile(path.c_str(), content, true, nullptr, &error)) << error;
    return path;
  }

  // Loads both modules: the catalogue is scanned from the content folder, the
  // settings read from |ini| (none: the defaults are written).
  void Start(const std::string& ini = "") {
    if (!ini.empty()) {
      ASSERT_TRUE(WriteBytes(Path("config") + "/ambrel.ini", Bytes(ini.begin(), ini.end())));
    }
    std::string error;
    ASSERT_TRUE(TheModuleLoader().LoadModule(kOvlModule, &error)) << error;
    ASSERT_TRUE(TheModuleLoader().LoadModule(kAmbrelModule, &error)) << error;
  }

  ClassDesc* FigureClass() const {
    for (const LoadedModule& m : TheModuleLoader().Modules()) {
      if (m.path == kAmbrelModule && m.classes.size() == 1) return m.classes[0];
    }
    return nullptr;
  }

  // A figure shown by a node named |name|, with the content identity, the
  // content material of |ovl| (when given) and its parameters.
  SimpleObject* Place(const char* name, const std::string& ovl, int castReflections, int fixJitter,
                      std::uint32_t id1 = kId1, std::uint32_t id2 = kId2) {
    ClassDesc* desc = FigureClass();
    EXPECT_NE(desc, nullptr);
    if (desc == nullptr) return nullptr;
    auto* figure = dynamic_cast<SimpleObject*>(static_cast<Animatable*>(desc->CreateInstance(FALSE)));
    INode* node = GetCOREInterface()->CreateObjectNode(figure, name);
    PutContentId(figure, 0, id1);
    PutContentId(figure, 1, id2);
    figure->pblock->SetValue(kParamHeight, 0, 72.0f);
    figure->pblock->SetValue(kParamCastReflections, 0, castReflections);
    figure->pblock->SetValue(kParamFixJitter, 0, fixJitter);
    if (!ovl.empty()) BuildContentMaterial(node, ovl.c_str(), 55);
    return figure;
  }

  INode* NodeOf(Object* object) {
    for (int i = 0; i < GetCOREInterface()->GetRootNode()->NumberOfChildren(); ++i) {
      INode* n = GetCOREInterface()->GetRootNode()->GetChildNode(i);
      if (n->GetObjectRef() == object) return n;
    }
    return nullptr;
  }

  // A camera with a position key at each frame of |xs| (index x seen from the
  // origin at frame first + k).
  INode* Camera(const std::vector<double>& xs, int first = 0) {
    INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
    for (std::size_t k = 0; k < xs.size(); ++k) {
      cam->SetPositionKey(static_cast<TimeValue>(first + static_cast<int>(k)) * GetTicksPerFrame(),
                          CameraFor(xs[k]));
    }
    return cam;
  }

  bool Render(INode* camera, int firstFrame, int lastFrame, RenderObserver* observer) {
    RenderSettings settings;
    settings.camera = camera;
    settings.width = 64;
    settings.height = 48;
    settings.firstFrame = firstFrame;
    settings.lastFrame = lastFrame;
    std::string error;
    const bool ok = RenderFrames(settings, observer, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  std::size_t ProxyCount() const {
    std::size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "tmp")) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  std::set<std::string> AllFiles() const {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      if (e.is_regular_file()) out.insert(e.path().string());
    }
    return out;
  }

  // Expects the node's material to have the shape creation gave it, both maps
  // naming |ovl|.
  void ExpectRestored(INode* node, const std::string& ovl) {
    Mtl* m = node->GetMtl();
    ASSERT_TRUE(IsClass(m, Class_ID(0x200, 0)));
    ASSERT_EQ(m->NumSubMtls(), 1);
    auto* s = dynamic_cast<StdMat*>(m->GetSubMtl(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTwoSided(), TRUE);
    for (int slot = 0; slot < STD_NUM_TEXMAPS; ++slot) {
      SCOPED_TRACE(slot);
      if (slot != ID_DI && slot != ID_OP) {
        EXPECT_EQ(s->GetSubTexmap(slot), nullptr);
        continue;
      }
      auto* b = dynamic_cast<BitmapTex*>(s->GetSubTexmap(slot));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->GetMapName(), ovl);
    }
    EXPECT_EQ(ProxyCount(), 0u);
  }

  ovltest::TempDir dir_{"ovl_render_path_"};

 private:
  std::string oldConfig_, oldHost_, oldTmpDir_;
  bool hadTmpDir_ = false;
};

TEST_F(RenderPathTest, TheCameraDirectionChoosesTheColourAndAlphaImagesOfSlotsOneAndSix) {
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  struct Case {
    const char* label;
    Point3 camera;
    int image;
  } cases[] = {{"+X: x = 89.75", {1000, 0, 0}, 90},
               {"-X: x = 269.25", {-1000, 0, 0}, 269},
               {"-Y: x = 179.5 goes down", {0, -1000, 0}, 179},
               {"+Y: just above 0", {0, 1000, 0}, 0},
               {"x = 10.2", CameraFor(10.2), 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GetCOREInterface()->ResetScene();
    SimpleObject* figure = Place("Walker01", ovl, 0, 0);
    INode* node = NodeOf(figure);
    INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
    cam->SetLocalPosition(c.camera);
    const std::set<std::string> before = AllFiles();
    Recorder rec(node, dir_.path() / "tmp");
    // The first request writes a proxy per map and deletes nothing.
    rec.atFirst = [&] {
      for (const std::string& f : before) EXPECT_TRUE(fs::exists(f)) << f;
    };
    Render(cam, 1, 2, &rec);
    ASSERT_EQ(rec.requests.size(), 2u);
    for (const Request& r : rec.requests) {
      SCOPED_TRACE(r.frame);
      ASSERT_EQ(r.subs.size(), 1u);
      EXPECT_FALSE(r.subs[0][0].blend);
      EXPECT_EQ(r.subs[0][0].first, Colour(c.image));
      EXPECT_EQ(r.subs[0][1].first, Alpha(c.image));
      EXPECT_EQ(r.proxies, 2u);
      EXPECT_TRUE(r.deleted);
      EXPECT_EQ(r.verts, 4);
      EXPECT_EQ(r.faces, 2);
      EXPECT_EQ(r.tverts, 4);
    }
    ExpectRestored(node, ovl);
  }
}

TEST_F(RenderPathTest, TheBillboardStandsAcrossTheViewSplitAtTheIconsCentreOffset) {
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  SimpleObject* figure = Place("Walker01", ovl, 0, 0);
  INode* node = NodeOf(figure);
  // Outside a render: the icon mesh (scale 2) times Height 72, not deleted.
  View view;
  BOOL needDelete = TRUE;
  EvaluateNodeObject(node, 0);
  Mesh* m = figure->RenderMesh(0, node, view, needDelete);
  EXPECT_EQ(needDelete, FALSE);
  ASSERT_EQ(m, &figure->mesh);
  ASSERT_EQ(m->getNumVerts(), 3);
  EXPECT_NEAR(m->getVert(1).x, 36.0f, 1e-4f);
  EXPECT_NEAR(m->getVert(2).z, 72.0f, 1e-4f);
  EXPECT_EQ(ProxyCount(), 0u);

  // Along -X the view angle is 180: the rectangle lies along Y, W = 0.5 / 1.5
  // x 72 = 24, the centre offset 130 halves to 32.5, so L = 0.175 W and
  // Rt = 0.825 W.
  INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
  cam->SetLocalPosition({-1000, 0, 0});
  Recorder rec(node, dir_.path() / "tmp");
  Render(cam, 1, 1, &rec);
  ASSERT_EQ(rec.requests.size(), 1u);
  const Request& r = rec.requests[0];
  ASSERT_EQ(r.vertices.size(), 4u);
  const Point3 want[] = {{0, -4.2f, 0}, {0, -4.2f, 72}, {0, 19.8f, 72}, {0, 19.8f, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(r.vertices[i].x, want[i].x, 1e-3f);
    EXPECT_NEAR(r.vertices[i].y, want[i].y, 1e-3f);
    EXPECT_NEAR(r.vertices[i].z, want[i].z, 1e-3f);
  }
}

TEST_F(RenderPathTest, FixJitterBlendsNeighboursWhileTheCameraTurnsSlowlyAndAFastStepPutsTheMapBack) {
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  SimpleObject* figure = Place("Walker01", ovl, 0, 1);
  INode* node = NodeOf(figure);
  Texmap* colour = node->GetMtl()->GetSubMtl(0)->GetSubTexmap(ID_DI);
  // Frames 0..3: 47.0, 47.25 (a small step), 47.6 (small), 52.6 (fast).
  INode* cam = Camera({47.0, 47.25, 47.6, 52.6});
  Recorder rec(node, dir_.path() / "tmp");
  Render(cam, 1, 3, &rec);
  ASSERT_EQ(rec.requests.size(), 3u);

  struct Want {
    bool blend;
    float amount;
    int first, second;
  } want[] = {{true, 0.25f, 47, 48}, {true, 0.6f, 47, 48}, {false, 0.0f, 53, -1}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k + 1);
    const Request& r = rec.requests[static_cast<std::size_t>(k)];
    ASSERT_EQ(r.subs.size(), 1u);
    for (int slot = 0; slot < 2; ++slot) {
      SCOPED_TRACE(slot == 0 ? "slot 1" : "slot 6");
      const SlotView& v = r.subs[0][static_cast<std::size_t>(slot)];
      const char set = slot == 0 ? 'c' : 'a';
      EXPECT_EQ(v.blend, want[k].blend);
      EXPECT_EQ(v.first, (Seen{set, want[k].first}));
      if (want[k].blend) {
        EXPECT_NEAR(v.amount, want[k].amount, 2e-3f);
        EXPECT_EQ(v.second, (Seen{set, want[k].second}));
      }
    }
    EXPECT_EQ(r.proxies, want[k].blend ? 4u : 2u);
  }
  // The map put back is the one the material had.
  EXPECT_EQ(node->GetMtl()->GetSubMtl(0)->GetSubTexmap(ID_DI), colour);
  ExpectRestored(node, ovl);
}

TEST_F(RenderPathTest, CastReflectionsShowsTheOppositeViewOnSubMaterialOne) {
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  SimpleObject* figure = Place("Walker01", ovl, 1, 0);
  INode* node = NodeOf(figure);
  INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
  cam->SetLocalPosition(CameraFor(10.2));
  Recorder rec(node, dir_.path() / "tmp");
  Render(cam, 1, 2, &rec);
  ASSERT_EQ(rec.requests.size(), 2u);
  for (const Request& r : rec.requests) {
    SCOPED_TRACE(r.frame);
    ASSERT_EQ(r.subs.size(), 2u);
    EXPECT_EQ(r.subs[0][0].first, Colour(10));
    EXPECT_EQ(r.subs[0][1].first, Alpha(10));
    EXPECT_EQ(r.subs[1][0].first, Colour(190));
    EXPECT_EQ(r.subs[1][1].first, Alpha(190));
    EXPECT_EQ(r.proxies, 4u);
    EXPECT_EQ(r.faces, 4);
    EXPECT_EQ(r.tverts, 6);
    EXPECT_EQ(r.materialIds, (std::vector<MtlID>{0, 0, 1, 1}));
  }
  ExpectRestored(node, ovl);
}

TEST_F(RenderPathTest, ARenderEndingOnABlendWithReflectionsLeavesTheMaterialAsItWas) {
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  SimpleObject* figure = Place("Walker01", ovl, 1, 1);
  INode* node = NodeOf(figure);
  Mtl* material = node->GetMtl();
  Mtl* sub = material->GetSubMtl(0);
  INode* cam = Camera({100.0, 100.3, 100.6});
  Recorder rec(node, dir_.path() / "tmp");
  Render(cam, 1, 2, &rec);
  ASSERT_EQ(rec.requests.size(), 2u);
  // Both sub-materials blend: four blends, eight proxies.
  EXPECT_TRUE(rec.requests[1].subs[1][0].blend);
  EXPECT_EQ(rec.requests[1].proxies, 8u);
  EXPECT_EQ(node->GetMtl(), material);
  EXPECT_EQ(material->GetSubMtl(0), sub);
  ExpectRestored(node, ovl);
}

TEST_F(RenderPathTest, ContentMovedToAnotherMapPathShowsTheRightViewInEveryFrame) {
  // A figure set up while its file lay in one map folder, rendered after the
  // file moved to another folder of the map paths and the catalogue was
  // built afresh: its maps still name the old place. Before, the first
  // request of every render copied that name into the proxies, so every
  // frame showed nothing and the maps kept naming the old place afterwards.
  const std::string ini = "[BitmapDirs]\ndir1=" + Path("content") + "\ndir2=" + Path("moved") + "\n";
  ASSERT_TRUE(WriteBytes(Path("host") + "/3dsmax.ini", Bytes(ini.begin(), ini.end())));
  fs::create_directories(Path("moved"));
  const std::string old = WriteContent("walker.ovl", IndexContent());
  const std::string now = Path("moved") + "/walker.ovl";
  fs::rename(old, now);
  Start();
  struct Want {
    bool blend;
    int first, second;
  };
  struct Case {
    const char* label;
    int castReflections, fixJitter;
    std::vector<double> camera;  // frames 0..3; frames 1..3 are rendered
    std::vector<Want> want;      // sub-material 0, frames 1..3
    int reflected;               // sub-material 1's image in frame 1 (-1: none)
  } cases[] = {
      {"fast turns", 0, 0, {10.2, 40.2, 70.2, 100.2}, {{false, 40, -1}, {false, 70, -1}, {false, 100, -1}}, -1},
      {"slow turns, blended", 0, 1, {10.0, 10.25, 10.5, 10.75}, {{true, 10, 11}, {true, 10, 11}, {true, 10, 11}}, -1},
      {"with the reflection copy", 1, 0, {10.2, 20.2, 30.2, 40.2}, {{false, 20, -1}, {false, 30, -1}, {false, 40, -1}},
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GetCOREInterface()->ResetScene();
    SimpleObject* figure = Place("Walker01", old, c.castReflections, c.fixJitter);
    INode* node = NodeOf(figure);
    INode* cam = Camera(c.camera);
    Recorder rec(node, dir_.path() / "tmp");
    Render(cam, 1, 3, &rec);
    ASSERT_EQ(rec.requests.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k + 1);
      const Request& r = rec.requests[k];
      ASSERT_EQ(r.subs.size(), c.castReflections == 1 ? 2u : 1u);
      for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot == 0 ? "slot 1" : "slot 6");
        const SlotView& v = r.subs[0][static_cast<std::size_t>(slot)];
        const char set = slot == 0 ? 'c' : 'a';
        EXPECT_EQ(v.blend, c.want[k].blend);
        EXPECT_EQ(v.first, (Seen{set, c.want[k].first}));
        if (c.want[k].blend) {
          EXPECT_EQ(v.second, (Seen{set, c.want[k].second}));
        }
      }
    }
    if (c.reflected >= 0) {
      EXPECT_EQ(rec.requests[0].subs[1][0].first, Colour(c.reflected));
      EXPECT_EQ(rec.requests[0].subs[1][1].first, Alpha(c.reflected));
    }
    // After the render the maps name the file where it is now.
    ExpectRestored(node, now);
  }
}

TEST_F(RenderPathTest, AUsersOwnMixOfTwoOvlMapsSurvivesASlowlyTurningRenderWithFixJitter) {
  // The user has put a mix of two maps of the content, at amount 0.7, into
  // slot 1 of the figure's material. Before, the render took it for one of
  // the figure's own blends: it rewrote the amount at every small step and
  // took the mix out at the render end, leaving its first map in the slot.
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  SimpleObject* figure = Place("Walker01", ovl, 0, 1);
  INode* node = NodeOf(figure);
  Mtl* sub = node->GetMtl()->GetSubMtl(0);
  MultiTex* own = NewDefaultMixTex();
  own->SetName("Own mix");
  BitmapTex* maps[2];
  for (int j = 0; j < 2; ++j) {
    maps[j] = NewDefaultBitmapTex();
    maps[j]->SetMapName(ovl.c_str());
    own->SetSubTexmap(j, maps[j]);
  }
  own->SetMixAmount(0.7f, 0);
  sub->SetSubTexmap(ID_DI, own);
  Texmap* alpha = sub->GetSubTexmap(ID_OP);

  // Frames 1..3 turn slowly from 47.0: 47.25, 47.6, 47.9.
  INode* cam = Camera({47.0, 47.25, 47.6, 47.9});
  for (int render = 0; render < 2; ++render) {
    SCOPED_TRACE(render);
    Recorder rec(node, dir_.path() / "tmp");
    Render(cam, 1, 3, &rec);
    ASSERT_EQ(rec.requests.size(), 3u);
    const float amounts[] = {0.25f, 0.6f, 0.9f};
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(k + 1);
      const Request& r = rec.requests[k];
      ASSERT_EQ(r.subs.size(), 1u);
      // The user's mix: its amount as the user set it, both maps showing the
      // view's image.
      const SlotView& mine = r.subs[0][0];
      EXPECT_TRUE(mine.blend);
      EXPECT_FLOAT_EQ(mine.amount, 0.7f);
      const int rounded = k == 0 ? 47 : 48;
      EXPECT_EQ(mine.first, Colour(rounded));
      EXPECT_EQ(mine.second, Colour(rounded));
      // The figure's own blend in slot 6 is made as before.
      const SlotView& blend = r.subs[0][1];
      EXPECT_TRUE(blend.blend);
      EXPECT_NEAR(blend.amount, amounts[k], 2e-3f);
      EXPECT_EQ(blend.first, Alpha(47));
      EXPECT_EQ(blend.second, Alpha(48));
      EXPECT_EQ(r.proxies, 4u);
    }
    ASSERT_EQ(sub->GetSubTexmap(ID_DI), own);
    EXPECT_EQ(own->NumSubTexmaps(), 2);
    EXPECT_FLOAT_EQ(own->GetMixAmount(0), 0.7f);
    EXPECT_EQ(own->GetName(), "Own mix");
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(own->GetSubTexmap(j), maps[j]);
      EXPECT_EQ(maps[j]->GetMapName(), ovl);
    }
    EXPECT_EQ(sub->GetSubTexmap(ID_OP), alpha);
    EXPECT_EQ(dynamic_cast<BitmapTex*>(alpha)->GetMapName(), ovl);
    EXPECT_EQ(ProxyCount(), 0u);
  }
}

// Records, for every request of the camera's pass, which images the node's
// maps loaded (tree order: colour, then alpha).
class MapsSeen : public RenderObserver {
 public:
  bool NodeRendered(const RenderedNode& n) override {
    if (n.shadowLight != nullptr) return true;
    std::vector<Seen>& seen = byNode[n.node];
    for (const RenderedMap& m : n.maps) seen.push_back(Read(m.bitmap));
    return true;
  }
  std::map<INode*, std::vector<Seen>> byNode;
};

TEST_F(RenderPathTest, FiguresSharingOneMaterialEachShowTheirOwnView) {
  // A copied figure often keeps the material of the one it was copied
  // from: every request then repoints the same maps, the first of each
  // render finding the proxy another figure has just made.
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  struct Case {
    const char* label;
    int fixJitter;
    std::vector<double> camera;
  } cases[] = {{"fast turns", 0, {10.0, 40.0, 70.0, 100.0}},
               {"slow turns, blended", 1, {10.0, 10.3, 10.6, 10.9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GetCOREInterface()->ResetScene();
    INode* first = NodeOf(Place("Walker01", ovl, 0, c.fixJitter));
    INode* second = NodeOf(Place("Walker02", ovl, 0, c.fixJitter));
    Matrix3 turned;
    turned.RotateZ(1.5707964f);
    turned.SetTrans(Point3(0, 200, 0));
    second->SetNodeTM(0, turned);
    INode* cam = Camera(c.camera);

    MapsSeen own;
    Render(cam, 0, 3, &own);
    ASSERT_GE(own.byNode[first].size(), 8u);
    ASSERT_EQ(own.byNode[second].size(), own.byNode[first].size());
    EXPECT_FALSE(own.byNode[first][0] == own.byNode[second][0]) << "the two figures face the camera differently";

    second->SetMtl(first->GetMtl());
    for (int render = 0; render < 2; ++render) {
      SCOPED_TRACE(render);
      MapsSeen shared;
      Render(cam, 0, 3, &shared);
      EXPECT_EQ(shared.byNode[first], own.byNode[first]);
      EXPECT_EQ(shared.byNode[second], own.byNode[second]);
      ExpectRestored(first, ovl);
    }
  }
}

TEST_F(RenderPathTest, AHundredFramesLeaveNoDescriptorProxyOrBlockBehind) {
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  SimpleObject* figure = Place("Walker01", ovl, 1, 1);
  INode* node = NodeOf(figure);
  // Slow turns with blends, then fast ones without.
  std::vector<double> xs;
  for (int f = 0; f < 100; ++f) xs.push_back(f < 50 ? 20.0 + 0.3 * f : 35.0 + 7.0 * (f - 50));
  INode* cam = Camera(xs);
  Recorder warmUp(node, dir_.path() / "tmp");
  Render(cam, 0, 99, &warmUp);
  ASSERT_EQ(warmUp.requests.size(), 100u);
  EXPECT_TRUE(warmUp.requests[10].subs[0][0].blend);
  EXPECT_FALSE(warmUp.requests[80].subs[0][0].blend);

  const int descriptors = ovltest::OpenDescriptorCount();
  const long live = ovltest::LiveAllocations();
  Render(cam, 0, 99, nullptr);
  EXPECT_EQ(ovltest::OpenDescriptorCount(), descriptors);
  EXPECT_EQ(ovltest::LiveAllocations(), live);
  ExpectRestored(node, ovl);
}

TEST_F(RenderPathTest, ContentTheRenderCannotCarryRendersAsNothingAndWritesNoProxy) {
  struct Case {
    const char* label;
    std::uint32_t id;
    std::uint32_t angleCount;
    double height;  // written over the header's height after writing
  } cases[] = {{"angleCount 0", 1, 0, 1.5},
               {"angleCount 1001", 2, 1001, 1.5},
               {"height 0", 3, 360, 0.0},
               {"height not a number", 4, 360, std::numeric_limits<double>::quiet_NaN()},
               {"height infinite", 5, 360, std::numeric_limits<double>::infinity()}};
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    OvlContent content = IndexContent();
    content.header.contentId1 = c.id;
    content.header.angleCount = c.angleCount;
    const std::string path = WriteContent("odd" + std::to_string(c.id) + ".ovl", content);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &c.height, sizeof bits);
    Bytes b = ovltest::ReadBytes(path);
    for (int i = 0; i < 8; ++i) b[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
    ASSERT_TRUE(WriteBytes(path, b));
    paths.push_back(path);
  }
  Start();
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.label);
    GetCOREInterface()->ResetScene();
    SimpleObject* figure = Place("Odd", paths[k], 0, 0, c.id, kId2);
    INode* node = NodeOf(figure);
    INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
    cam->SetLocalPosition({1000, 0, 0});
    Recorder rec(node, dir_.path() / "tmp");
    Render(cam, 1, 1, &rec);
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].verts, 0);
    EXPECT_EQ(rec.requests[0].faces, 0);
    EXPECT_TRUE(rec.requests[0].deleted);
    EXPECT_EQ(rec.requests[0].proxies, 0u);
    EXPECT_EQ(rec.requests[0].subs[0][0].name, paths[k]);
  }
}

TEST_F(RenderPathTest, APlainUserMaterialIsWrappedOnceAndTheSwitchesTakeTheUsersDefaults) {
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start("[Defaults]\nDefCastReflections=1\nDefJitterFix=0\n");
  SimpleObject* figure = Place("Walker01", "", 0, 1);
  INode* node = NodeOf(figure);
  StdMat* plain = NewDefaultStdMat();
  plain->SetName("Own");
  node->SetMtl(plain);
  auto* values = dynamic_cast<IParamArray*>(figure);
  ASSERT_NE(values, nullptr);
  values->SetIntValue(1, 0, 0);
  values->SetIntValue(3, 0, 1);

  EvaluateNodeObject(node, 0);
  Mtl* wrap = node->GetMtl();
  ASSERT_TRUE(IsClass(wrap, Class_ID(0x200, 0)));
  ASSERT_EQ(wrap->NumSubMtls(), 1);
  EXPECT_EQ(wrap->GetSubMtl(0), plain);
  int v = -1;
  figure->pblock->GetValue(kParamCastReflections, 0, v, FOREVER);
  EXPECT_EQ(v, 1);
  figure->pblock->GetValue(kParamFixJitter, 0, v, FOREVER);
  EXPECT_EQ(v, 0);
  Interval any = FOREVER;
  values->GetIntValue(1, 0, v, any);
  EXPECT_EQ(v, 1);
  values->GetIntValue(3, 0, v, any);
  EXPECT_EQ(v, 0);

  // Later builds look no more: another plain material stays as it is.
  StdMat* other = NewDefaultStdMat();
  node->SetMtl(other);
  figure->pblock->SetValue(kParamHeight, 0, 80.0f);
  EvaluateNodeObject(node, 0);
  EXPECT_EQ(node->GetMtl(), other);
  EXPECT_EQ(figure->mesh.getNumVerts(), 3);
}

TEST_F(RenderPathTest, MissingContentIsReportedOncePerObject) {
  WriteContent("walker.ovl", IndexContent());
  Start();
  SimpleObject* a = Place("First", "", 0, 0, 0xDEAD0001, 1);
  SimpleObject* b = Place("Second", "", 0, 0, 0xDEAD0002, 1);
  BuildContentMaterial(NodeOf(a), "/gone/first.ovl", 55);
  BuildContentMaterial(NodeOf(b), "/gone/second.ovl", 55);
  for (int round = 0; round < 3; ++round) {
    for (SimpleObject* f : {a, b}) {
      f->pblock->SetValue(kParamHeight, 0, 70.0f + static_cast<float>(round));
      EvaluateNodeObject(NodeOf(f), 0);
    }
  }
  const std::vector<ResponderRecord>& log = GetResponderLog();
  ASSERT_EQ(log.size(), 2u);
  const char* names[] = {"First", "Second"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(log[i].kind, ResponderRecord::Kind::MessageBox);
    EXPECT_EQ(log[i].caption, "ambrel: FILE MISSING!");
    EXPECT_EQ(log[i].text, std::string("ambrel could not locate at least one OVL file from the\n"
                                       "following material: ") +
                               names[i] +
                               ".  ambrel using this material\nwill not show up in the scene.  Please check your "
                               "map paths.");
    EXPECT_EQ(log[i].type & MB_TYPEMASK, MB_OK);
    EXPECT_EQ(log[i].owner, GetCOREInterface()->GetMainHWnd());
  }
  EXPECT_EQ(a->mesh.getNumVerts(), 0);

  // A render of content not in the catalogue renders nothing and writes no
  // proxy.
  INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
  cam->SetLocalPosition({1000, 0, 0});
  Recorder rec(NodeOf(a), dir_.path() / "tmp");
  Render(cam, 1, 1, &rec);
  ASSERT_EQ(rec.requests.size(), 1u);
  EXPECT_EQ(rec.requests[0].verts, 0);
  EXPECT_EQ(rec.requests[0].proxies, 0u);
  EXPECT_EQ(GetResponderLog().size(), 2u);
  // The maps still name the missing file, not the file of another object.
  for (int slot : {ID_DI, ID_OP}) {
    auto* map = dynamic_cast<BitmapTex*>(NodeOf(a)->GetMtl()->GetSubMtl(0)->GetSubTexmap(slot));
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->GetMapName(), "/gone/first.ovl");
  }
}

// ---- Frames with pixels: the photograph of the view's index, cut out by
// its mask, over what stands behind.

// A mask 16 pixels wide: the subject fills the picture's left 11 columns;
// the right 5 are empty.
Bytes RightEmptyMask() {
  std::vector<std::uint8_t> pixels(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pixels[static_cast<std::size_t>(y * 16 + x)] = x < 11 ? 255 : 0;
  return ovltest::Encode(pixels, 16, 16, 1, JCS_GRAYSCALE, 100);
}

TEST_F(RenderPathTest, AFrameShowsThePhotographOfTheViewCutOutByItsMask) {
  OvlContent content = IndexContent();
  content.centreRecord = {0, 0, 0};
  content.images.resize(kN);
  content.images.push_back(RightEmptyMask());
  content.alphaTable.assign(kN, kN);
  const std::string ovl = WriteContent("cutout.ovl", content);
  Start();
  struct Case {
    const char* label;
    double x;  // the camera direction, as the image index it should show
    int image;
  } cases[] = {{"front", 179.5, 179}, {"x = 10", 10.2, 10}, {"the far side of x = 10", 190.2, 190}, {"x = 300", 300.2, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GetCOREInterface()->ResetScene();
    SimpleObject* figure = Place("Walker01", ovl, 0, 0);
    ASSERT_NE(figure, nullptr);
    // Brightness 100: the material shows its photograph unlit, as it is.
    BuildContentMaterial(NodeOf(figure), ovl.c_str(), 100);
    INode* cam = GetCOREInterface()->CreateObjectNode(NewDefaultCamera(), "Cam");
    const Point3 eye = CameraFor(c.x, 150.0f) + Point3(0, 0, 36);
    cam->SetNodeTM(0, LookAtTransform(eye, Point3(0, 0, 36)));

    FrameRenderer renderer(Color(0, 0, 1));
    FrameImage frame;
    renderer.onFrame = [&](int, const FrameImage& img) {
      frame = img;
      return true;
    };
    RenderSettings settings;
    settings.camera = cam;
    settings.width = 256;
    settings.height = 192;
    std::string error;
    ASSERT_TRUE(RenderFrames(settings, &renderer, &error)) << error;
    ASSERT_EQ(frame.width, 256);
    // The billboard's middle shows the colour image of the view's index.
    const std::uint8_t* mid = frame.At(128, 96);
    const int index = SpelledIndex(mid[0], mid[1]);
    EXPECT_EQ(index, c.image) << int(mid[0]) << " " << int(mid[1]) << " " << int(mid[2]);
    EXPECT_NEAR(mid[2], kColourBlue, 4);
    // The picture's empty right part lets the background through on the
    // screen's right, not its left: the photograph is not mirrored.
    const std::uint8_t* right = frame.At(128 + 20, 96);
    const std::uint8_t* left = frame.At(128 - 20, 96);
    EXPECT_EQ(right[2], 255) << "background";
    EXPECT_EQ(right[0], 0);
    EXPECT_NEAR(left[2], kColourBlue, 4) << "the subject";
    // Above the billboard: the background.
    EXPECT_EQ(frame.At(128, 4)[2], 255);
  }
}

TEST_F(RenderPathTest, AnImageLetGoOfWhileTheFrameIsDrawnIsStillTheOneDrawn) {
  // The rasteriser's threads draw after DrawMesh has returned; the map is
  // repointed and reloaded before the frame is finished, which lets go of
  // the image the mesh was handed over with.
  const std::string ovl = WriteContent("walker.ovl", IndexContent());
  Start();
  std::string proxies[2];
  for (int i = 0; i < 2; ++i) {
    proxies[i] = Path("content") + "/held0" + (i == 0 ? "010" : "020") + ".ovl";
    ASSERT_TRUE(WriteBytes(proxies[i], Bytes(ovl.begin(), ovl.end())));
  }
  StdMat* card = NewDefaultStdMat();
  card->SetSelfIllum(1.0f, 0);
  BitmapTex* map = NewDefaultBitmapTex();
  card->SetSubTexmap(ID_DI, map);
  INode* node = GetCOREInterface()->CreateObjectNode(nullptr, "Card");
  node->SetMtl(card);
  const Mesh square = ovltest::Square(5, -10);
  View view;
  view.screenW = 64;
  view.screenH = 64;
  view.fov = 1.0f;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    map->SetMapName(proxies[0].c_str());
    map->LoadMapFiles(0);
    SetDrawingThreadLimit(threads);
    Rasteriser r(view, Color(0, 0, 0), {}, Color(1, 1, 1));
    r.DrawMesh(node, square, Matrix3(), 0);
    map->SetMapName(proxies[1].c_str());
    map->LoadMapFiles(0);
    ASSERT_NE(map->GetBitmap(0), nullptr);
    const FrameImage frame = r.Finish();
    SetDrawingThreadLimit(0);
    const std::uint8_t* mid = frame.At(32, 32);
    EXPECT_EQ(SpelledIndex(mid[0], mid[1]), 10)
        << int(mid[0]) << " " << int(mid[1]) << " " << int(mid[2]);
  }
}

// ---- Shadows from the light's view: a subject much wider seen from the
// side than from the front casts, lit from the side, the side view's shadow.

// A mask of 16 x 16 whose subject fills the middle |columns| columns.
Bytes MiddleMask(int columns) {
  std::vector<std::uint8_t> pixels(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      pixels[static_cast<std::size_t>(y * 16 + x)] = std::abs(2 * x + 1 - 16) < columns ? 255 : 0;
  return ovltest::Encode(pixels, 16, 16, 1, JCS_GRAYSCALE, 100);
}

TEST_F(RenderPathTest, ALightThatCastsShadowsSeesTheSubjectFromItsOwnSide) {
  // Seen from +X or -X (images 45 to 135 and 225 to 315) the subject fills
  // its picture; from the front or the back, a quarter of it.
  OvlContent content = IndexContent();
  content.centreRecord = {0, 0, 0};
  content.images.resize(kN);
  content.images.push_back(MiddleMask(16));
  content.images.push_back(MiddleMask(4));
  for (int i = 0; i < kN; ++i) {
    const bool side = (i >= 45 && i <= 135) || (i >= 225 && i <= 315);
    content.alphaTable[static_cast<std::size_t>(i)] = side ? kN : kN + 1;
  }
  const std::string ovl = WriteContent("wide_sides.ovl", content);
  Start();
  Interface* ip = GetCOREInterface();
  INode* ground = ip->CreateObjectNode(new PlaneObject(400, 400), "Ground");
  StdMat* white = NewDefaultStdMat();
  white->SetDiffuse(Color(1, 1, 1), 0);
  white->SetSelfIllum(0.0f, 0);
  ground->SetMtl(white);
  SimpleObject* figure = Place("Walker01", ovl, 0, 0);
  ASSERT_NE(figure, nullptr);
  auto* sun = new GenLight(DIR_LIGHT);
  sun->SetShadow(TRUE);
  INode* sunNode = ip->CreateObjectNode(sun, "Sun");
  // From +X, 45 degrees down: the shadow falls towards -X.
  sunNode->SetNodeTM(0, LookAtTransform(Point3(100, 0, 100), Point3(0, 0, 0)));
  // The camera in front of the figure and high above the shadow.
  INode* cam = ip->CreateObjectNode(NewDefaultCamera(0.9f), "Cam");
  cam->SetNodeTM(0, LookAtTransform(Point3(-30, -60, 300), Point3(-30, 0, 0)));

  auto render = [&](View* view) { return ovltest::RenderOneFrame(cam, 240, 240, view); };
  auto shadowWidth = [](const FrameImage& img, View& view, float x) {
    return ovltest::ShadowWidthAlongY(img, view, x, 40, 0.25f);
  };
  View view;
  FrameImage frame = render(&view);
  // Height 72 and a subject 0.5 wide for 1.5 high: a card 24 wide, of which
  // the side view fills all and the front view a quarter.
  EXPECT_NEAR(shadowWidth(frame, view, -40), 24.0f, 3.0f) << "the side view's outline";
  sun->SetShadow(FALSE);
  frame = render(&view);
  EXPECT_EQ(shadowWidth(frame, view, -40), 0.0f) << "no shadow without the light's shadows";
}

}  // namespace
