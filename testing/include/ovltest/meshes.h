// Small meshes for the tests of the rasteriser and the render path. For
// tests that link the host.
#pragma once

#include "mesh.h"

namespace ovltest {

// A square of half-size |h| in the plane z = |z| (its front, when |facing|,
// towards +Z: a camera at the origin looking down -Z sees it for z < 0),
// texture coordinates 0..1 with v = 1 at the top, two faces with material
// ids |id0| and |id1|.
inline Mesh Square(float h, float z, bool facing = true, MtlID id0 = 0, MtlID id1 = 0) {
  Mesh m;
  m.setNumVerts(4);
  m.setVert(0, -h, -h, z);
  m.setVert(1, h, -h, z);
  m.setVert(2, h, h, z);
  m.setVert(3, -h, h, z);
  m.setNumTVerts(4);
  m.setTVert(0, 0, 0, 0);
  m.setTVert(1, 1, 0, 0);
  m.setTVert(2, 1, 1, 0);
  m.setTVert(3, 0, 1, 0);
  m.setNumFaces(2);
  m.setNumTVFaces(2);
  if (facing) {
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    m.tvFace[0].setTVerts(0, 1, 2);
    m.tvFace[1].setTVerts(0, 2, 3);
  } else {
    m.faces[0].setVerts(0, 2, 1);
    m.faces[1].setVerts(0, 3, 2);
    m.tvFace[0].setTVerts(0, 2, 1);
    m.tvFace[1].setTVerts(0, 3, 2);
  }
  m.faces[0].setMatID(id0);
  m.faces[1].setMatID(id1);
  return m;
}

}  // namespace ovltest
