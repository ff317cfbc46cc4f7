// The texture update on the host's own materials and maps, without the
// modules: which channel and image each map's proxy names, the reflection
// material's opposite view, the blend's making, updating and removal, the
// first update of a render, the restore walk, and the diagnostics. Proxies are
// written into a folder of the test ($TMPDIR); no reader is loaded, so the
// maps' reloads find no image, which the update does not look at.
#include "texture_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "camera.h"
#include "debug.h"
#include "inode.h"
#include "interface.h"
#include "ovltest/files.h"
#include "primitives.h"
#include "render_loop.h"
#include "stdmat.h"

namespace {

namespace fs = std::filesystem;
using ovltest::Bytes;
using ovltest::ReadBytes;
using ovltest::WriteBytes;

// A material of a kind other than the multi-material that holds one
// sub-material: a standard material inside it is not a sub-material of a
// multi-material, so its slot 6 shows the colour set.
class WrapperMtl : public Mtl {
 public:
  Class_ID ClassIdentity() override { return Class_ID(0x7E570001, 0); }
  int NumSubMtls() override { return 1; }
  Mtl* GetSubMtl(int i) override { return i == 0 ? sub_ : nullptr; }
  void SetSubMtl(int i, Mtl* m) override {
    if (i == 0) ReplaceReference(0, m, TRUE);
  }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? sub_ : nullptr; }

 protected:
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) sub_ = dynamic_cast<Mtl*>(target);
  }

 private:
  Mtl* sub_ = nullptr;
};

// What a map's name says: a proxy's channel and index and the path written
// in it, or the plain name.
struct MapName {
  bool proxy = false;
  char channel = 0;
  int index = -1;
  std::string content;  // a proxy's content, else the name itself
};

MapName ReadMapName(const std::string& name) {
  MapName out;
  out.content = name;
  if (name.size() <= 8 || name.compare(name.size() - 4, 4, ".ovl") != 0) return out;
  const std::string tail = name.substr(name.size() - 8, 4);
  if ((tail[0] != '0' && tail[0] != 'a') || !std::isdigit(tail[1]) || !std::isdigit(tail[2]) ||
      !std::isdigit(tail[3]) || !fs::exists(name)) {
    return out;
  }
  out.proxy = true;
  out.channel = tail[0];
  out.index = std::stoi(tail.substr(1));
  const Bytes b = ReadBytes(name);
  out.content.assign(b.begin(), b.end());
  return out;
}

BitmapTex* NewMap(const std::string& name) {
  BitmapTex* m = NewDefaultBitmapTex();
  m->SetMapName(name.c_str());
  return m;
}

// A standard material with OVL maps in slots 1 and 6.
StdMat* ContentStd(const std::string& ovl) {
  StdMat* s = NewDefaultStdMat();
  s->SetSubTexmap(ID_DI, NewMap(ovl));
  s->SetSubTexmap(ID_OP, NewMap(ovl));
  return s;
}

MultiMtl* Multi(std::vector<Mtl*> subs) {
  MultiMtl* m = NewDefaultMultiMtl();
  m->SetNumSubMtls(static_cast<int>(subs.size()));
  for (std::size_t i = 0; i < subs.size(); ++i) m->SetSubMtl(static_cast<int>(i), subs[i]);
  return m;
}

std::string NameOf(Texmap* m) {
  auto* b = dynamic_cast<BitmapTex*>(m);
  return b != nullptr ? b->GetMapName() : std::string("<not a bitmap map>");
}

class TextureUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    hadTmpDir_ = old != nullptr;
    if (hadTmpDir_) oldTmpDir_ = old;
    fs::create_directories(dir_.path() / "tmp");
    fs::create_directories(dir_.path() / "content");
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    ovl_ = Path("content") + "/walker.ovl";
    Bytes header(88, 0);
    header[0] = 3;  // version 3, kind 1: an accepted OVL file for the resolve
    header[4] = 1;
    ASSERT_TRUE(WriteBytes(ovl_, header));
    ip_->ResetScene();
    holder_ = ip_->CreateObjectNode(new BoxObject(), "Figure");
  }
  void TearDown() override {
    ip_->ResetScene();
    if (hadTmpDir_) {
      setenv("TMPDIR", oldTmpDir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  std::string Path(const std::string& leaf) const { return dir_ / leaf; }
  std::vector<std::string> Proxies() const {
    std::vector<std::string> out;
    // The proxies are files of the process's proxy folder in the temporary
    // directory.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path() / "tmp")) {
      if (e.is_regular_file()) out.push_back(e.path().string());
    }
    return out;
  }

  // The render-time walk of the holder node's material.
  void Walk(float x, int keepCurrent = 0, int smallStep = 0) {
    WalkMaterialTree(TextureWalk{values_, x, 1, keepCurrent, smallStep, ovl_.c_str()}, holder_->GetMtl());
  }
  void Restore() { RestoreMaterialTree(values_, holder_->GetMtl(), ovl_.c_str()); }

  // Expects |m| to name a proxy of |channel| and |index| holding the OVL path.
  void ExpectProxy(Texmap* m, char channel, int index) {
    const MapName n = ReadMapName(NameOf(m));
    EXPECT_TRUE(n.proxy) << NameOf(m);
    EXPECT_EQ(n.channel, channel) << NameOf(m);
    EXPECT_EQ(n.index, index) << NameOf(m);
    EXPECT_EQ(n.content, ovl_);
  }

  Interface* ip_ = GetCOREInterface();
  ovltest::TempDir dir_{"ovl_texture_update_"};
  std::string ovl_;
  INode* holder_ = nullptr;
  TextureUpdateValues values_{360, 0, 0};

 private:
  bool hadTmpDir_ = false;
  std::string oldTmpDir_;
};

TEST(RoundIndexTest, HalfGoesDownAndMinusOneStays) {
  struct Case {
    float x;
    int want;
  } cases[] = {{12.5f, 12},   {12.51f, 13}, {12.49f, 12}, {0.0f, 0},    {0.7f, 1},
               {359.6f, 360}, {-1.0f, -1},  {47.25f, 47}, {1e30f, -1},  {std::numeric_limits<float>::quiet_NaN(), -1},
               {std::numeric_limits<float>::infinity(), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RoundIndex(c.x), c.want);
  }
}

TEST_F(TextureUpdateTest, SlotSixShowsTheAlphaSetOnlyBelowTheNodeOrAMultiMaterial) {
  struct Case {
    const char* label;
    int shape;  // 0: multi over std, 1: std on the node, 2: wrapper over std
    char slot6;
  } cases[] = {{"std in a one-slot multi-material", 0, 'a'},
               {"std directly on the node", 1, 'a'},
               {"std inside a material of another kind", 2, '0'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StdMat* s = ContentStd(ovl_);
    if (c.shape == 0) holder_->SetMtl(Multi({s}));
    if (c.shape == 1) holder_->SetMtl(s);
    if (c.shape == 2) {
      auto* w = new WrapperMtl();
      w->SetSubMtl(0, s);
      holder_->SetMtl(w);
    }
    Walk(12.51f);
    ExpectProxy(s->GetSubTexmap(ID_DI), '0', 13);
    ExpectProxy(s->GetSubTexmap(ID_OP), c.slot6, 13);
    Restore();
    EXPECT_TRUE(Proxies().empty());
  }
}

TEST_F(TextureUpdateTest, MapsThatAreNotOvlAreLeftAloneAndUnusableNamesTakeTheFallback) {
  StdMat* s = ContentStd(ovl_);
  const std::string jpg = Path("content") + "/photo.jpg";
  s->SetSubTexmap(ID_SP, NewMap(jpg));
  s->SetSubTexmap(ID_BU, NewMap(""));
  s->SetSubTexmap(ID_RL, NewMap("\x01old"));
  holder_->SetMtl(Multi({s}));
  Walk(30.2f);
  EXPECT_EQ(NameOf(s->GetSubTexmap(ID_SP)), jpg);
  ExpectProxy(s->GetSubTexmap(ID_BU), '0', 30);
  ExpectProxy(s->GetSubTexmap(ID_RL), '0', 30);
  EXPECT_EQ(Proxies().size(), 4u);
  Restore();
  EXPECT_EQ(NameOf(s->GetSubTexmap(ID_SP)), jpg);
  EXPECT_EQ(NameOf(s->GetSubTexmap(ID_BU)), ovl_);
  EXPECT_TRUE(Proxies().empty());
}

TEST_F(TextureUpdateTest, ImageIndexesOfTheViewAndOfTheReflectionMaterial) {
  struct Case {
    const char* label;
    int angleCount;
    int castReflections;
    float x;
    int front, back;  // images of sub-materials 0 and 1
  } cases[] = {
      {"x = 12.5 goes down", 360, 0, 12.5f, 12, 12},
      {"x = 12.51 goes up", 360, 0, 12.51f, 13, 13},
      {"rounded to N shows image 0", 360, 0, 359.6f, 0, 0},
      {"reflection of x = 10", 360, 1, 10.0f, 10, 190},
      {"reflection of x = 200", 360, 1, 200.0f, 200, 20},
      {"reflection with N = 36", 36, 1, 3.0f, 3, 21},
      {"reflection rounded to N shows image 0", 360, 1, 179.7f, 180, 0},
      {"without Cast Reflections both show the view", 360, 0, 10.0f, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    values_ = {c.angleCount, 0, c.castReflections};
    StdMat* front = ContentStd(ovl_);
    StdMat* back = ContentStd(ovl_);
    holder_->SetMtl(Multi({front, back}));
    Walk(c.x);
    ExpectProxy(front->GetSubTexmap(ID_DI), '0', c.front);
    ExpectProxy(front->GetSubTexmap(ID_OP), 'a', c.front);
    ExpectProxy(back->GetSubTexmap(ID_DI), '0', c.back);
    ExpectProxy(back->GetSubTexmap(ID_OP), 'a', c.back);
    Restore();
    EXPECT_TRUE(Proxies().empty());
  }
}

TEST_F(TextureUpdateTest, SlowTurnsBlendNeighboursAndTheFirstLargeStepPutsTheMapBack) {
  values_ = {360, 1, 0};
  StdMat* s = ContentStd(ovl_);
  MultiMtl* multi = Multi({s});
  holder_->SetMtl(multi);
  Texmap* colour = s->GetSubTexmap(ID_DI);
  Texmap* alpha = s->GetSubTexmap(ID_OP);

  Walk(47.25f, 1, 1);
  for (auto [slot, map, channel] : {std::tuple{ID_DI, colour, '0'}, std::tuple{ID_OP, alpha, 'a'}}) {
    SCOPED_TRACE(slot);
    auto* blend = dynamic_cast<MultiTex*>(s->GetSubTexmap(slot));
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->ClassIdentity(), Class_ID(0x230, 0));
    EXPECT_FLOAT_EQ(blend->GetMixAmount(0), 0.25f);
    EXPECT_EQ(blend->GetSubTexmap(0), map);  // the replaced map itself
    ASSERT_NE(blend->GetSubTexmap(1), nullptr);
    EXPECT_NE(blend->GetSubTexmap(1), map);
    ExpectProxy(blend->GetSubTexmap(0), channel, 47);
    ExpectProxy(blend->GetSubTexmap(1), channel, 48);
  }
  EXPECT_EQ(Proxies().size(), 4u);

  // Still small: the blend stays, both images and the amount follow.
  Texmap* blend = s->GetSubTexmap(ID_DI);
  Walk(48.6f, 0, 1);
  EXPECT_EQ(s->GetSubTexmap(ID_DI), blend);
  EXPECT_NEAR(dynamic_cast<MultiTex*>(blend)->GetMixAmount(0), 0.6f, 1e-5f);
  ExpectProxy(blend->GetSubTexmap(0), '0', 48);
  ExpectProxy(blend->GetSubTexmap(1), '0', 49);
  EXPECT_EQ(Proxies().size(), 4u);

  // A large step: the replaced map is back in its slot at the rounded index.
  Walk(52.6f, 0, 0);
  EXPECT_EQ(s->GetSubTexmap(ID_DI), colour);
  EXPECT_EQ(s->GetSubTexmap(ID_OP), alpha);
  ExpectProxy(colour, '0', 53);
  ExpectProxy(alpha, 'a', 53);
  EXPECT_EQ(Proxies().size(), 2u);

  // The blend's second image wraps round the turn.
  Walk(359.5f, 0, 1);
  ExpectProxy(s->GetSubTexmap(ID_DI)->GetSubTexmap(0), '0', 359);
  ExpectProxy(s->GetSubTexmap(ID_DI)->GetSubTexmap(1), '0', 0);

  // The restore walk takes a blend still in place out as well.
  Restore();
  EXPECT_EQ(multi->NumSubMtls(), 1);
  EXPECT_EQ(s->GetSubTexmap(ID_DI), colour);
  EXPECT_EQ(s->GetSubTexmap(ID_OP), alpha);
  EXPECT_EQ(NameOf(colour), ovl_);
  EXPECT_EQ(NameOf(alpha), ovl_);
  EXPECT_TRUE(Proxies().empty());
}

TEST_F(TextureUpdateTest, NoBlendWithoutTheJitterFixOrOutsideARender) {
  struct Case {
    const char* label;
    int fixJitter;
    int mint;
  } cases[] = {{"Fix Jitter off", 0, 1}, {"restore mode", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    values_ = {360, c.fixJitter, 0};
    StdMat* s = ContentStd(ovl_);
    Texmap* colour = s->GetSubTexmap(ID_DI);
    holder_->SetMtl(Multi({s}));
    WalkMaterialTree(TextureWalk{values_, 47.25f, c.mint, 0, 1, ovl_.c_str()}, holder_->GetMtl());
    EXPECT_EQ(s->GetSubTexmap(ID_DI), colour);
    if (c.mint) ExpectProxy(colour, '0', 47);
    Restore();
  }
}

TEST_F(TextureUpdateTest, TheFirstUpdateOfARenderDeletesNothingAndLaterOnesReplaceTheirProxy) {
  StdMat* s = ContentStd(ovl_);
  holder_->SetMtl(Multi({s}));
  // A map that still names a proxy, as one saved in the middle of a render.
  ProxyPath left;
  std::snprintf(left, sizeof left, "%s", ovl_.c_str());
  MintProxy(left, 7, 1, 0, ovl_.c_str());
  const std::string leftover = left;
  auto* colour = dynamic_cast<BitmapTex*>(s->GetSubTexmap(ID_DI));
  colour->SetMapName(leftover.c_str());

  ForgetMintedProxies();  // a new render begins
  Walk(20.0f, 1);
  EXPECT_TRUE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(ovl_));
  const std::string first = colour->GetMapName();
  EXPECT_NE(first, leftover);
  EXPECT_EQ(ReadMapName(first).content, leftover);  // the map's name as it was

  Walk(21.0f, 0);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(leftover));  // only the proxy the map named is resolved
  fs::remove(leftover);
}

TEST_F(TextureUpdateTest, TheFirstUpdateOfARenderFindsContentMovedToAnotherFolder) {
  // A scene made before the content moved to another map folder: its maps
  // still name the old place, while the fallback is where the catalogue now
  // finds the file. Before, the first update wrote the old name into the
  // proxy and every frame of the render showed nothing.
  const std::string moved = Path("content") + "/gone/walker.ovl";
  const std::string other = Path("content") + "/other.ovl";
  ASSERT_TRUE(WriteBytes(other, ReadBytes(ovl_)));
  struct Case {
    const char* label;
    std::string name;  // what both maps name when the render begins
    int fixJitter;
    std::string shown;  // what the proxies name
  } cases[] = {{"a moved file takes the fallback", moved, 0, ovl_},
               {"also in a blend's two images", moved, 1, ovl_},
               {"another OVL file that is there keeps its name", other, 0, other}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    values_ = {360, c.fixJitter, 0};
    StdMat* s = ContentStd(c.name);
    holder_->SetMtl(Multi({s}));
    ForgetMintedProxies();  // a new render begins
    Walk(30.25f, 1, 1);
    for (int slot : {ID_DI, ID_OP}) {
      SCOPED_TRACE(slot);
      Texmap* m = s->GetSubTexmap(slot);
      const int channel = slot == ID_OP ? 'a' : '0';
      if (c.fixJitter) {
        ASSERT_TRUE(IsClass(m, Class_ID(0x230, 0)));
        for (int j = 0; j < 2; ++j) {
          const MapName n = ReadMapName(NameOf(m->GetSubTexmap(j)));
          EXPECT_TRUE(n.proxy);
          EXPECT_EQ(n.channel, channel);
          EXPECT_EQ(n.index, 30 + j);
          EXPECT_EQ(n.content, c.shown);
        }
      } else {
        const MapName n = ReadMapName(NameOf(m));
        EXPECT_TRUE(n.proxy);
        EXPECT_EQ(n.channel, channel);
        EXPECT_EQ(n.content, c.shown);
      }
    }
    // The next updates and the render end keep the file where it is now.
    Walk(40.0f, 0, 0);
    Restore();
    EXPECT_EQ(NameOf(s->GetSubTexmap(ID_DI)), c.shown);
    EXPECT_EQ(NameOf(s->GetSubTexmap(ID_OP)), c.shown);
    EXPECT_TRUE(Proxies().empty());
  }
}

TEST_F(TextureUpdateTest, AMixMapOfTheUsersOwnKeepsItsShapeAndAmountThroughARender) {
  // The user's own mix of two OVL maps in slot 1 beside the content's alpha
  // map in slot 6, rendered with the jitter fix on. Before, the walk took any
  // mix over two OVL maps for one of its blends: small steps overwrote the
  // user's amount and the first large step, or the render end, took the mix
  // out and left its first map in the slot.
  values_ = {360, 1, 0};
  StdMat* s = ContentStd(ovl_);
  MultiTex* own = NewDefaultMixTex();
  own->SetName("Own mix");
  BitmapTex* first = NewMap(ovl_);
  BitmapTex* second = NewMap(ovl_);
  own->SetSubTexmap(0, first);
  own->SetSubTexmap(1, second);
  own->SetMixAmount(0.7f, 0);
  s->SetSubTexmap(ID_DI, own);
  Texmap* alpha = s->GetSubTexmap(ID_OP);
  holder_->SetMtl(Multi({s}));

  auto expectOwnMixAsMade = [&] {
    ASSERT_EQ(s->GetSubTexmap(ID_DI), own);
    EXPECT_EQ(own->NumSubTexmaps(), 2);
    EXPECT_EQ(own->GetSubTexmap(0), first);
    EXPECT_EQ(own->GetSubTexmap(1), second);
    EXPECT_FLOAT_EQ(own->GetMixAmount(0), 0.7f);
    EXPECT_EQ(own->GetName(), "Own mix");
  };
  struct Step {
    float x;
    int keepCurrent, smallStep;
    bool blended;  // whether slot 6 holds the object's blend afterwards
  } steps[] = {{47.25f, 1, 1, true}, {47.6f, 0, 1, true}, {52.6f, 0, 0, false}, {53.1f, 0, 1, true}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.x);
    Walk(st.x, st.keepCurrent, st.smallStep);
    expectOwnMixAsMade();
    // The user's maps show the view's image, both the same one.
    ExpectProxy(first, '0', RoundIndex(st.x));
    ExpectProxy(second, '0', RoundIndex(st.x));
    // The object's own blend is still made and taken out in slot 6.
    Texmap* slot6 = s->GetSubTexmap(ID_OP);
    if (st.blended) {
      ASSERT_TRUE(IsClass(slot6, Class_ID(0x230, 0)));
      EXPECT_EQ(slot6->GetSubTexmap(0), alpha);
      EXPECT_NEAR(dynamic_cast<MultiTex*>(slot6)->GetMixAmount(0), st.x - std::trunc(st.x), 1e-5f);
      ExpectProxy(slot6->GetSubTexmap(0), 'a', static_cast<int>(st.x));
      ExpectProxy(slot6->GetSubTexmap(1), 'a', static_cast<int>(st.x) + 1);
    } else {
      EXPECT_EQ(slot6, alpha);
      ExpectProxy(alpha, 'a', RoundIndex(st.x));
    }
  }
  Restore();
  expectOwnMixAsMade();
  EXPECT_EQ(s->GetSubTexmap(ID_OP), alpha);
  EXPECT_EQ(NameOf(first), ovl_);
  EXPECT_EQ(NameOf(second), ovl_);
  EXPECT_EQ(NameOf(alpha), ovl_);
  EXPECT_TRUE(Proxies().empty());
}

