// The billboard (its size from the subject's proportions, the split at the
// standing point, the turn towards the camera, the tables with and without
// reflections), the object mesh scaled from the icon mesh, and the icon mesh
// read from OVL files made at test time, also from broken ones.
#include "mesh_building.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ovl_writer.h"
#include "ovltest/files.h"
#include "ovltest/ovl_builder.h"
#include "ovltest/ovl_content.h"
#include "view_angle.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

BillboardParams Figure72(double centerOffset = 0.0, float viewAngle = 180.0f, bool reflections = false) {
  BillboardParams p;
  p.height = 72.0f;
  p.subjectWidth = 0.5;
  p.subjectHeight = 1.5;
  p.centerOffset = centerOffset;
  p.viewAngle = viewAngle;
  p.castReflections = reflections;
  return p;
}

void ExpectPoint(const Point3& got, const Point3& want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(BillboardTest, SizeAndSplitAtTheStandingPoint) {
  // Height 72 with a subject of 0.5 x 1.5 gives W = 24. Seen at 180 degrees
  // the rectangle runs along Y: vertex 0 at (0, -L, 0), vertex 3 at (0, Rt, 0).
  struct Case {
    double centerOffset;
    float left, right;  // L and Rt
  } cases[] = {
      {0.0, 12.0f, 12.0f},
      {130.0, 0.175f * 24, 0.825f * 24},  // halved to 65, then 32.5: E = 0.325
      {-50.0, 24.0f, 0.0f},               // stays: E = -0.5
      {50.0, 0.0f, 24.0f},
      {-130.0, 0.825f * 24, 0.175f * 24},
      {20.0, 0.3f * 24, 0.7f * 24},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("centre offset " + std::to_string(k.centerOffset));
    Mesh m;
    ASSERT_TRUE(BuildBillboard(Figure72(k.centerOffset), m));
    ASSERT_EQ(m.getNumVerts(), 4);
    ExpectPoint(m.verts[0], {0, -k.left, 0});
    ExpectPoint(m.verts[1], {0, -k.left, 72});
    ExpectPoint(m.verts[2], {0, k.right, 72});
    ExpectPoint(m.verts[3], {0, k.right, 0});
    // Across the whole width, W = 24.
    EXPECT_NEAR((m.verts[3] - m.verts[0]).Length(), 24.0f, 1e-4f);
  }
}

TEST(BillboardTest, CentreOffsetIsHalvedIntoTheImage) {
  // Halved while above 50 in magnitude, then times 0.01. Offsets too large
  // for a float, or not finite, stand for a corrupt entry: the middle.
  struct Case {
    double offset;
    float e;
  } cases[] = {{0, 0},        {130, 0.325f},  {-50, -0.5f}, {50, 0.5f}, {50.5, 0.2525f},
               {-400, -0.5f}, {1e30, 0.2524355f}, {kInf, 0},   {-kInf, 0}, {kNaN, 0},
               {1e300, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE("offset " + std::to_string(k.offset));
    const float e = BillboardCentre(k.offset);
    EXPECT_NEAR(e, k.e, 1e-6f);
  }
}

TEST(BillboardTest, FacesTheCameraFromEveryDirection) {
  // For a camera round an unrotated figure, with the view angle the view
  // computation gives for it, the rectangle lies across the direction to the
  // camera and vertices 0 and 1 are on the camera's right (Z up).
  for (int deg = 0; deg < 360; deg += 15) {
    SCOPED_TRACE("camera at " + std::to_string(deg) + " degrees");
    const double rad = deg * 3.14159265358979323846 / 180.0;
    const Point3 toCamera(std::cos(rad), std::sin(rad), 0.0);
    Matrix3 camera;
    camera.SetTrans(toCamera * 100.0f);
    float angle = 0;
    ViewAngle(camera, Matrix3(), 360, &angle, nullptr);
    Mesh m;
    ASSERT_TRUE(BuildBillboard(Figure72(20.0, angle), m));
    const Point3 across = m.verts[3] - m.verts[0];
    EXPECT_NEAR(DotProd(across.Normalize(), toCamera), 0.0f, 1e-4f);
    const Point3 right = CrossProd(-toCamera, Point3(0, 0, 1));
    EXPECT_GT(DotProd(m.verts[0] - m.verts[3], right), 23.9f);
    // The origin (the standing point) lies on the bottom edge, L from vertex 0.
    EXPECT_NEAR(m.verts[0].Length(), 0.3f * 24, 1e-3f);
    EXPECT_NEAR(m.verts[1].z, 72.0f, 1e-6f);
  }
}

TEST(BillboardTest, TablesWithAndWithoutReflections) {
  struct FaceRow {
    DWORD v[3], t[3];
    MtlID mtl;
  };
  const FaceRow front[] = {{{0, 1, 3}, {0, 1, 3}, 0}, {{2, 3, 1}, {2, 3, 1}, 0}};
  const FaceRow back[] = {{{3, 1, 0}, {3, 5, 4}, 1}, {{1, 3, 2}, {5, 3, 2}, 1}};
  const Point3 tverts[] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, 0}, {-1, 1, 0}};
  for (bool reflections : {false, true}) {
    SCOPED_TRACE(reflections ? "Cast Reflections on" : "Cast Reflections off");
    Mesh m;
    // A mesh that held something before is made over completely.
    m.setNumFaces(7);
    for (Face& f : m.faces) f.setMatID(5);
    ASSERT_TRUE(BuildBillboard(Figure72(0.0, 200.0f, reflections), m));
    const int faces = reflections ? 4 : 2;
    EXPECT_EQ(m.getNumVerts(), 4);
    EXPECT_EQ(m.getNumTVerts(), reflections ? 6 : 4);
    EXPECT_EQ(m.getNumFaces(), faces);
    EXPECT_EQ(m.getNumTVFaces(), faces);
    EXPECT_EQ(m.CountBadIndices(), 0);
    for (int i = 0; i < m.getNumTVerts(); ++i) EXPECT_EQ(m.tVerts[i], tverts[i]) << "texture vertex " << i;
    for (int i = 0; i < faces; ++i) {
      SCOPED_TRACE("face " + std::to_string(i));
      const FaceRow& want = i < 2 ? front[i] : back[i - 2];
      const Face& f = m.faces[i];
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(f.v[c], want.v[c]);
        EXPECT_EQ(m.tvFace[i].t[c], want.t[c]);
      }
      // Without reflections the material index is the one a new face has.
      EXPECT_EQ(f.getMatID(), want.mtl);
      EXPECT_EQ(f.getSmGroup(), 0u);
      EXPECT_EQ(f.getEdgeVis(0), 1);
      EXPECT_EQ(f.getEdgeVis(1), 0);
      EXPECT_EQ(f.getEdgeVis(2), 1);
    }
  }
}

