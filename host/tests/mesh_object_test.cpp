// Meshes (sizing with and without keep, faces, texture faces, bounding box,
// ray hits) and the base behaviour of simple objects.
#include <gtest/gtest.h>

#include "core_standins.h"

namespace {

TEST(MeshTest, SizingKeepsOrResetsTheArrays) {
  Mesh m;
  m.setNumVerts(4, FALSE, TRUE);
  for (int i = 0; i < 4; ++i) m.setVert(i, static_cast<float>(i), 1.0f, 2.0f);
  // Growing from 4 to 6 with keep must carry over vertices 0 to 3 and zero only 4 and 5, so one
  // old index and one new one are checked.
  m.setNumVerts(6, TRUE);
  EXPECT_EQ(m.getNumVerts(), 6);
  EXPECT_EQ(m.verts[3], Point3(3, 1, 2)) << "kept";
  EXPECT_EQ(m.verts[5], Point3()) << "new vertices are zero";
  // Index 3 exists both before and after this call, so finding it zero shows that the missing keep
  // clears vertices which would still fit.
  m.setNumVerts(4, FALSE);
  EXPECT_EQ(m.verts[3], Point3()) << "reset without keep";
  // A negative count is taken as zero instead of reaching the allocation as a huge size.
  m.setNumVerts(-3);
  EXPECT_EQ(m.getNumVerts(), 0);

  m.setNumFaces(2, FALSE, TRUE);
  m.faces[0].setVerts(0, 1, 3);
  m.faces[0].setMatID(1);
  m.faces[0].setSmGroup(4);
  // The middle edge differs from its neighbours, so a wrong bit or a lost flag shows up when the
  // three are read back below.
  m.faces[0].setEdgeVisFlags(1, 0, 1);
  m.setNumFaces(3, TRUE);
  EXPECT_EQ(m.faces[0].getVert(2), 3u);
  EXPECT_EQ(m.faces[0].getMatID(), 1);
  EXPECT_EQ(m.faces[0].getSmGroup(), 4u);
  EXPECT_EQ(m.faces[0].getEdgeVis(0), 1);
  EXPECT_EQ(m.faces[0].getEdgeVis(1), 0);
  EXPECT_EQ(m.faces[0].getEdgeVis(2), 1);
  EXPECT_EQ(m.faces[2].getMatID(), 0) << "a new face keeps material 0";
  EXPECT_EQ(m.faces[2].flags & EDGE_ALL, EDGE_ALL) << "and shows all edges";

  m.setNumTVerts(6, FALSE);
  m.setTVert(5, -1.0f, 1.0f, 0.0f);
  m.setNumTVFaces(4, FALSE, 0);
  // The last face and the last texture vertex are used on purpose: index 3 of 4 and index 5 of 6.
  m.tvFace[3].setTVerts(5, 3, 2);
  EXPECT_EQ(m.getNumTVerts(), 6);
  EXPECT_EQ(m.getNumTVFaces(), 4);
  EXPECT_EQ(m.tvFace[3].getTVert(0), 5u);
  EXPECT_EQ(m.tVerts[5], Point3(-1, 1, 0));
}

TEST(MeshTest, BoundingBoxFollowsInvalidation) {
  Mesh m;
  EXPECT_TRUE(m.getBoundingBox().IsEmpty());
  m.setNumVerts(2);
  m.setVert(0, -1, 0, 0);
  m.setVert(1, 1, 2, 3);
  // The box was already asked for while the mesh was empty, so the sizing and setVert calls must
  // drop that answer without an explicit invalidation.
  EXPECT_EQ(m.getBoundingBox().pmax, Point3(1, 2, 3));
  m.verts[1] = Point3(5, 5, 5);  // direct edit: the cache is stale until invalidated
  m.InvalidateGeomCache();
  EXPECT_EQ(m.getBoundingBox().pmax, Point3(5, 5, 5));
  // The matrix applies to the returned box: the lowest corner (-1, 0, 0) moved by 10 along x gives
  // (9, 0, 0).
  const Matrix3 shift = TransMatrix({10, 0, 0});
  EXPECT_EQ(m.getBoundingBox(&shift).pmin, Point3(9, 0, 0));
}

TEST(MeshTest, RayHitsTheNearestFaceAndSkipsBadIndices) {
  Mesh m;
  m.setNumVerts(6);
  // Two parallel triangles at z = 0 and z = 5, and one face with a bad index.
  m.setVert(0, -1, -1, 0); m.setVert(1, 3, -1, 0); m.setVert(2, -1, 3, 0);
  m.setVert(3, -1, -1, 5); m.setVert(4, 3, -1, 5); m.setVert(5, -1, 3, 5);
  m.setNumFaces(3);
  // The farther triangle comes first in the face list, so a search that stopped at its first hit
  // would report 10 instead of 5.
  m.faces[0].setVerts(0, 1, 2);
  m.faces[1].setVerts(3, 4, 5);
  // Only vertices 0 to 5 exist. The ray test has to pass over this face, since following index 99
  // would read beyond the vertex array.
  m.faces[2].setVerts(0, 1, 99);
  EXPECT_EQ(m.CountBadIndices(), 1);
  Ray down;
  down.p = Point3(0, 0, 10);
  down.dir = Point3(0, 0, -1);
  float at = 0;
  Point3 n;
  ASSERT_TRUE(m.IntersectRay(down, at, n));
  EXPECT_FLOAT_EQ(at, 5.0f);
  // Either sign is accepted, as only the axis of the normal matters here and not which side the
  // face is wound to.
  EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-6f);
  // From z = 10 upwards both triangles lie behind the origin, and a hit at a negative distance
  // must not count.
  Ray away = down;
  away.dir = Point3(0, 0, 1);
  EXPECT_FALSE(m.IntersectRay(away, at, n));
  Ray miss = down;
  miss.p = Point3(5, 5, 10);
  EXPECT_FALSE(m.IntersectRay(miss, at, n));
}

