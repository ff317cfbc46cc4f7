// Triangle meshes: vertices, faces with smoothing group, material index and
// edge visibility, texture vertices and texture faces.
#pragma once

#include <vector>

#include "box3.h"
#include "maxtypes.h"

// Face flags: the visibility of the three edges (v0-v1, v1-v2, v2-v0).
constexpr DWORD EDGE_A = 1u << 0;
constexpr DWORD EDGE_B = 1u << 1;
constexpr DWORD EDGE_C = 1u << 2;
constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
// setEdgeVisFlags values.
constexpr int EDGE_INVIS = 0;
constexpr int EDGE_VIS = 1;

class Face {
 public:
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  DWORD flags = EDGE_ALL;  // edge visibility bits; new faces show all edges
  MtlID mtlID = 0;

  constexpr void setVerts(DWORD a, DWORD b, DWORD c) noexcept { v[0] = a; v[1] = b; v[2] = c; }
  constexpr void setVerts(const int* vv) noexcept {
    v[0] = static_cast<DWORD>(vv[0]); v[1] = static_cast<DWORD>(vv[1]); v[2] = static_cast<DWORD>(vv[2]);
  }
  constexpr DWORD getVert(int i) const noexcept { return v[i]; }
  constexpr void setSmGroup(DWORD g) noexcept { smGroup = g; }
  constexpr DWORD getSmGroup() const noexcept { return smGroup; }
  constexpr void setMatID(MtlID id) noexcept { mtlID = id; }
  constexpr MtlID getMatID() const noexcept { return mtlID; }
  // Edge visibility of the three edges; non-zero is visible.
  constexpr void setEdgeVisFlags(int va, int vb, int vc) noexcept {
    flags = (flags & ~EDGE_ALL) | (va ? EDGE_A : 0u) | (vb ? EDGE_B : 0u) | (vc ? EDGE_C : 0u);
  }
  constexpr void setEdgeVis(int edge, int visFlag) noexcept {
    DWORD bit = 1u << edge;
    flags = visFlag ? (flags | bit) : (flags & ~bit);
  }
  // 1 when edge 0..2 is visible.
  constexpr int getEdgeVis(int edge) const noexcept { return (flags >> edge) & 1u; }
};

// The texture-vertex indices of one face.
class TVFace {
 public:
  DWORD t[3] = {0, 0, 0};

  constexpr TVFace() noexcept = default;
  constexpr TVFace(DWORD a, DWORD b, DWORD c) noexcept : t{a, b, c} {}
  constexpr void setTVerts(DWORD a, DWORD b, DWORD c) noexcept { t[0] = a; t[1] = b; t[2] = c; }
  constexpr DWORD getTVert(int i) const noexcept { return t[i]; }
};

using UVVert = Point3;

// A mesh. The arrays are public; resize them through the setNum* calls,
// which keep the counts and the arrays in step.
class Mesh {
 public:
  std::vector<Point3> verts;
  std::vector<UVVert> tVerts;
  std::vector<Face> faces;
  std::vector<TVFace> tvFace;

  // Sizes the vertex array to |n|. With |keep| the first vertices keep their
  // values, otherwise every vertex is reset to zero. |synchronous| is
  // accepted for the callers' sake; resizing is always immediate here.
  // Negative counts are taken as 0. Answers TRUE.
  BOOL setNumVerts(int n, BOOL keep = FALSE, BOOL synchronous = FALSE);
  BOOL setNumTVerts(int n, BOOL keep = FALSE);
  // Sizes the face array; with |keep| the first faces stay, otherwise all
  // faces are reset (vertices 0, smoothing 0, all edges visible, material 0).
  BOOL setNumFaces(int n, BOOL keep = FALSE, BOOL synchronous = FALSE);
  // Sizes the texture-face array; with |keep| the first entries stay.
  BOOL setNumTVFaces(int n, BOOL keep = FALSE, int oldNumFaces = 0);

  int getNumVerts() const noexcept { return static_cast<int>(verts.size()); }
  int getNumTVerts() const noexcept { return static_cast<int>(tVerts.size()); }
  int getNumFaces() const noexcept { return static_cast<int>(faces.size()); }
  int getNumTVFaces() const noexcept { return static_cast<int>(tvFace.size()); }

  void setVert(int i, const Point3& p) { verts.at(i) = p; }
  void setVert(int i, float x, float y, float z) { verts.at(i) = Point3(x, y, z); }
  Point3& getVert(int i) { return verts.at(i); }
  void setTVert(int i, const UVVert& p) { tVerts.at(i) = p; }
  void setTVert(int i, float u, float v, float w) { tVerts.at(i) = UVVert(u, v, w); }
  UVVert& getTVert(int i) { return tVerts.at(i); }

  // Forgets the cached bounding box (and any other derived data) after the
  // vertices or faces were changed.
  void InvalidateGeomCache() noexcept { boxValid_ = false; }
  // The box around all vertices; empty for a mesh without vertices.
  Box3 getBoundingBox(const Matrix3* tm = nullptr);
  void buildBoundingBox();
  // The nearest hit of |ray| with a face at a distance >= 0 along the ray:
  // the distance in units of ray.dir's length and the face's normal.
  // Faces that index a missing vertex are skipped. TRUE when something is hit.
  BOOL IntersectRay(const Ray& ray, float& at, Point3& norm) const;
  // Empties the mesh.
  void FreeAll();
  // Counts the face vertex indices and texture indices that point past
  // their arrays; 0 for a consistent mesh.
  int CountBadIndices() const noexcept;

 private:
  Box3 box_;
  bool boxValid_ = false;
};
