// Parameter blocks: values by index and time, keys and interpolation,
// validity, conversions, descriptors, names and dimensions, cloning.
#include <gtest/gtest.h>

#include "core_standins.h"

namespace {

// The last row has id 7 at index 3, so a mix-up of id and index shows up in the tests.
ParamBlockDescID kDesc[] = {{TYPE_FLOAT, nullptr, TRUE, 0},
                            {TYPE_INT, nullptr, FALSE, 1},
                            {TYPE_INT, nullptr, TRUE, 2},
                            {TYPE_POINT3, nullptr, FALSE, 7}};

// Gives each test a block of its own and frees it with DeleteThis, also when an assertion leaves
// the test early.
struct Block {
  IParamBlock* pb = CreateParameterBlock(kDesc, 4, 2);
  ~Block() { pb->DeleteThis(); }
};

TEST(ParamBlockTest, DescriptorAndDefaults) {
  Block b;
  ASSERT_NE(b.pb, nullptr);
  EXPECT_EQ(b.pb->NumParams(), 4);
  EXPECT_EQ(b.pb->GetVersion(), 2u);
  EXPECT_EQ(b.pb->GetParameterType(3), TYPE_POINT3);
  EXPECT_EQ(b.pb->GetParamID(3), 7u);
  EXPECT_TRUE(b.pb->IsAnimatable(0));
  EXPECT_FALSE(b.pb->IsAnimatable(1));
  // Both start at -1, so the zeros expected below must really have been written by GetValue.
  float f = -1;
  int n = -1;
  Interval iv = FOREVER;
  EXPECT_TRUE(b.pb->GetValue(0, 100, f, iv));
  EXPECT_TRUE(b.pb->GetValue(1, 100, n, iv));
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(iv, FOREVER);
  EXPECT_TRUE(b.pb->GetValue(0, 100, f, FOREVER));  // validity not wanted

  // Two parameters share id 0, and CopyValuesById needs ids to tell parameters apart, so creation
  // is refused.
  ParamBlockDescID dup[] = {{TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_INT, nullptr, FALSE, 0}};
  EXPECT_EQ(CreateParameterBlock(dup, 2, 1), nullptr);
  EXPECT_EQ(CreateParameterBlock(kDesc, 0, 1), nullptr);
  EXPECT_EQ(CreateParameterBlock(nullptr, 1, 1), nullptr);
}

// At time 250, a quarter of the way between the keys, 10 to 20 gives 12.5 and 0 to 100 gives 25.
// Up to the first key and from the last one on the value is constant, so validity runs to
// infinity; in between it covers that instant alone.
TEST(ParamBlockTest, AnimatableParametersInterpolateBetweenKeys) {
  Block b;
  b.pb->SetValue(0, 0, 10.0f);
  b.pb->SetValue(0, 1000, 20.0f);
  b.pb->SetValue(2, 0, 0);
  b.pb->SetValue(2, 1000, 100);
  struct Case {
    TimeValue t;
    float f;
    int n;
    Interval valid;
  } cases[] = {
      {-500, 10.0f, 0, Interval(TIME_NegInfinity, 0)},
      {0, 10.0f, 0, Interval(TIME_NegInfinity, 0)},
      {250, 12.5f, 25, Interval(250, 250)},
      {333, 13.33f, 33, Interval(333, 333)},
      {1000, 20.0f, 100, Interval(1000, TIME_PosInfinity)},
      {5000, 20.0f, 100, Interval(1000, TIME_PosInfinity)},
  };
  for (const Case& c : cases) {
    float f = 0;
    int n = 0;
    Interval iv = FOREVER;
    // Both reads narrow the same interval. The expected one holds for the pair because both
    // parameters have their keys at 0 and 1000.
    b.pb->GetValue(0, c.t, f, iv);
    b.pb->GetValue(2, c.t, n, iv);
    EXPECT_NEAR(f, c.f, 1e-3f) << c.t;
    EXPECT_EQ(n, c.n) << c.t;
    EXPECT_EQ(iv, c.valid) << c.t;
  }
  EXPECT_EQ(b.pb->NumKeys(0), 2);
  EXPECT_TRUE(b.pb->KeyFrameAtTime(0, 1000));
  EXPECT_FALSE(b.pb->KeyFrameAtTime(0, 500));
  // Setting at an existing key replaces it.
  b.pb->SetValue(0, 1000, 30.0f);
  EXPECT_EQ(b.pb->NumKeys(0), 2);
  // The keys are now 10 at 0 and 30 at 1000, so the value at 500 is 20. It stays as a constant,
  // valid for all time.
  b.pb->RemoveKeys(0, 500);
  float f = 0;
  Interval iv = FOREVER;
  b.pb->GetValue(0, 2000, f, iv);
  EXPECT_FLOAT_EQ(f, 20.0f) << "the value at the time given stays";
  EXPECT_EQ(iv, FOREVER);
}

TEST(ParamBlockTest, OtherParametersHoldOneValue) {
  Block b;
  // Parameter 1 isn't animatable, so the time is ignored and the second call replaces the first: 8
  // is read even at time 0.
  b.pb->SetValue(1, 0, 3);
  b.pb->SetValue(1, 1000, 8);
  int n = 0;
  Interval iv = FOREVER;
  b.pb->GetValue(1, 0, n, iv);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(iv, FOREVER);
  EXPECT_EQ(b.pb->NumKeys(1), 0);
  b.pb->SetValue(3, 0, Point3(1, 2, 3));
  Point3 p;
  EXPECT_TRUE(b.pb->GetValue(3, 50, p, iv));
  EXPECT_EQ(p, Point3(1, 2, 3));
}

TEST(ParamBlockTest, ConversionsAndBadIndices) {
  Block b;
  EXPECT_TRUE(b.pb->SetValue(1, 0, 2.6f));  // float into an integer parameter rounds
  int n = 0;
  float f = 0;
  Interval iv = FOREVER;
  b.pb->GetValue(1, 0, n, iv);
  EXPECT_EQ(n, 3);
  b.pb->GetValue(1, 0, f, iv);
  EXPECT_EQ(f, 3.0f);
  b.pb->SetValue(0, 0, 7.4);  // a double is a float value
  b.pb->GetValue(0, 0, n, iv);
  EXPECT_EQ(n, 7);
  b.pb->GetValue(0, 0, f, iv);
  EXPECT_FLOAT_EQ(f, 7.4f);
  // Out of range or of the wrong kind: FALSE and nothing written.
  n = 99;
  // With four parameters, index 4 is the first one out of range.
  EXPECT_FALSE(b.pb->GetValue(4, 0, n, iv));
  EXPECT_FALSE(b.pb->GetValue(-1, 0, n, iv));
  EXPECT_EQ(n, 99);
  EXPECT_FALSE(b.pb->SetValue(4, 0, 1));
  // Numbers convert among themselves, but not to or from a Point3.
  EXPECT_FALSE(b.pb->SetValue(3, 0, 1.0f));
  Point3 p(5, 5, 5);
  EXPECT_FALSE(b.pb->GetValue(0, 0, p, iv));
  EXPECT_EQ(p, Point3(5, 5, 5));
}

TEST(ParamBlockTest, ChangesInvalidateTheOwnersMeshAndNamesComeFromIt) {
  // The box owns its block, and DeleteThis at the end frees the box. Setting a value reaches the
  // box as a change notice that empties ivalid, and the next bounding box request then rebuilds
  // the mesh.
  auto* box = new TestBox();
  box->pblock->SetValue(0, 0, 2.0f);
  Box3 bb;
  box->GetLocalBoundBox(0, bb);
  EXPECT_EQ(box->builds, 1);
  box->GetLocalBoundBox(100, bb);
  EXPECT_EQ(box->builds, 1) << "valid over all time: no rebuild";
  box->pblock->SetValue(0, 0, 4.0f);
  EXPECT_TRUE(box->ivalid.Empty());
  box->GetLocalBoundBox(0, bb);
  EXPECT_EQ(box->builds, 2);
  EXPECT_EQ(bb.pmax, Point3(4, 4, 0));
  EXPECT_EQ(box->pblock->GetParamName(0), "Size");
  EXPECT_EQ(box->pblock->GetParamName(5), "");
  EXPECT_EQ(box->pblock->GetParamDimension(0), stdWorldDim);
  EXPECT_EQ(box->pblock->GetParamDimension(1), defaultDim);
  EXPECT_EQ(stdWorldDim->DimensionType(), DIM_WORLD);
  box->DeleteThis();
}

TEST(ParamBlockTest, CloneIsIndependentAndCopyByIdMatchesIds) {
  Block b;
  b.pb->SetValue(0, 0, 1.0f);
  b.pb->SetValue(0, 100, 2.0f);
  b.pb->SetValue(3, 0, Point3(4, 5, 6));
  auto* copy = static_cast<IParamBlock*>(b.pb->Clone(NoRemap()));
  ASSERT_NE(copy, nullptr);
  // Replaces the clone's key at 100. The original must still read 2 there, and the clone must
  // still have two keys.
  copy->SetValue(0, 100, 9.0f);
  float f = 0;
  Interval iv = FOREVER;
  b.pb->GetValue(0, 100, f, iv);
  EXPECT_EQ(f, 2.0f);
  EXPECT_EQ(copy->NumKeys(0), 2);
  copy->DeleteThis();

  // Ids 0 and 7 are shared; id 9 is new and keeps its default.
  ParamBlockDescID other[] = {{TYPE_POINT3, nullptr, FALSE, 7}, {TYPE_INT, nullptr, FALSE, 9}, {TYPE_FLOAT, nullptr, TRUE, 0}};
  // Same ids in another order and with another version, so copying by position would put values in
  // the wrong places.
  IParamBlock* dst = CreateParameterBlock(other, 3, 5);
  dst->CopyValuesById(b.pb);
  Point3 p;
  int n = -1;
  dst->GetValue(0, 0, p, iv);
  dst->GetValue(1, 0, n, iv);
  // Time 50 lies midway between the keys 1.0 at 0 and 2.0 at 100, so 1.5 proves that the keys were
  // copied, not just one value.
  dst->GetValue(2, 50, f, iv);
  EXPECT_EQ(p, Point3(4, 5, 6));
  EXPECT_EQ(n, 0);
  EXPECT_FLOAT_EQ(f, 1.5f);
  dst->DeleteThis();
}

}  // namespace
