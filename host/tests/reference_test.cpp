// References and dependents: counting and freeing, enumeration,
// notification with filter and propagation, cloning with remapping, and
// application-data chunks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core_standins.h"

namespace {

class ReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { live0_ = LiveCount::Value(); }
  void TearDown() override { EXPECT_EQ(LiveCount::Value(), live0_) << "stand-ins left alive"; }
  // Counts relative to the start of the test, so the numbers expected below are just the objects
  // the test itself made.
  int Live() const { return LiveCount::Value() - live0_; }

 private:
  int live0_ = 0;
};

TEST_F(ReferenceTest, TargetIsFreedWhenItsLastReferenceGoes) {
  auto* a = new TestGroup(1);
  auto* b = new TestGroup(1);
  auto* mtl = new TestGroup(0);
  ASSERT_EQ(a->ReplaceReference(0, mtl), REF_SUCCEED);
  ASSERT_EQ(b->ReplaceReference(0, mtl), REF_SUCCEED);
  EXPECT_EQ(mtl->RefCount(), 2);
  EXPECT_EQ(Live(), 3);
  a->DeleteReference(0);
  EXPECT_EQ(Live(), 3) << "still referenced by b";
  EXPECT_EQ(a->GetReference(0), nullptr);
  b->ReplaceReference(0, nullptr);
  EXPECT_EQ(Live(), 2) << "the material is freed with its last reference";
  a->DeleteThis();
  b->DeleteThis();
}

TEST_F(ReferenceTest, ReplaceWithoutDeletionKeepsTheOldTarget) {
  auto* a = new TestGroup(1);
  auto* old = new TestGroup(0);
  a->ReplaceReference(0, old);
  // FALSE asks that the old target be left alive even though its count drops to 0. It then belongs
  // to the test, which must delete it by hand.
  a->ReplaceReference(0, nullptr, FALSE);
  EXPECT_EQ(Live(), 2);
  EXPECT_EQ(old->RefCount(), 0);
  old->DeleteThis();
  a->DeleteThis();
}

TEST_F(ReferenceTest, DeletingAMakerFreesTheTreeBelowIt) {
  // root -> {m1, m2}; m1 -> leaf; m2 -> leaf (shared)
  auto* root = new TestGroup(2);
  auto* m1 = new TestGroup(1);
  auto* m2 = new TestGroup(1);
  auto* leaf = new TestGroup(0);
  m1->ReplaceReference(0, leaf);
  m2->ReplaceReference(0, leaf);
  root->ReplaceReference(0, m1);
  root->ReplaceReference(1, m2);
  EXPECT_EQ(Live(), 4);
  // The leaf has two references, so it must outlive whichever of m1 and m2 goes first and be freed
  // once, with the second. Freeing it with the first would leave the other holding a dangling
  // pointer.
  root->DeleteThis();
  EXPECT_EQ(Live(), 0);
}

TEST_F(ReferenceTest, ANewTargetReachableOnlyThroughTheOldOneSurvives) {
  // Replacing a blend by its own sub-map: the sub-map must not go with it.
  auto* parent = new TestGroup(1);
  auto* blend = new TestGroup(1);
  auto* map = new TestGroup(0);
  blend->ReplaceReference(0, map);
  parent->ReplaceReference(0, blend);
  // The new target has to be referenced before the old one is let go. The map's count then runs 1,
  // 2, 1; in the opposite order it would reach 0 when the blend is freed, and the slot would
  // receive a dead object.
  parent->ReplaceReference(0, map);
  EXPECT_EQ(Live(), 2) << "the blend is freed, the map is not";
  EXPECT_EQ(parent->GetReference(0), map);
  EXPECT_EQ(map->RefCount(), 1);
  parent->DeleteThis();
}

