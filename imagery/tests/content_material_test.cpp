// The content material as the creation of a figure leaves it, and the wrap
// of a material the user assigned, on the host's own materials and maps.
#include "content_material.h"

#include <gtest/gtest.h>

#include <string>

#include "inode.h"
#include "interface.h"
#include "primitives.h"
#include "stdmat.h"

namespace {

// Checks that building a content material gives a node a one-slot multi-material, and that
// wrapping brings a plain material into the same shape. SetUp clears the scene and makes the one
// box node both tests work on through node_; TearDown clears the scene again, so no node carries
// over. Each test calls a builder on that node and reads the outcome back with GetMtl, as the
// return value only tells whether the call did its work.
class ContentMaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ip_->ResetScene();
    node_ = ip_->CreateObjectNode(new BoxObject(), "Walker01");
  }
  void TearDown() override { ip_->ResetScene(); }

  Interface* ip_ = GetCOREInterface();
  INode* node_ = nullptr;
};

TEST_F(ContentMaterialTest, OneSlotMultiMaterialOverAStandardMaterialNamedAfterTheNode) {
  // Self-illumination is the brightness divided by 100, so 55 gives 0.55.
  struct Case {
    int brightness;
    float selfIllum;
  } cases[] = {{55, 0.55f}, {0, 0.0f}, {100, 1.0f}};
  // The three builds share one node, so each later one must replace the material before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.brightness);
    ASSERT_TRUE(BuildContentMaterial(node_, "/maps/people/walker.ovl", c.brightness));
    Mtl* m = node_->GetMtl();
    ASSERT_TRUE(IsClass(m, Class_ID(0x200, 0)));
    ASSERT_EQ(m->NumSubMtls(), 1);
    auto* s = dynamic_cast<StdMat*>(m->GetSubMtl(0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetName(), "Walker01");
    EXPECT_EQ(s->GetTwoSided(), TRUE);
    EXPECT_EQ(s->GetFaceted(), FALSE);
    EXPECT_EQ(s->GetShininess(0), 0.0f);
    EXPECT_EQ(s->GetShinStr(0), 0.0f);
    EXPECT_FLOAT_EQ(s->GetSelfIllum(0), c.selfIllum);
    for (int slot = 0; slot < STD_NUM_TEXMAPS; ++slot) {
      SCOPED_TRACE(slot);
      Texmap* map = s->GetSubTexmap(slot);
      // The continue matters: the checks below dereference map, which is null in these slots.
      if (slot != ID_DI && slot != ID_OP) {
        EXPECT_EQ(map, nullptr);
        continue;
      }
      ASSERT_TRUE(IsClass(map, Class_ID(0x240, 0)));
      EXPECT_STREQ(dynamic_cast<BitmapTex*>(map)->GetMapName(), "/maps/people/walker.ovl");
    }
    // Both maps name the same file but must be separate objects, so that renaming one leaves the
    // other alone.
    EXPECT_NE(s->GetSubTexmap(ID_DI), s->GetSubTexmap(ID_OP));
    EXPECT_EQ(node_->RcvShadows(), FALSE);
    EXPECT_EQ(node_->MotBlur(), FALSE);
    EXPECT_EQ(node_->CastShadows(), TRUE) << "the figure casts its subject's shadow";
  }
  EXPECT_FALSE(BuildContentMaterial(nullptr, "/maps/people/walker.ovl", 55));
  EXPECT_FALSE(BuildContentMaterial(node_, nullptr, 55));
}

TEST_F(ContentMaterialTest, APlainMaterialIsWrappedAndAMultiMaterialOfAnySizeIsLeft) {
  EXPECT_FALSE(WrapInMultiMaterial(node_));  // no material
  EXPECT_EQ(node_->GetMtl(), nullptr);
  EXPECT_FALSE(WrapInMultiMaterial(nullptr));

  StdMat* plain = NewDefaultStdMat();
  plain->SetName("User's own");
  node_->SetMtl(plain);
  ASSERT_TRUE(WrapInMultiMaterial(node_));
  Mtl* wrap = node_->GetMtl();
  ASSERT_TRUE(IsClass(wrap, Class_ID(0x200, 0)));
  ASSERT_EQ(wrap->NumSubMtls(), 1);
  EXPECT_EQ(wrap->GetSubMtl(0), plain);  // the same material, alive
  EXPECT_EQ(plain->GetName(), "User's own");

  // The class decides, not the slot count: a multi-material with 0 slots is neither wrapped nor
  // given a slot.
  for (int count : {0, 1, 3}) {
    SCOPED_TRACE(count);
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(count);
    node_->SetMtl(multi);
    EXPECT_FALSE(WrapInMultiMaterial(node_));
    EXPECT_EQ(node_->GetMtl(), multi);
    EXPECT_EQ(multi->NumSubMtls(), count);
  }
}

}  // namespace