// Refers to one target and records the messages it is sent.
class Listener : public ReferenceMaker {
 public:
  explicit Listener(ReferenceTarget* target) { ReplaceReference(0, target, FALSE); }
  ~Listener() override { DeleteAllRefsFromMe(); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? target_ : nullptr; }
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message) override {
    if (message == 0x50) {
      ++mapChanged;
      EXPECT_EQ(changeInt, Interval(TIME_NegInfinity, TIME_PosInfinity));
      EXPECT_EQ(partID, 0xFFFu);
      EXPECT_EQ(hTarget, target_);
    }
    return REF_SUCCEED;
  }
  int mapChanged = 0;

 protected:
  void SetReference(int i, RefTargetHandle target) override {
    if (i == 0) target_ = target;
  }

 private:
  RefTargetHandle target_ = nullptr;
};

TEST_F(TextureUpdateTest, ARepointedMapIsReloadedOnItsNextUseAndTellsItsDependents) {
  StdMat* s = ContentStd(ovl_);
  holder_->SetMtl(Multi({s}));
  auto* colour = dynamic_cast<BitmapTex*>(s->GetSubTexmap(ID_DI));
  Listener listener(colour);
  // A name that failed to load is not tried again until the map is reloaded.
  EXPECT_EQ(colour->GetBitmap(0), nullptr);
  EXPECT_EQ(colour->GetBitmap(0), nullptr);
  const int loads = colour->LoadCount();
  Walk(5.0f);
  EXPECT_EQ(listener.mapChanged, 1);
  // The next use tries the new name (no reader is loaded here, so it finds
  // no image).
  EXPECT_EQ(colour->GetBitmap(0), nullptr);
  EXPECT_EQ(colour->LoadCount(), loads + 1);
  Restore();
  EXPECT_EQ(listener.mapChanged, 2);
  EXPECT_EQ(colour->GetBitmap(0), nullptr);
  EXPECT_EQ(colour->LoadCount(), loads + 2);
}