TEST_F(ReferenceTest, DeletingATargetEmptiesTheSlotsThatReferToIt) {
  auto* a = new TestGroup(2);
  auto* t = new TestGroup(0);
  a->ReplaceReference(0, t);
  a->ReplaceReference(1, t);
  // Deletes the target while two slots still point at it. Both must be cleared, or the later
  // deletion of |a| would release an object that no longer exists.
  t->DeleteThis();
  EXPECT_EQ(a->GetReference(0), nullptr);
  EXPECT_EQ(a->GetReference(1), nullptr);
  ASSERT_FALSE(a->messages.empty());
  EXPECT_EQ(a->messages.back(), REFMSG_TARGET_DELETED);
  a->DeleteThis();
}

TEST_F(ReferenceTest, BadSlotsAndSelfReferencesAreRefused) {
  auto* a = new TestGroup(1);
  auto* t = new TestGroup(0);
  // With one slot the valid index is 0, so 1 and -1 test both sides of the range.
  EXPECT_EQ(a->ReplaceReference(1, t), REF_FAIL);
  EXPECT_EQ(a->ReplaceReference(-1, t), REF_FAIL);
  EXPECT_EQ(a->ReplaceReference(0, a), REF_FAIL);
  // A refused call must not have counted a reference on the way, or |t| would never be seen as
  // unused.
  EXPECT_EQ(t->RefCount(), 0);
  // A cycle through a longer path is refused too: a -> b -> c -> a.
  auto* b = new TestGroup(1);
  auto* c = new TestGroup(1);
  ASSERT_EQ(a->ReplaceReference(0, b), REF_SUCCEED);
  ASSERT_EQ(b->ReplaceReference(0, c), REF_SUCCEED);
  // Accepting this would close a ring in which each object is kept alive by another, so no count
  // could fall to 0 by itself, and a walk up the dependents could go round without end.
  EXPECT_EQ(c->ReplaceReference(0, a), REF_FAIL);
  EXPECT_EQ(c->GetReference(0), nullptr);
  t->DeleteThis();
  a->DeleteThis();  // frees b and c with it
}

// Finds the first dependent of super class 1, as an object looks for the
// node that shows it.
struct FindNode : DependentEnumProc {
  ReferenceMaker* node = nullptr;
  int visited = 0;
  int proc(ReferenceMaker* m) override {
    ++visited;
    if (m->SuperClassIdentity() == BASENODE_CLASS_ID) {
      node = m;
      // Halting is what makes EnumDependents return 1 to its caller; a walk that runs out of
      // dependents returns 0, as the lone box below shows.
      return DEP_ENUM_HALT;
    }
    return DEP_ENUM_CONTINUE;
  }
};

TEST_F(ReferenceTest, EnumDependentsFindsTheNodeOfAnObject) {
  auto* node = new TestNode();
  auto* box = new TestBox();
  node->ReplaceReference(0, box);
  FindNode find;
  EXPECT_EQ(box->EnumDependents(&find), 1);
  EXPECT_EQ(find.node, node);
  // From the parameter block the walk goes up through the object.
  FindNode fromBlock;
  EXPECT_EQ(box->pblock->EnumDependents(&fromBlock), 1);
  EXPECT_EQ(fromBlock.node, node);
  // Two visits: the box that owns the block, then the node that refers to the box.
  EXPECT_EQ(fromBlock.visited, 2);
  // An object no node shows has none.
  auto* lone = new TestBox();
  FindNode none;
  EXPECT_EQ(lone->EnumDependents(&none), 0);
  EXPECT_EQ(none.node, nullptr);
  lone->DeleteThis();
  node->DeleteThis();
}

