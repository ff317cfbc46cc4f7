// Materials and maps: the shapes the figure object builds (a one-slot
// multi-material over a standard material with bitmap maps in slots 1 and
// 6), freeing by reference count, deep and independent clones, the bitmap
// map's kept image and what drops it, the mix amount, and saving and loading
// a material tree.
#include "stdmat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bitmap.h"
#include "inode.h"
#include "png_codec.h"
#include "scene_io.h"
#include "ovltest/files.h"

namespace {

namespace fs = std::filesystem;

// A map that counts the instances alive, to see when the host frees them.
class CountedMap : public Texmap {
 public:
  static int alive;
  CountedMap() { ++alive; }
  ~CountedMap() override { --alive; }
  Class_ID ClassIdentity() override { return Class_ID(0x7E57, 1); }
  ReferenceTarget* Clone(RemapDir& remap) override {
    auto* c = new CountedMap();
    BaseClone(this, c, remap);
    return c;
  }
};
int CountedMap::alive = 0;

// The material the figure object builds for a node.
MultiMtl* ContentMaterial(const char* name, const char* path, Texmap** colour = nullptr, Texmap** alpha = nullptr) {
  StdMat* s = NewDefaultStdMat();
  s->SetTwoSided(TRUE);
  s->SetName(name);
  s->SetFaceted(FALSE);
  BitmapTex* b1 = NewDefaultBitmapTex();
  b1->SetMapName(path);
  s->SetSubTexmap(ID_DI, b1);
  BitmapTex* b2 = NewDefaultBitmapTex();
  b2->SetMapName(path);
  s->SetSubTexmap(ID_OP, b2);
  s->SetShininess(0.0f, 0);
  s->SetShinStr(0.0f, 0);
  s->SetSelfIllum(static_cast<float>(55 * 0.01), 0);
  MultiMtl* m = NewDefaultMultiMtl();
  m->SetNumSubMtls(1);
  m->SetSubMtl(0, s);
  if (colour != nullptr) *colour = b1;
  if (alpha != nullptr) *alpha = b2;
  return m;
}

TEST(MaterialsTest, ClassesAndDefaults) {
  MultiMtl* m = ContentMaterial("figure01", "/maps/a.ovl");
  EXPECT_EQ(m->ClassIdentity(), Class_ID(0x200, 0));
  EXPECT_EQ(m->SuperClassIdentity(), MATERIAL_CLASS_ID);
  ASSERT_EQ(m->NumSubMtls(), 1);
  auto* s = dynamic_cast<StdMat*>(m->GetSubMtl(0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->SuperClassIdentity(), MATERIAL_CLASS_ID);
  EXPECT_EQ(s->GetName(), "figure01");
  EXPECT_TRUE(s->GetTwoSided());
  EXPECT_FALSE(s->GetFaceted());
  EXPECT_FLOAT_EQ(s->GetSelfIllum(0), 0.55f);
  EXPECT_FLOAT_EQ(s->GetShininess(0), 0.0f);
  EXPECT_FLOAT_EQ(s->GetShinStr(0), 0.0f);
  EXPECT_FLOAT_EQ(s->GetOpacity(0), 1.0f);
  EXPECT_EQ(s->NumSubTexmaps(), 12);
  for (int slot : {ID_DI, ID_OP}) {
    Texmap* t = s->GetSubTexmap(slot);
    ASSERT_NE(t, nullptr) << slot;
    EXPECT_EQ(t->ClassIdentity(), Class_ID(0x240, 0));
    EXPECT_EQ(t->SuperClassIdentity(), TEXMAP_CLASS_ID);
    EXPECT_STREQ(static_cast<BitmapTex*>(t)->GetMapName(), "/maps/a.ovl");
  }
  EXPECT_EQ(s->GetSubTexmap(ID_AM), nullptr);
  // Out-of-range slots are ignored, not written past.
  BitmapTex* stray = NewDefaultBitmapTex();
  s->SetSubTexmap(12, stray);
  EXPECT_EQ(s->GetSubTexmap(12), nullptr);
  EXPECT_EQ(stray->RefCount(), 0);
  stray->DeleteThis();
  EXPECT_EQ(m->GetSubMtl(1), nullptr);
  EXPECT_EQ(m->GetSubMtl(-1), nullptr);

  // A material never ends up inside itself.
  MultiMtl* outer = NewDefaultMultiMtl();
  outer->SetNumSubMtls(1);
  outer->SetSubMtl(0, m);
  m->SetNumSubMtls(2);
  m->SetSubMtl(1, outer);
  m->SetSubMtl(1, m);
  EXPECT_EQ(m->GetSubMtl(1), nullptr);
  MultiTex* a = NewDefaultMixTex();
  MultiTex* b = NewDefaultMixTex();
  a->SetSubTexmap(0, b);
  b->SetSubTexmap(0, a);
  EXPECT_EQ(b->GetSubTexmap(0), nullptr);
  a->DeleteThis();
  outer->SetSubMtl(0, nullptr);  // m is freed with its last slot
  outer->DeleteThis();

  MultiTex* mix = NewDefaultMixTex();
  EXPECT_EQ(mix->ClassIdentity(), Class_ID(0x230, 0));
  EXPECT_EQ(mix->NumSubTexmaps(), 2);
  // The mix amount is value 2 of the map's parameter block.
  mix->GetParamBlock()->SetValue(MultiTex::kParamMix, 0, 0.25f);
  EXPECT_FLOAT_EQ(mix->GetMixAmount(0), 0.25f);
  mix->DeleteThis();
}

TEST(MaterialsTest, UnreferencedMaterialsAreFreed) {
  CountedMap::alive = 0;
  INode* node = CreateNode(nullptr, "n");
  {
    StdMat* s = NewDefaultStdMat();
    s->SetSubTexmap(ID_DI, new CountedMap());
    s->SetSubTexmap(ID_OP, new CountedMap());
    MultiMtl* m = NewDefaultMultiMtl();
    m->SetNumSubMtls(1);
    m->SetSubMtl(0, s);
    node->SetMtl(m);
  }
  EXPECT_EQ(CountedMap::alive, 2);
  // Replacing a map frees the one that left the slot.
  auto* s = static_cast<StdMat*>(node->GetMtl()->GetSubMtl(0));
  s->SetSubTexmap(ID_OP, new CountedMap());
  EXPECT_EQ(CountedMap::alive, 2);

  // A sub-material that loses its slot goes, unless something else holds it.
  MultiMtl* other = NewDefaultMultiMtl();
  other->SetNumSubMtls(1);
  other->SetSubMtl(0, s);
  auto* m = static_cast<MultiMtl*>(node->GetMtl());
  m->SetNumSubMtls(0);
  EXPECT_EQ(CountedMap::alive, 2);
  other->SetNumSubMtls(0);
  EXPECT_EQ(CountedMap::alive, 0);
  other->DeleteThis();

  // A map swapped for a blend that contains it survives the swap, and the
  // blend goes when the map is put back.
  StdMat* s2 = NewDefaultStdMat();
  node->SetMtl(s2);
  auto* map = new CountedMap();
  s2->SetSubTexmap(ID_DI, map);
  MultiTex* blend = NewDefaultMixTex();
  blend->SetSubTexmap(0, map);
  blend->SetSubTexmap(1, static_cast<Texmap*>(map->Clone(NoRemap())));
  s2->SetSubTexmap(ID_DI, blend);
  EXPECT_EQ(CountedMap::alive, 2);
  s2->SetSubTexmap(ID_DI, blend->GetSubTexmap(0));
  EXPECT_EQ(CountedMap::alive, 1);
  EXPECT_EQ(s2->GetSubTexmap(ID_DI), map);

  node->DeleteThis();  // takes the material and its map with it
  EXPECT_EQ(CountedMap::alive, 0);
}

TEST(MaterialsTest, CloneIsDeepAndIndependent) {
  Texmap* colour = nullptr;
  MultiMtl* source = ContentMaterial("figure01", "/maps/a.ovl", &colour);
  auto* s = static_cast<StdMat*>(source->GetSubMtl(0));
  // One map in two slots: a remapping clone keeps it shared.
  s->SetSubTexmap(ID_SI, colour);
  MultiTex* mix = NewDefaultMixTex();
  mix->SetMixAmount(0.75f, 0);
  s->SetSubTexmap(ID_BU, mix);

  RemapDir* remap = NewRemapDir();
  auto* copy = static_cast<MultiMtl*>(remap->CloneRef(source));
  remap->DeleteThis();
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, source);
  auto* cs = static_cast<StdMat*>(copy->GetSubMtl(0));
  ASSERT_NE(cs, s);
  EXPECT_EQ(cs->GetName(), "figure01");
  EXPECT_TRUE(cs->GetTwoSided());
  EXPECT_FLOAT_EQ(cs->GetSelfIllum(0), 0.55f);
  EXPECT_NE(cs->GetParamBlock(), s->GetParamBlock());
  Texmap* cc = cs->GetSubTexmap(ID_DI);
  ASSERT_NE(cc, nullptr);
  EXPECT_NE(cc, colour);
  EXPECT_EQ(cs->GetSubTexmap(ID_SI), cc);
  EXPECT_NE(cs->GetSubTexmap(ID_OP), s->GetSubTexmap(ID_OP));
  auto* cmix = static_cast<MultiTex*>(cs->GetSubTexmap(ID_BU));
  ASSERT_NE(cmix, mix);
  EXPECT_FLOAT_EQ(cmix->GetMixAmount(0), 0.75f);

  // Changing the copy leaves the source alone.
  cs->SetTwoSided(FALSE);
  cs->SetName("copy");
  static_cast<BitmapTex*>(cc)->SetMapName("/maps/b.ovl");
  cmix->SetMixAmount(0.1f, 0);
  copy->SetNumSubMtls(2);
  EXPECT_TRUE(s->GetTwoSided());
  EXPECT_EQ(s->GetName(), "figure01");
  EXPECT_STREQ(static_cast<BitmapTex*>(colour)->GetMapName(), "/maps/a.ovl");
  EXPECT_FLOAT_EQ(mix->GetMixAmount(0), 0.75f);
  EXPECT_EQ(source->NumSubMtls(), 1);

  // Without remapping every reach of the shared map is a copy of its own.
  auto* plain = static_cast<StdMat*>(s->Clone(NoRemap()));
  EXPECT_NE(plain->GetSubTexmap(ID_DI), plain->GetSubTexmap(ID_SI));
  plain->DeleteThis();
  copy->DeleteThis();
  source->DeleteThis();
}

class BitmapTexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    red_ = Write("red.png", 255, 0, 0);
    blue_ = Write("blue.png", 0, 0, 255);
  }
  std::string Write(const char* name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::string path = (dir_ / name).string();
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 4 * 3; ++i) px.insert(px.end(), {r, g, b});
    std::string error;
    EXPECT_TRUE(WritePngFile(path.c_str(), px.data(), 4, 3, 3, &error)) << error;
    return path;
  }
  ovltest::TempDir tmp_{"ovl_bitmaptex_"};
  const fs::path& dir_ = tmp_.path();
  std::string red_, blue_;
};