TEST(BillboardTest, UnusableSizesGiveAnEmptyBillboard) {
  struct Case {
    const char* label;
    double width, height;
    float figureHeight;
  } cases[] = {
      {"subject height 0", 0.5, 0.0, 72},        {"subject height NaN", 0.5, kNaN, 72},
      {"subject height infinite", 0.5, kInf, 72}, {"subject width infinite", kInf, 1.5, 72},
      {"subject width NaN", kNaN, 1.5, 72},       {"Height NaN", 0.5, 1.5, kNaN},
      {"Height infinite", 0.5, 1.5, kInf},        {"width overflows", 1e300, 1e-300, 72},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    BillboardParams p = Figure72(0.0, 90.0f, true);
    p.subjectWidth = k.width;
    p.subjectHeight = k.height;
    p.height = k.figureHeight;
    Mesh m;
    ASSERT_TRUE(BuildBillboard(Figure72(), m));
    EXPECT_FALSE(BuildBillboard(p, m));
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
    EXPECT_EQ(m.getNumTVerts(), 0);
    EXPECT_EQ(m.getNumTVFaces(), 0);
  }
}

TEST(BillboardTest, WhichContentIsRendered) {
  struct Case {
    int angleCount;
    double width, height;
    bool want;
  } cases[] = {
      {360, 0.5, 1.5, true},  {1, 0.5, 1.5, true},    {1000, 0.5, 1.5, true},  {0, 0.5, 1.5, false},
      {-3, 0.5, 1.5, false},  {1001, 0.5, 1.5, false}, {360, 0.5, 0.0, false}, {360, 0.5, kNaN, false},
      {360, 0.5, -kInf, false}, {360, kInf, 1.5, false}, {360, 0.0, 1.5, true}, {360, 0.5, -1.5, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(IsRenderableContent(k.angleCount, k.width, k.height), k.want)
        << k.angleCount << " " << k.width << " x " << k.height;
  }
}

// --- icon mesh and object mesh ---

class IconMeshTest : public ::testing::Test {
 protected:
  // Content whose icon is |points| (as stored) with |scale|, centre record
  // first value |centre|, and one face over the first three points.
  std::string Write(std::vector<std::array<double, 3>> points, double scale, double centre,
                    std::vector<OvlMeshFace> faces = {}, OvlLayout* layout = nullptr) {
    OvlContent c = ovltest::ImageContent({{0xFF, 0xD8, 0xFF, 0xD9}}, 360, 1, "Icon");
    c.meshPoints = std::move(points);
    c.meshScale = scale;
    c.centreRecord = {centre, 7.0, 8.0};
    c.meshFaces = std::move(faces);
    const std::string path = dir_ / ("icon" + std::to_string(++count_) + ".ovl");
    std::string error;
    EXPECT_TRUE(WriteOvlFile(path.c_str(), c, true, layout, &error)) << error;
    return path;
  }

  ovltest::TempDir dir_{"imagery_icon_"};
  int count_ = 0;
};

TEST_F(IconMeshTest, PointsAreDividedByTheScale) {
  struct Case {
    double scale;
    float factor;
  } cases[] = {{0.0, 1.0f}, {2.0, 0.5f}, {1.0, 1.0f}, {-4.0, -0.25f}, {3.0, 1.0f / 3.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE("scale " + std::to_string(k.scale));
    const std::string path = Write({{1, 2, 3}, {-4, 0.5, 6}, {10, -20, 30}}, k.scale, 0.0);
    Mesh icon;
    double centre = -1;
    ASSERT_EQ(LoadIconMeshFile(path.c_str(), icon, &centre), IconMeshLoad::kLoaded);
    ASSERT_EQ(icon.getNumVerts(), 3);
    const float stored[3][3] = {{1, 2, 3}, {-4, 0.5f, 6}, {10, -20, 30}};
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(icon.verts[i][c], stored[i][c] * k.factor) << i << "," << c;
  }
}

TEST_F(IconMeshTest, LastPointRecordIsTheCentreOffsetAndFacesFollow) {
  // pointCount 5: four vertices; the fifth record only sets the centre
  // offset. Faces take their vertices and edge visibility, smoothing 1.
  OvlMeshFace f0{0, 1, 2, {true, false, true}};
  OvlMeshFace f1{3, 2, 1, {false, true, false}};
  const std::string path = Write({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, 0.0, 32.5, {f0, f1});
  Mesh icon;
  double centre = 0;
  ASSERT_EQ(LoadIconMeshFile(path.c_str(), icon, &centre), IconMeshLoad::kLoaded);
  EXPECT_EQ(icon.getNumVerts(), 4);
  EXPECT_EQ(centre, 32.5);
  ASSERT_EQ(icon.getNumFaces(), 2);
  EXPECT_EQ(icon.faces[0].v[0], 0u);
  EXPECT_EQ(icon.faces[0].v[1], 1u);
  EXPECT_EQ(icon.faces[0].v[2], 2u);
  EXPECT_EQ(icon.faces[1].v[0], 3u);
  EXPECT_EQ(icon.faces[1].v[1], 2u);
  EXPECT_EQ(icon.faces[1].v[2], 1u);
  const int vis[2][3] = {{1, 0, 1}, {0, 1, 0}};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(icon.faces[i].getSmGroup(), 1u);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(icon.faces[i].getEdgeVis(e), vis[i][e]) << "face " << i << " edge " << e;
  }
  EXPECT_EQ(icon.CountBadIndices(), 0);

  // pointCount 1: no vertices, and still the centre offset.
  Mesh empty;
  ASSERT_EQ(LoadIconMeshFile(Write({}, 2.0, -12.0).c_str(), empty, &centre), IconMeshLoad::kLoaded);
  EXPECT_EQ(empty.getNumVerts(), 0);
  EXPECT_EQ(centre, -12.0);
}

TEST_F(IconMeshTest, MissingFileChangesNothing) {
  Mesh icon;
  icon.setNumVerts(3);
  icon.verts[1] = Point3(4, 5, 6);
  double centre = 9.0;
  EXPECT_EQ(LoadIconMeshFile((dir_ / "absent.ovl").c_str(), icon, &centre), IconMeshLoad::kNoFile);
  EXPECT_EQ(LoadIconMeshFile(nullptr, icon, &centre), IconMeshLoad::kNoFile);
  EXPECT_EQ(icon.getNumVerts(), 3);
  EXPECT_EQ(icon.verts[1], Point3(4, 5, 6));
  EXPECT_EQ(centre, 9.0);
}

TEST_F(IconMeshTest, UnusableBlocksLeaveTheIconMeshEmpty) {
  OvlLayout layout;
  const std::vector<std::array<double, 3>> points = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  const OvlMeshFace face{0, 1, 2};
  struct Case {
    const char* label;
    void (*spoil)(const std::string& path, const OvlLayout& layout);
  } cases[] = {
      {"pointCount 0",
       [](const std::string& p, const OvlLayout& l) { ovltest::PatchBytes(p, l.meshOffset, ovltest::Le32(0)); }},
      {"pointCount negative",
       [](const std::string& p, const OvlLayout& l) {
         ovltest::PatchBytes(p, l.meshOffset, ovltest::Le32(0x80000000u));
       }},
      {"faceCount negative",
       [](const std::string& p, const OvlLayout& l) {
         ovltest::PatchBytes(p, l.meshOffset + 4, ovltest::Le32(0xFFFFFFFFu));
       }},
      {"pointCount past the end of the file",
       [](const std::string& p, const OvlLayout& l) {
         ovltest::PatchBytes(p, l.meshOffset, ovltest::Le32(0x7FFFFFFF));
       }},
      {"cut short inside the points",
       [](const std::string& p, const OvlLayout& l) { std::filesystem::resize_file(p, l.meshOffset + 16 + 30); }},
      {"cut short inside the header",
       [](const std::string& p, const OvlLayout&) { std::filesystem::resize_file(p, 40); }},
      {"meshOffset past the end",
       [](const std::string& p, const OvlLayout&) { ovltest::PatchBytes(p, 56, ovltest::Le64(1ull << 40)); }},
      {"face naming a missing vertex",
       [](const std::string& p, const OvlLayout& l) {
         ovltest::PatchBytes(p, l.meshOffset + 16 + 4 * 24 + 4, ovltest::Le32(3));
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const std::string path = Write(points, 0.0, 44.0, {face}, &layout);
    k.spoil(path, layout);
    Mesh icon;
    icon.setNumVerts(5);
    icon.setNumFaces(2);
    double centre = 3.0;
    EXPECT_EQ(LoadIconMeshFile(path.c_str(), icon, &centre), IconMeshLoad::kRefused);
    EXPECT_EQ(icon.getNumVerts(), 0);
    EXPECT_EQ(icon.getNumFaces(), 0);
    EXPECT_EQ(centre, 3.0);
  }
}

TEST_F(IconMeshTest, ObjectMeshIsTheIconScaledByHeight) {
  OvlMeshFace f0{0, 1, 2, {true, false, true}};
  OvlMeshFace f1{2, 1, 0, {false, false, true}};
  const std::string path = Write({{0.5, -0.25, 0}, {0, 0.5, 1}, {-0.5, 0, 0.5}}, 2.0, 0.0, {f0, f1});
  Mesh icon;
  ASSERT_EQ(LoadIconMeshFile(path.c_str(), icon, nullptr), IconMeshLoad::kLoaded);
  for (float height : {72.0f, 1.0f, 0.0f, -2.0f}) {
    SCOPED_TRACE("Height " + std::to_string(height));
    Mesh object;
    object.setNumVerts(9);  // what it held before goes
    BuildObjectMeshFromIcon(icon, height, object);
    ASSERT_EQ(object.getNumVerts(), 3);
    ASSERT_EQ(object.getNumFaces(), 2);
    for (int i = 0; i < 3; ++i) ExpectPoint(object.verts[i], icon.verts[i] * height, 1e-6f);
    for (int i = 0; i < 2; ++i) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(object.faces[i].v[c], icon.faces[i].v[c]);
      EXPECT_EQ(object.faces[i].getSmGroup(), 1u);
      for (int e = 0; e < 3; ++e) EXPECT_EQ(object.faces[i].getEdgeVis(e), icon.faces[i].getEdgeVis(e));
    }
    // The box follows the new vertices.
    const Box3 box = object.getBoundingBox();
    if (height > 0) {
      EXPECT_NEAR(box.pmax.z, height * 0.5f, 1e-5f);
    }
  }
  // The vertices are the stored points halved (scale 2) times the Height.
  Mesh object;
  BuildObjectMeshFromIcon(icon, 72.0f, object);
  ExpectPoint(object.verts[1], {0, 18, 36});

  BuildObjectMeshFromIcon(icon, kNaN, object);
  EXPECT_EQ(object.getNumVerts(), 0);
  EXPECT_EQ(object.getNumFaces(), 0);
  Mesh none;
  BuildObjectMeshFromIcon(Mesh(), 72.0f, none);
  EXPECT_EQ(none.getNumVerts(), 0);
}

}  // namespace
