/*
 * Turns the faces of a mesh into view-space triangles, each with its surface, its centre and a
 * normal turned towards the viewer, and hands them one at a time to the callback, leaving out
 * faces with a vertex index out of range and back faces of one-sided surfaces.
 */
#include "raster_faces.h"

#include "inode.h"
#include "mesh.h"

namespace raster {

void VisitFaces(INode* node, const Mesh& mesh, const Matrix3& toView, TimeValue t, TextureCache& textures,
                std::map<MtlID, Surface>& surfaces, const std::function<void(const ViewFace&)>& face) {
  Mtl* mtl = node != nullptr ? node->GetMtl() : nullptr;
  const int nv = mesh.getNumVerts();
  // Texture faces are matched to faces by index, which only works when there are equally many.
  const bool textured = mesh.getNumTVFaces() == mesh.getNumFaces();
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    const Face& mf = mesh.faces[static_cast<std::size_t>(f)];
    if (mf.v[0] >= static_cast<DWORD>(nv) || mf.v[1] >= static_cast<DWORD>(nv) || mf.v[2] >= static_cast<DWORD>(nv))
      continue;
    ViewFace vf;
    for (int i = 0; i < 3; ++i) {
      vf.tri[i].p = mesh.verts[mf.v[i]] * toView;
      if (textured) {
        const DWORD tvi = mesh.tvFace[static_cast<std::size_t>(f)].t[i];
        if (tvi < static_cast<DWORD>(mesh.getNumTVerts())) {
          vf.tri[i].u = mesh.tVerts[tvi].x;
          vf.tri[i].v = mesh.tVerts[tvi].y;
        }
      }
    }
    auto found = surfaces.find(mf.getMatID());
    if (found == surfaces.end()) found = surfaces.emplace(mf.getMatID(), ResolveSurface(mtl, mf.getMatID(), t, textures)).first;
    // A std::map does not move its entries, so this pointer lasts as long as the caller keeps
    // |surfaces|.
    vf.surface = &found->second;
    // Facing: the normal points towards the view (the view-space origin).
    vf.normal = CrossProd(vf.tri[1].p - vf.tri[0].p, vf.tri[2].p - vf.tri[0].p).Normalize();
    vf.centre = (vf.tri[0].p + vf.tri[1].p + vf.tri[2].p) / 3.0f;
    if (DotProd(vf.normal, -vf.centre) < 0.0f) {
      if (!vf.surface->twoSided) continue;
      vf.normal = -vf.normal;
    }
    face(vf);
  }
}

}  // namespace raster
