#include "mesh_building.h"

#include <cmath>
#include <cstdio>

#include "ovl_format.h"
#include "view_angle.h"

namespace {

// Degrees to radians for the billboard's turn: the factor the object has
// always used, a little below pi/180.
constexpr float kBillboardDegreesToRadians = 0.017453277f;
constexpr float kCentreScale = 0.01f;
constexpr float kCentreLimit = 50.0f;

// The shared diagonal 1-3 of both triangles is hidden.
void SetBillboardFace(Mesh& mesh, int face, DWORD a, DWORD b, DWORD c, DWORD ta, DWORD tb, DWORD tc) {
  Face& f = mesh.faces[face];
  f.setVerts(a, b, c);
  f.setSmGroup(0);
  f.setEdgeVisFlags(EDGE_VIS, EDGE_INVIS, EDGE_VIS);
  mesh.tvFace[face].setTVerts(ta, tb, tc);
}

}  // namespace

bool IsRenderableContent(int angleCount, double width, double height) {
  return IsRenderableAngleCount(angleCount) && std::isfinite(height) && height != 0.0 && std::isfinite(width);
}

float BillboardCentre(double centerOffset) {
  float o = static_cast<float>(centerOffset);
  if (!std::isfinite(o)) return 0.0f;
  while (std::fabs(o) > kCentreLimit) o *= 0.5f;
  return o * kCentreScale;
}

bool BuildBillboard(const BillboardParams& params, Mesh& billboard) {
  const float h = params.height;
  const double ratio = params.subjectWidth / params.subjectHeight;
  if (!std::isfinite(params.subjectHeight) || params.subjectHeight == 0.0 || !std::isfinite(params.subjectWidth) ||
      !std::isfinite(h) || !std::isfinite(ratio * h)) {
    billboard.FreeAll();
    return false;
  }
  const float w = static_cast<float>(ratio * h);
  const float e = BillboardCentre(params.centerOffset);
  const float left = w * 0.5f - e * w;   // L: the camera's right of the origin
  const float right = w * 0.5f + e * w;  // Rt: its left
  const float r = (params.viewAngle - 180.0f) * kBillboardDegreesToRadians;
  const float s = std::sin(r);
  const float c = std::cos(r);

  const bool reflections = params.castReflections;
  const int n = reflections ? 4 : 2;
  const int tverts = reflections ? 6 : 4;
  billboard.setNumVerts(4, FALSE, TRUE);
  billboard.setNumTVerts(tverts, FALSE);
  billboard.setNumFaces(n, FALSE, TRUE);
  billboard.setNumTVFaces(n, FALSE, 0);

  billboard.setVert(0, left * s, -left * c, 0.0f);
  billboard.setVert(1, left * s, -left * c, h);
  billboard.setVert(2, -right * s, right * c, h);
  billboard.setVert(3, -right * s, right * c, 0.0f);

  // The photograph's right edge (u = 1) on the camera's right, its bottom
  // (v = 0) on the ground; the mirrored copy runs from u = -1 to 0.
  billboard.setTVert(0, 1.0f, 0.0f, 0.0f);
  billboard.setTVert(1, 1.0f, 1.0f, 0.0f);
  billboard.setTVert(2, 0.0f, 1.0f, 0.0f);
  billboard.setTVert(3, 0.0f, 0.0f, 0.0f);
  if (reflections) {
    billboard.setTVert(4, -1.0f, 0.0f, 0.0f);
    billboard.setTVert(5, -1.0f, 1.0f, 0.0f);
  }

  SetBillboardFace(billboard, 0, 0, 1, 3, 0, 1, 3);
  SetBillboardFace(billboard, 1, 2, 3, 1, 2, 3, 1);
  if (reflections) {
    // The back of the rectangle, wound the other way, shows the reflection
    // sub-material (index 1) with the opposite view.
    SetBillboardFace(billboard, 2, 3, 1, 0, 3, 5, 4);
    SetBillboardFace(billboard, 3, 1, 3, 2, 5, 3, 2);
    billboard.faces[0].setMatID(0);
    billboard.faces[1].setMatID(0);
    billboard.faces[2].setMatID(1);
    billboard.faces[3].setMatID(1);
  }
  billboard.InvalidateGeomCache();
  return true;
}

void BuildObjectMeshFromIcon(const Mesh& iconMesh, float height, Mesh& objectMesh) {
  if (!std::isfinite(height)) {
    objectMesh.FreeAll();
    return;
  }
  const int n = iconMesh.getNumVerts();
  const int m = iconMesh.getNumFaces();
  objectMesh.setNumVerts(n, FALSE, TRUE);
  objectMesh.setNumFaces(m, FALSE, TRUE);
  for (int i = 0; i < n; ++i) objectMesh.verts[i] = iconMesh.verts[i] * height;
  for (int i = 0; i < m; ++i) {
    const Face& from = iconMesh.faces[i];
    Face& to = objectMesh.faces[i];
    to.setVerts(from.v[0], from.v[1], from.v[2]);
    to.setSmGroup(from.getSmGroup());
    to.setEdgeVisFlags(from.getEdgeVis(0), from.getEdgeVis(1), from.getEdgeVis(2));
  }
  objectMesh.InvalidateGeomCache();
}

IconMeshLoad LoadIconMeshFile(const char* path, Mesh& iconMesh, double* centerOffset) {
  // A file that cannot be opened changes nothing; one that opens but holds
  // no usable block empties the icon mesh. The block reader opens the file
  // itself, so the first open only tells the two cases apart.
  if (path == nullptr) return IconMeshLoad::kNoFile;
  std::FILE* probe = std::fopen(path, "rb");
  if (probe == nullptr) return IconMeshLoad::kNoFile;
  std::fclose(probe);

  IconMesh block;
  if (!ReadIconMeshBlock(path, &block)) {
    iconMesh.FreeAll();
    return IconMeshLoad::kRefused;
  }
  const int n = static_cast<int>(block.points.size());
  const int m = static_cast<int>(block.faces.size());
  iconMesh.setNumVerts(n, FALSE, TRUE);
  iconMesh.setNumFaces(m, FALSE, TRUE);
  for (int i = 0; i < n; ++i) {
    const IconPoint& p = block.points[i];
    iconMesh.setVert(i, p.x, p.y, p.z);
  }
  for (int i = 0; i < m; ++i) {
    const IconFace& from = block.faces[i];
    Face& to = iconMesh.faces[i];
    to.setVerts(from.a, from.b, from.c);
    to.setEdgeVisFlags(from.edgeVisible[0], from.edgeVisible[1], from.edgeVisible[2]);
    to.setSmGroup(1);
  }
  iconMesh.InvalidateGeomCache();
  if (centerOffset != nullptr) *centerOffset = block.centerOffset;
  return IconMeshLoad::kLoaded;
}
