// The figure object's two shapes and the reader of its icon mesh.
//
//   - The billboard: a flat vertical rectangle of the subject's proportions,
//     standing on the object's local XY plane up to its Height, turned across
//     the direction to the render camera and carrying the photograph's
//     texture coordinates. Built afresh for every render-mesh request.
//   - The object mesh: the OVL file's icon mesh scaled by Height, what the
//     object offers whenever no render runs.
//
// These calls fill host meshes and know nothing of the object itself: the
// figure object's RenderMesh, BuildObjectMesh and LoadIconMesh look up the
// content, read their parameters and call them with the values.
//
// Host user-interface thread only; no state is kept.
#pragma once

#include "mesh.h"

// Whether content can be rendered as a billboard: an angle count that a
// proxy name can carry (1 to 1000), a subject height that is finite and not
// 0 (the width is set from width / height) and a finite subject width.
bool IsRenderableContent(int angleCount, double width, double height);

// The standing point across the photograph's width: the catalogue entry's
// centre offset, taken as a 32-bit float and halved while its magnitude is
// above 50, times 0.01. The subject stands at u = 0.5 + E, E in -0.5..0.5.
// An offset that is not finite (a corrupt entry) gives 0, the middle.
float BillboardCentre(double centerOffset);

// What a billboard is built from.
struct BillboardParams {
  float height = 0.0f;         // the object's Height at the request's time
  double subjectWidth = 0.0;   // the content's width and height, of which
  double subjectHeight = 0.0;  // only the ratio is used
  double centerOffset = 0.0;   // the catalogue entry's centre offset
  float viewAngle = 0.0f;      // degrees, as the texture update returned it
  bool castReflections = false;  // the class-wide Cast Reflections value is 1
};

// Makes |billboard| the billboard for |params|. With W = width / height x
// Height, the rectangle is split at the standing point into L = W/2 - E W
// on the camera's right and Rt = W/2 + E W on its left and turned by
// R = (viewAngle - 180) x 0.017453277 radians:
//   vertex 0 = ( L sin R, -L cos R, 0), vertex 1 the same at z = Height,
//   vertex 2 = (-Rt sin R, Rt cos R, Height), vertex 3 the same at z = 0;
// texture vertices (1,0,0), (1,1,0), (0,1,0), (0,0,0); faces (0,1,3) and
// (2,3,1). With Cast Reflections on, two more texture vertices (-1,0,0) and
// (-1,1,0) and the back faces (3,1,0) and (1,3,2) with the texture mirrored
// and material index 1 (the front faces get material index 0; without
// reflections the material index is left as a new face has it). Every face
// has smoothing group 0 and hides the shared diagonal (edges 1, 0, 1).
// The bounding-box cache is invalidated.
//
// Refused, with |billboard| emptied and false returned: a subject height that
// is 0 or not finite, a subject width or a Height that is not finite. Content
// whose angle count is out of range is refused by the caller through
// IsRenderableContent before the texture update runs.
bool BuildBillboard(const BillboardParams& params, Mesh& billboard);

// Rebuilds |objectMesh| from |iconMesh|: the same vertices times |height|
// (all three coordinates), the same faces with their vertex indexes,
// smoothing group and edge visibility. The bounding-box cache is
// invalidated. A |height| that is not finite leaves |objectMesh| empty.
void BuildObjectMeshFromIcon(const Mesh& iconMesh, float height, Mesh& objectMesh);

// The outcome of reading an OVL file's icon mesh.
enum class IconMeshLoad {
  kLoaded,   // |iconMesh| holds the block's mesh, the centre offset is set
  kNoFile,   // the file cannot be opened: nothing was changed
  kRefused,  // the block is unusable (pointCount below 1, a negative
             // faceCount, cut short by the end of the file, a face naming a
             // missing vertex): |iconMesh| is emptied, the centre offset is
             // left as it was
};

// Reads the icon mesh block of the OVL file |path| into |iconMesh|:
// pointCount - 1 vertices, each stored coordinate times the 32-bit factor
// 1 / scale (1 when scale is 0), and faceCount faces with their three vertex
// indexes, their edge visibility and smoothing group 1. The first value of
// the block's last point record goes to |centerOffset| (when not null).
IconMeshLoad LoadIconMeshFile(const char* path, Mesh& iconMesh, double* centerOffset);