TEST(SimpleObjectTest, MeshIsBuiltOnlyWhenInvalid) {
  auto* box = new TestBox();
  // With keys 2 at time 0 and 4 at time 1000, the size at 500 is halfway, 3.
  box->pblock->SetValue(0, 0, 2.0f);
  box->pblock->SetValue(0, 1000, 4.0f);
  View view;
  BOOL del = TRUE;
  Mesh* m = box->RenderMesh(500, nullptr, view, del);
  EXPECT_EQ(m, &box->mesh);
  EXPECT_FALSE(del) << "the object mesh is not the host's to delete";
  EXPECT_EQ(box->builds, 1);
  EXPECT_FLOAT_EQ(box->size, 3.0f);
  // Between the keys the size changes all the time, so the mesh is valid for that single instant.
  // Asking for the validity at a time already built must not build again.
  EXPECT_EQ(box->ObjectValidityAt(500), Interval(500, 500));
  EXPECT_EQ(box->builds, 1);
  // Time 2000 is outside [500, 500] and forces the second build. From the last key on the size
  // stays 4, so that build also serves 3000.
  box->RenderMesh(2000, nullptr, view, del);
  EXPECT_EQ(box->builds, 2);
  EXPECT_EQ(box->ObjectValidityAt(3000), Interval(1000, TIME_PosInfinity));
  EXPECT_EQ(box->builds, 2) << "still valid after the last key";

  Ray down;
  // The direction is left at its default, which has to lead from z = 10 down to the mesh at z = 0
  // for the distance to be 10.
  down.p = Point3(0.5f, 0.5f, 10);
  float at = 0;
  Point3 n;
  EXPECT_EQ(box->IntersectRay(2000, down, at, n), 1);
  EXPECT_FLOAT_EQ(at, 10.0f);
  EXPECT_EQ(box->HitTest(2000, down, at), 1);
  EXPECT_EQ(box->Display(2000, nullptr, nullptr, 0), 1);
  Box3 world;
  // At size 4 the far corner is (4, 4, 0) in object space, and the shift by 7 lifts it to z = 7.
  box->GetWorldBoundBox(2000, TransMatrix({0, 0, 7}), world);
  EXPECT_EQ(world.pmax, Point3(4, 4, 7));
  box->DeleteThis();
}

TEST(SimpleObjectTest, UndisplayableObjectIsNotShownOrHit) {
  auto* box = new TestBox();
  // Size zero is the state in which the test object counts as undisplayable. Drawing and hit
  // testing must both honour it, or an unseen object could still be picked.
  box->pblock->SetValue(0, 0, 0.0f);
  Ray down;
  down.p = Point3(0, 0, 10);
  float at = 0;
  EXPECT_EQ(box->Display(0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(box->HitTest(0, down, at), 0);
  box->DeleteThis();
}

TEST(SimpleObjectTest, BaseInterfaceAnswers) {
  auto* box = new TestBox();
  EXPECT_EQ(box->SuperClassIdentity(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(box->NumRefs(), 1);
  EXPECT_EQ(box->NumSubs(), 1);
  EXPECT_EQ(box->SubAnim(0), static_cast<Animatable*>(static_cast<ReferenceTarget*>(box->pblock)));
  EXPECT_EQ(box->IsRenderableObject(), 1);
  EXPECT_EQ(box->CanConvertTo(Class_ID(1, 0)), 0);
  EXPECT_EQ(box->CreationMouseHandler(), nullptr);
  // Parameter editing records the object being edited.
  box->BeginEditParams(nullptr, BEGIN_EDIT_CREATE, nullptr);
  // The edited object is reached through the class, not the instance, so it is shared state and
  // has to be cleared again when editing ends.
  EXPECT_EQ(SimpleObject::EditedObject(), box);
  box->EndEditParams(nullptr, END_EDIT_REMOVEUI, nullptr);
  EXPECT_EQ(SimpleObject::EditedObject(), nullptr);
  // Emptying the validity interval forces a rebuild.
  Box3 b;
  box->GetLocalBoundBox(0, b);
  // The same time is asked for twice, so only the emptied interval can cause the second build.
  box->ivalid = NEVER;
  box->GetLocalBoundBox(0, b);
  EXPECT_EQ(box->builds, 2);
  box->DeleteThis();
}

}  // namespace