TEST_F(BitmapTexTest, FlushAndReloadMakeTheNextLoadUseTheNewName) {
  BitmapTex* map = NewDefaultBitmapTex();
  map->SetMapName(red_.c_str());
  EXPECT_FLOAT_EQ(map->EvalUV(0, 0.5f, 0.5f).r, 1.0f);
  EXPECT_EQ(map->LoadCount(), 1);
  EXPECT_EQ(map->LoadedName(), red_);

  // A new name alone keeps the image already loaded ...
  map->SetMapName(blue_.c_str());
  EXPECT_FLOAT_EQ(map->EvalUV(0, 0.5f, 0.5f).r, 1.0f);
  // ... the flush request drops it, and the next use loads the new name.
  EXPECT_EQ(map->SetProperty(PROPID_FLUSH_BITMAP, nullptr), 1);
  EXPECT_EQ(map->LoadCount(), 1);
  AColor c = map->EvalUV(0, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(c.r, 0.0f);
  EXPECT_FLOAT_EQ(c.b, 1.0f);
  EXPECT_EQ(map->LoadCount(), 2);

  // Updating a material loads the maps that have no image.
  MultiMtl* m = ContentMaterial("m", blue_.c_str());
  auto* inner = static_cast<BitmapTex*>(m->GetSubMtl(0)->GetSubTexmap(ID_OP));
  Interval valid = FOREVER;
  m->Update(0, valid);
  EXPECT_EQ(inner->LoadedName(), blue_);
  m->DeleteThis();

  // The reload drops the image; the next use reads the name given last.
  map->SetMapName(red_.c_str());
  map->LoadMapFiles(0);
  EXPECT_EQ(map->LoadCount(), 2);
  EXPECT_EQ(map->LoadedName(), "");
  map->SetMapName(dir_.c_str());
  map->LoadMapFiles(0);
  map->SetMapName(red_.c_str());
  map->LoadMapFiles(0);
  EXPECT_FLOAT_EQ(map->EvalUV(0, 0.5f, 0.5f).r, 1.0f);
  EXPECT_EQ(map->LoadCount(), 3);
  EXPECT_EQ(map->LoadedName(), red_);
  EXPECT_EQ(map->SetProperty(0x51, nullptr), 0);

  // A name that cannot be loaded is not tried again on every use.
  map->SetMapName((dir_ / "missing.png").c_str());
  map->SetProperty(PROPID_FLUSH_BITMAP, nullptr);
  EXPECT_EQ(map->GetBitmap(0), nullptr);
  EXPECT_EQ(map->GetBitmap(0), nullptr);
  EXPECT_EQ(map->EvalUV(0, 0.5f, 0.5f), AColor());
  EXPECT_EQ(map->LoadCount(), 4);
  map->DeleteThis();
}

TEST_F(BitmapTexTest, MixMapMixesItsTwoMaps) {
  MultiTex* mix = NewDefaultMixTex();
  BitmapTex* a = NewDefaultBitmapTex();
  a->SetMapName(red_.c_str());
  BitmapTex* b = NewDefaultBitmapTex();
  b->SetMapName(blue_.c_str());
  mix->SetSubTexmap(0, a);
  mix->SetSubTexmap(1, b);
  mix->SetMixAmount(0.25f, 0);
  const AColor c = mix->EvalUV(0, 0.1f, 0.9f);
  EXPECT_NEAR(c.r, 0.75f, 1e-6);
  EXPECT_NEAR(c.b, 0.25f, 1e-6);
  mix->SetNumSubTexmaps(1);  // frees map 1; colour 2 (white) stands in
  EXPECT_NEAR(mix->EvalUV(0, 0.1f, 0.9f).g, 0.25f, 1e-6);
  mix->DeleteThis();
}

TEST(MaterialSceneFileTest, MaterialTreeRoundTrips) {
  INode* node = CreateNode(nullptr, "figure01");
  MultiMtl* m = ContentMaterial("figure01", "/maps/a.ovl");
  auto* s = static_cast<StdMat*>(m->GetSubMtl(0));
  s->SetFaceted(TRUE);
  s->SetShinStr(0.3f, 0);
  s->SetShininess(0.4f, 0);
  s->SetTexmapAmt(ID_DI, 0.5f, 0);
  s->EnableMap(ID_OP, FALSE);
  MultiTex* mix = NewDefaultMixTex();
  mix->SetMixAmount(0.625f, 0);
  s->SetSubTexmap(ID_SI, mix);
  m->SetNumSubMtls(3);  // two empty slots after the first
  node->SetMtl(m);

  const ovltest::TempDir dir("ovl_mtl_scene_");
  const std::string path = dir / "scene.json";
  std::string error;
  ASSERT_TRUE(SaveScene(path, node, error)) << error;
  node->DeleteThis();

  ReferenceTarget* loaded = LoadScene(path, nullptr, error);
  ASSERT_NE(loaded, nullptr) << error;
  auto* ln = dynamic_cast<INode*>(loaded);
  ASSERT_NE(ln, nullptr);
  auto* lm = dynamic_cast<MultiMtl*>(ln->GetMtl());
  ASSERT_NE(lm, nullptr);
  EXPECT_EQ(lm->NumSubMtls(), 3);
  EXPECT_EQ(lm->GetSubMtl(2), nullptr);
  auto* ls = dynamic_cast<StdMat*>(lm->GetSubMtl(0));
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(ls->GetName(), "figure01");
  EXPECT_TRUE(ls->GetTwoSided());
  EXPECT_TRUE(ls->GetFaceted());
  EXPECT_FLOAT_EQ(ls->GetShinStr(0), 0.3f);
  EXPECT_FLOAT_EQ(ls->GetShininess(0), 0.4f);
  EXPECT_FLOAT_EQ(ls->GetSelfIllum(0), 0.55f);
  EXPECT_FLOAT_EQ(ls->GetTexmapAmt(ID_DI, 0), 0.5f);
  EXPECT_FALSE(ls->MapEnabled(ID_OP));
  EXPECT_TRUE(ls->MapEnabled(ID_DI));
  auto* lb = dynamic_cast<BitmapTex*>(ls->GetSubTexmap(ID_OP));
  ASSERT_NE(lb, nullptr);
  EXPECT_STREQ(lb->GetMapName(), "/maps/a.ovl");
  auto* lmix = dynamic_cast<MultiTex*>(ls->GetSubTexmap(ID_SI));
  ASSERT_NE(lmix, nullptr);
  EXPECT_EQ(lmix->NumSubTexmaps(), 2);
  EXPECT_FLOAT_EQ(lmix->GetMixAmount(0), 0.625f);
  loaded->DeleteThis();
}

}  // namespace
