// The faces of a mesh as a view sees them: in view space, each with its
// surface resolved from the node's material, turned towards the view.
#pragma once

#include <functional>
#include <map>

#include "raster_scan.h"
#include "raster_surface.h"

class INode;
class Matrix3;
class Mesh;

namespace raster {

// One face of a mesh in view space, with its surface, facing the view.
struct ViewFace {
  ViewVertex tri[3];
  const Surface* surface;
  Point3 normal;  // towards the view
  Point3 centre;
};

// Calls |face| for every face of |mesh| that a view sees (back faces of a
// one-sided surface are left out), with the node's material resolved per
// material index; faces naming a missing vertex are skipped.
// The surfaces are kept in |surfaces| (by material index), their textures
// in |textures|.
void VisitFaces(INode* node, const Mesh& mesh, const Matrix3& toView, TimeValue t, TextureCache& textures,
                std::map<MtlID, Surface>& surfaces, const std::function<void(const ViewFace&)>& face);

}  // namespace raster
