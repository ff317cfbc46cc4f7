// Mesh sizing, bounding box and ray intersection.
#include "mesh.h"

#include <cmath>

namespace {

template <typename T>
void Resize(std::vector<T>& v, int n, BOOL keep) {
  // A negative count is treated as zero, since casting it to size_t would ask for an enormous
  // vector.
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (!keep) v.clear();
  v.resize(count);
}

}  // namespace

BOOL Mesh::setNumVerts(int n, BOOL keep, BOOL synchronous) {
  (void)synchronous;
  Resize(verts, n, keep);
  InvalidateGeomCache();
  return TRUE;
}

BOOL Mesh::setNumTVerts(int n, BOOL keep) {
  Resize(tVerts, n, keep);
  return TRUE;
}

BOOL Mesh::setNumFaces(int n, BOOL keep, BOOL synchronous) {
  (void)synchronous;
  Resize(faces, n, keep);
  InvalidateGeomCache();
  return TRUE;
}

BOOL Mesh::setNumTVFaces(int n, BOOL keep, int oldNumFaces) {
  (void)oldNumFaces;
  Resize(tvFace, n, keep);
  return TRUE;
}

void Mesh::buildBoundingBox() {
  box_.Init();
  for (const Point3& p : verts) box_ += p;
  boxValid_ = true;
}

// With a matrix the box is computed afresh from the transformed vertices; box_ caches the
// untransformed box alone.
Box3 Mesh::getBoundingBox(const Matrix3* tm) {
  if (tm != nullptr) {
    Box3 b;
    for (const Point3& p : verts) b += p * *tm;
    return b;
  }
  if (!boxValid_) buildBoundingBox();
  return box_;
}

// For the triangle (0,0,0), (1,0,0), (0,1,0), a ray from (0.25,0.25,1) along (0,0,-1) gives det 1,
// u 0.25, v 0.25 and t 1. The distance t is counted in lengths of ray.dir. On a miss, at and norm
// keep what the caller had in them.
BOOL Mesh::IntersectRay(const Ray& ray, float& at, Point3& norm) const {
  // Moeller-Trumbore over every face, both sides.
  bool hit = false;
  double best = 0.0;
  const std::size_t nv = verts.size();
  for (const Face& f : faces) {
    // A face with an index past the vertex array is passed over, so the reads below stay in range.
    if (f.v[0] >= nv || f.v[1] >= nv || f.v[2] >= nv) continue;
    const Point3& a = verts[f.v[0]];
    const Point3 e1 = verts[f.v[1]] - a, e2 = verts[f.v[2]] - a;
    const Point3 pv = ray.dir ^ e2;
    const double det = DotProd(e1, pv);
    // A determinant near zero means the ray runs parallel to the face or the face has no area;
    // dividing by it would give meaningless coordinates.
    if (std::fabs(det) < 1e-12) continue;
    const Point3 tv = ray.p - a;
    const double u = DotProd(tv, pv) / det;
    if (u < 0.0 || u > 1.0) continue;
    const Point3 qv = tv ^ e1;
    const double v = DotProd(ray.dir, qv) / det;
    if (v < 0.0 || u + v > 1.0) continue;
    const double t = DotProd(e2, qv) / det;
    if (t < 0.0) continue;
    if (!hit || t < best) {
      hit = true;
      best = t;
      norm = (e1 ^ e2).Normalize();
    }
  }
  if (hit) at = static_cast<float>(best);
  return hit ? TRUE : FALSE;
}

void Mesh::FreeAll() {
  verts.clear();
  tVerts.clear();
  faces.clear();
  tvFace.clear();
  InvalidateGeomCache();
}

int Mesh::CountBadIndices() const noexcept {
  int bad = 0;
  for (const Face& f : faces)
    for (DWORD i : f.v)
      if (i >= verts.size()) ++bad;
  for (const TVFace& f : tvFace)
    for (DWORD i : f.t)
      if (i >= tVerts.size()) ++bad;
  return bad;
}
