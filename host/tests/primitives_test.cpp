// The host's plane and box: their meshes face outwards with texture
// coordinates, follow their sizes, and come back from a saved scene.
#include <gtest/gtest.h>

#include <string>

#include "inode.h"
#include "interface.h"
#include "ovltest/files.h"
#include "primitives.h"

namespace {

// Every face's normal points away from |inside|.
void ExpectOutward(const Mesh& m, const Point3& inside) {
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const Face& face = m.faces[static_cast<std::size_t>(f)];
    const Point3 a = m.verts[face.v[0]], b = m.verts[face.v[1]], c = m.verts[face.v[2]];
    const Point3 n = CrossProd(b - a, c - a);
    // Only the sign matters, so the normal stays unnormalised. The face's centroid stands for its
    // plane, and a face with no area has a zero normal and fails too.
    EXPECT_GT(DotProd(n, (a + b + c) / 3.0f - inside), 0.0f) << "face " << f;
  }
}

TEST(Primitives, PlaneAndBoxMeshesFollowTheirSizes) {
  PlaneObject plane(40, 20);
  plane.UpdateMesh(0);
  EXPECT_EQ(plane.mesh.getNumVerts(), 4);
  EXPECT_EQ(plane.mesh.getNumFaces(), 2);
  EXPECT_EQ(plane.mesh.getNumTVFaces(), 2);
  EXPECT_EQ(plane.mesh.CountBadIndices(), 0);
  Box3 pb = plane.mesh.getBoundingBox();
  EXPECT_EQ(pb.pmin, Point3(-20, -10, 0));
  EXPECT_EQ(pb.pmax, Point3(20, 10, 0));
  // A flat plane has no inside, so a point just below it makes the check demand normals towards
  // +Z.
  ExpectOutward(plane.mesh, Point3(0, 0, -1));

  BoxObject box(4, 6, 8);
  box.UpdateMesh(0);
  EXPECT_EQ(box.mesh.getNumFaces(), 12);
  EXPECT_EQ(box.mesh.CountBadIndices(), 0);
  Box3 bb = box.mesh.getBoundingBox();
  // The box is centred in x and y but stands on z = 0: height 8 spans 0 to 8, which puts its
  // middle at z = 4.
  EXPECT_EQ(bb.pmin, Point3(-2, -3, 0));
  EXPECT_EQ(bb.pmax, Point3(2, 3, 8));
  ExpectOutward(box.mesh, Point3(0, 0, 4));

  box.pblock->SetValue(BoxObject::kParamHeight, 0, 2.0f);
  // The time is still 0, so the rebuild has to come from the changed parameter alone.
  box.UpdateMesh(0);
  EXPECT_EQ(box.mesh.getBoundingBox().pmax.z, 2.0f) << "a size change rebuilds the mesh";
}

TEST(Primitives, ASavedSceneBringsThemBack) {
  ovltest::TempDir dir("primitives_");
  Interface* ip = GetCOREInterface();
  // The scene is shared through the interface, so nodes left in it would upset the child count
  // below.
  ip->ResetScene();
  ip->CreateObjectNode(new PlaneObject(30, 50), "Ground");
  ip->CreateObjectNode(new BoxObject(1, 2, 3), "Crate");
  std::string error;
  const std::string path = dir / "scene.json";
  ASSERT_TRUE(ip->SaveSceneFile(path, error)) << error;
  // Emptied before loading, so whatever is found afterwards came from the file.
  ip->ResetScene();
  ASSERT_TRUE(ip->LoadSceneFile(path, error)) << error;
  INode* root = ip->GetRootNode();
  ASSERT_EQ(root->NumberOfChildren(), 2);
  // Children are expected in creation order, and the cast gives null for another type.
  auto* plane = dynamic_cast<PlaneObject*>(root->GetChildNode(0)->GetObjectRef());
  auto* box = dynamic_cast<BoxObject*>(root->GetChildNode(1)->GetObjectRef());
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(box, nullptr);
  plane->UpdateMesh(0);
  box->UpdateMesh(0);
  // Half of 30 and 50; the box below likewise gives 0.5 and 1, with its full height 3.
  EXPECT_EQ(plane->mesh.getBoundingBox().pmax, Point3(15, 25, 0));
  EXPECT_EQ(box->mesh.getBoundingBox().pmax, Point3(0.5f, 1, 3));
  ip->ResetScene();
}

}  // namespace