TEST_F(ReferenceTest, EnumDependentsSkipVisitsEachMakerOnce) {
  // Two paths up from the leaf to the top: the top is visited once.
  auto* top = new TestGroup(2);
  auto* left = new TestGroup(1);
  auto* right = new TestGroup(1);
  auto* leaf = new TestGroup(0);
  left->ReplaceReference(0, leaf);
  right->ReplaceReference(0, leaf);
  top->ReplaceReference(0, left);
  top->ReplaceReference(1, right);
  struct Count : DependentEnumProc {
    std::vector<ReferenceMaker*> seen;
    ReferenceMaker* skip = nullptr;
    int proc(ReferenceMaker* m) override {
      seen.push_back(m);
      return m == skip ? DEP_ENUM_SKIP : DEP_ENUM_CONTINUE;
    }
  } all;
  leaf->EnumDependents(&all);
  // Left, right and top. A walk that did not remember its visits would report top a second time
  // and give 4.
  EXPECT_EQ(all.seen.size(), 3u);
  Count skipping;
  skipping.skip = left;
  // Skipping stops the climb above left without ending the walk, unlike a halt. Top would be
  // missing only if right were cut off too, so the count stays at 3.
  leaf->EnumDependents(&skipping);  // top is still reached through right
  EXPECT_EQ(skipping.seen.size(), 3u);
  top->DeleteThis();
}

TEST_F(ReferenceTest, NotifyDependentsAppliesTheFilterAndPropagates) {
  // leaf <- mtl (material) <- node (super class 1)
  //      <- tex (texture map)
  auto* leaf = new TestGroup(0);
  auto* mtl = new TestGroup(1, MATERIAL_CLASS_ID);
  auto* tex = new TestGroup(1, TEXMAP_CLASS_ID);
  auto* node = new TestGroup(1, BASENODE_CLASS_ID);
  mtl->ReplaceReference(0, leaf);
  tex->ReplaceReference(0, leaf);
  node->ReplaceReference(0, mtl);

  leaf->NotifyDependents(FOREVER, PART_ALL, 0x50, NOTIFY_ALL, TRUE);
  EXPECT_EQ(mtl->messages, std::vector<RefMessage>{0x50});
  EXPECT_EQ(tex->messages, std::vector<RefMessage>{0x50});
  EXPECT_EQ(node->messages, std::vector<RefMessage>{0x50}) << "propagated through the material";

  mtl->messages.clear();
  tex->messages.clear();
  node->messages.clear();
  // The filter is compared with the super class of the dependent: the texture map matches, the
  // material does not. The node stays silent as well, being neither a texture map nor above one.
  leaf->NotifyDependents(FOREVER, PART_ALL, 0x51, TEXMAP_CLASS_ID, TRUE);
  EXPECT_TRUE(mtl->messages.empty());
  EXPECT_EQ(tex->messages, std::vector<RefMessage>{0x51});
  EXPECT_TRUE(node->messages.empty());

  leaf->NotifyDependents(FOREVER, PART_ALL, 0x52, NOTIFY_ALL, FALSE);
  EXPECT_TRUE(node->messages.empty()) << "no propagation asked";
  // The material still receives the message; its answer decides whether the node above it hears of
  // it. The node's list has been empty since it was cleared, so a single stray message would show.
  mtl->answer = REF_STOP;
  leaf->NotifyDependents(FOREVER, PART_ALL, 0x53, NOTIFY_ALL, TRUE);
  EXPECT_TRUE(node->messages.empty()) << "REF_STOP ends the way up";

  // Frees the node and the material. The leaf survives this because the texture map still refers
  // to it, and goes with the next line.
  node->DeleteThis();
  tex->DeleteThis();
}