class UpdateForViewTest : public TextureUpdateTest {
 protected:
  View CameraAt(const Point3& p, TimeValue t) {
    INode* camera = ip_->CreateObjectNode(NewDefaultCamera(), "Cam");
    camera->SetPositionKey(t, p);
    View view;
    EXPECT_TRUE(ViewFromCamera(camera, t, 640, 480, view));
    return view;
  }
};

TEST_F(UpdateForViewTest, WritesTheDiagnosticsWalksTheMaterialAndClearsThePendingFlag) {
  StdMat* s = ContentStd(ovl_);
  holder_->SetMtl(Multi({s}));
  const TimeValue t = 3 * GetTicksPerFrame();
  const View view = CameraAt({-500, 0, 0}, t);  // along -X: angle 180, index 269.25
  HostLogClear();
  int pending = 1;
  const float angle = UpdateForView(values_, holder_, t, view, pending, ovl_.c_str());
  EXPECT_NEAR(angle, 180.0f, 1e-3f);
  EXPECT_EQ(pending, 0);
  ExpectProxy(s->GetSubTexmap(ID_DI), '0', 269);
  ExpectProxy(s->GetSubTexmap(ID_OP), 'a', 269);
  const std::string log = HostLogText();
  EXPECT_NE(log.find("Updating... Figure   ...  Frame 3\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Updating... Figure   ...  Angle 269.2"), std::string::npos) << log;
  Restore();
}

TEST_F(UpdateForViewTest, ANodeWithoutMaterialKeepsThePendingFlag) {
  const View view = CameraAt({0, 500, 0}, 0);
  int pending = 1;
  const float angle = UpdateForView(values_, holder_, 0, view, pending, ovl_.c_str());
  EXPECT_NEAR(angle, 90.0f, 1e-3f);
  EXPECT_EQ(pending, 1);
  EXPECT_TRUE(Proxies().empty());
}

}  // namespace