TEST_F(ReferenceTest, CloneOfATreeIsDeepAndKeepsSharing) {
  auto* root = new TestGroup(2);
  auto* shared = new TestGroup(0);
  shared->value = 7;
  shared->name = "map";
  auto* sub = new TestGroup(1);
  sub->ReplaceReference(0, shared);
  root->ReplaceReference(0, sub);
  root->ReplaceReference(1, shared);

  RemapDir* remap = NewRemapDir();
  // The directory remembers which copy belongs to which source, so when the shared group is met a
  // second time the existing copy is used again.
  auto* copy = static_cast<TestGroup*>(remap->CloneRef(root));
  // The directory is needed during cloning alone; the checks that follow run on the copy after it
  // has gone.
  remap->DeleteThis();
  ASSERT_NE(copy, nullptr);
  auto* copyShared = static_cast<TestGroup*>(copy->GetReference(1));
  auto* copySub = copy->GetReference(0);
  EXPECT_NE(copyShared, shared);
  EXPECT_NE(copySub, sub);
  EXPECT_EQ(copySub->GetReference(0), copyShared) << "shared once, copied once";
  EXPECT_EQ(copyShared->value, 7);
  copyShared->value = 9;
  EXPECT_EQ(shared->value, 7) << "independent of the source";
  // Three sources and three copies. A shared group copied once per reference would make it 7.
  EXPECT_EQ(Live(), 6);
  root->DeleteThis();
  EXPECT_EQ(Live(), 3) << "the copy does not depend on the source";
  EXPECT_EQ(copyShared->value, 9);
  copy->DeleteThis();

  // NoRemap records nothing: the shared leaf is copied twice.
  auto* r2 = new TestGroup(2);
  auto* l2 = new TestGroup(0);
  r2->ReplaceReference(0, l2);
  r2->ReplaceReference(1, l2);
  // Without a record each slot gets a copy of its own: one source leaf becomes two, and the clone
  // no longer shares.
  auto* c2 = r2->Clone(NoRemap());
  EXPECT_NE(c2->GetReference(0), c2->GetReference(1));
  c2->DeleteThis();
  r2->DeleteThis();
}

// Makes a heap copy with malloc, because the object that receives the chunk keeps the block and
// frees it. The arrays in the test live on the stack and could not be handed over directly.
void* Block(const void* bytes, std::size_t n) {
  void* p = std::malloc(n);
  std::memcpy(p, bytes, n);
  return p;
}

TEST_F(ReferenceTest, AppDataChunksAreKeyedByClassSuperClassAndSubId) {
  auto* a = new TestGroup(0);
  const Class_ID cid(0x579B5C23, 0x36944617);
  const unsigned char w0[4] = {1, 2, 3, 4}, w1[4] = {5, 6, 7, 8};
  a->AddAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0, 4, Block(w0, 4));
  a->AddAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 1, 4, Block(w1, 4));
  a->AddAppDataChunk(cid, MATERIAL_CLASS_ID, 0, 4, Block(w1, 4));
  AppDataChunk* c0 = a->GetAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0);
  ASSERT_NE(c0, nullptr);
  EXPECT_EQ(c0->length, 4u);
  EXPECT_EQ(std::memcmp(c0->data, w0, 4), 0);
  EXPECT_EQ(std::memcmp(a->GetAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 1)->data, w1, 4), 0);
  EXPECT_EQ(a->GetAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 2), nullptr);
  EXPECT_EQ(a->GetAppDataChunk(Class_ID(1, 2), GEOMOBJECT_CLASS_ID, 0), nullptr);
  // Adding the same identity again replaces, not duplicates.
  a->AddAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0, 4, Block(w1, 4));
  // Still three: sub-ids 0 and 1 under the object super class, and sub-id 0 under the material
  // one. The old block for the replaced key must be freed by the call, since the test keeps no
  // pointer to it.
  EXPECT_EQ(a->AppDataChunks().size(), 3u);
  EXPECT_EQ(std::memcmp(a->GetAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0)->data, w1, 4), 0);
  EXPECT_TRUE(a->RemoveAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0));
  // The second removal finds nothing and says so, which shows that the first took out the single
  // entry for this key.
  EXPECT_FALSE(a->RemoveAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0));
  EXPECT_EQ(a->GetAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 0), nullptr);
  a->AddAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 5, 4, nullptr);  // refused
  EXPECT_EQ(a->GetAppDataChunk(cid, GEOMOBJECT_CLASS_ID, 5), nullptr);
  a->DeleteThis();  // frees the remaining blocks (checked by the leak sanitizer)
}

}  // namespace
