// The host's plane and box: parameter blocks, meshes, class descriptors.
#include "primitives.h"

#include <algorithm>

#include "classdesc.h"
#include "iparamb.h"
#include "module_loader.h"
#include "scene_io.h"
#include "scene/slot_kinds.h"

namespace {

// Builds a flat rectangle and a box whose sizes live in a parameter block held in reference slot
// 0. BuildObjectMesh reads each size through Size, which hands ivalid to the block, then empties
// the mesh and refills it with AddQuad. A loaded object takes another path: its descriptor makes
// it through the Empty constructor, the scene reader fills slot 0, and Load then checks the
// block's parameter count. During static initialisation one object registers both descriptors with
// the module loader and with the scene class list.
ParamBlockDescID kPlaneParams[] = {
    {TYPE_FLOAT, nullptr, TRUE, 0},  // length
    {TYPE_FLOAT, nullptr, TRUE, 1},  // width
};
ParamBlockDescID kBoxParams[] = {
    {TYPE_FLOAT, nullptr, TRUE, 0},  // length
    {TYPE_FLOAT, nullptr, TRUE, 1},  // width
    {TYPE_FLOAT, nullptr, TRUE, 2},  // height
};

// A missing block gives size 0 and a negative value is raised to 0, so no quad is turned inside
// out. Keep the argument order of std::max: with 0.0f first, a NaN also comes out as 0.
float Size(IParamBlock* block, int i, TimeValue t, Interval& valid) {
  float v = 0.0f;
  if (block != nullptr) block->GetValue(i, t, v, valid);
  return std::max(0.0f, v);
}

// Appends the quad a, b, c, d (counter-clockwise seen from outside) with
// texture coordinates (0,0), (1,0), (1,1), (0,1) and material index |id|.
void AddQuad(Mesh& m, const Point3& a, const Point3& b, const Point3& c, const Point3& d, MtlID id) {
  // The counts are read before the arrays grow because they are the first free indices. For a
  // box's second quad v is 4 and f is 2, so it fills vertices 4 to 7 and faces 2 and 3.
  const int v = m.getNumVerts(), f = m.getNumFaces();
  m.setNumVerts(v + 4, TRUE);
  m.setNumTVerts(v + 4, TRUE);
  m.setNumFaces(f + 2, TRUE);
  m.setNumTVFaces(f + 2, TRUE);
  const Point3 corners[4] = {a, b, c, d};
  const Point3 uvs[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    m.setVert(v + i, corners[i]);
    m.setTVert(v + i, uvs[i]);
  }
  const DWORD base = static_cast<DWORD>(v);
  m.faces[f].setVerts(base, base + 1, base + 2);
  m.faces[f + 1].setVerts(base, base + 2, base + 3);
  // The edges are ab, bc, ca in the first triangle and ac, cd, da in the second. The 0 falls on
  // the shared diagonal both times, so only the quad's outline is marked visible.
  m.faces[f].setEdgeVisFlags(1, 1, 0);
  m.faces[f + 1].setEdgeVisFlags(0, 1, 1);
  m.tvFace[f].setTVerts(base, base + 1, base + 2);
  m.tvFace[f + 1].setTVerts(base, base + 2, base + 3);
  m.faces[f].setMatID(id);
  m.faces[f + 1].setMatID(id);
}

// Comparing the count catches a box record that points at a plane's block: both are IParamBlock
// objects, so AcceptsReference alone cannot tell them apart.
bool BlockFits(IParamBlock* block, int count, ILoad* iload, const char* what) {
  if (block != nullptr && block->NumParams() == count) return true;
  iload->Fail(std::string("the ") + what + " has no size parameter block");
  return false;
}

}  // namespace

PlaneObject::PlaneObject(float width, float length) {
  ReplaceReference(0, CreateParameterBlock(kPlaneParams, 2, 1));
  pblock->SetValue(kParamWidth, 0, std::max(0.0f, width));
  pblock->SetValue(kParamLength, 0, std::max(0.0f, length));
}

void PlaneObject::BuildObjectMesh(TimeValue t) {
  const float w = Size(pblock, kParamWidth, t, ivalid) * 0.5f;
  const float l = Size(pblock, kParamLength, t, ivalid) * 0.5f;
  mesh.FreeAll();
  AddQuad(mesh, {-w, -l, 0}, {w, -l, 0}, {w, l, 0}, {-w, l, 0}, 0);
}

CStr PlaneObject::ParameterName(int i) {
  return i == kParamLength ? CStr("Length") : i == kParamWidth ? CStr("Width") : CStr();
}

ReferenceTarget* PlaneObject::Clone(RemapDir& remap) {
  auto* copy = new PlaneObject(Empty{});
  copy->ReplaceReference(0, remap.CloneRef(pblock));
  BaseClone(this, copy, remap);
  return copy;
}

bool PlaneObject::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  return i != 0 || SlotTakes<IParamBlock>(target, false, "a parameter block", expected);
}

IOResult PlaneObject::Load(ILoad* iload) { return BlockFits(pblock, 2, iload, "plane") ? IO_OK : IO_ERROR; }

BoxObject::BoxObject(float width, float length, float height) {
  ReplaceReference(0, CreateParameterBlock(kBoxParams, 3, 1));
  pblock->SetValue(kParamWidth, 0, std::max(0.0f, width));
  pblock->SetValue(kParamLength, 0, std::max(0.0f, length));
  pblock->SetValue(kParamHeight, 0, std::max(0.0f, height));
}

void BoxObject::BuildObjectMesh(TimeValue t) {
  const float w = Size(pblock, kParamWidth, t, ivalid) * 0.5f;
  const float l = Size(pblock, kParamLength, t, ivalid) * 0.5f;
  // Height is not halved: the box stands on z = 0. With width 10 and height 4 it spans x from -5
  // to 5 and z from 0 to 4.
  const float h = Size(pblock, kParamHeight, t, ivalid);
  mesh.FreeAll();
  const Point3 p[8] = {{-w, -l, 0}, {w, -l, 0}, {w, l, 0}, {-w, l, 0},
                       {-w, -l, h}, {w, -l, h}, {w, l, h}, {-w, l, h}};
  // The corners run backwards compared with the top, so that this face points down.
  AddQuad(mesh, p[0], p[3], p[2], p[1], 0);  // bottom, seen from below
  AddQuad(mesh, p[4], p[5], p[6], p[7], 1);  // top
  AddQuad(mesh, p[0], p[1], p[5], p[4], 2);  // front (-Y)
  AddQuad(mesh, p[1], p[2], p[6], p[5], 3);  // right (+X)
  AddQuad(mesh, p[2], p[3], p[7], p[6], 4);  // back (+Y)
  AddQuad(mesh, p[3], p[0], p[4], p[7], 5);  // left (-X)
}

CStr BoxObject::ParameterName(int i) {
  return i == kParamLength ? CStr("Length") : i == kParamWidth ? CStr("Width") : i == kParamHeight ? CStr("Height") : CStr();
}

ReferenceTarget* BoxObject::Clone(RemapDir& remap) {
  auto* copy = new BoxObject(Empty{});
  copy->ReplaceReference(0, remap.CloneRef(pblock));
  BaseClone(this, copy, remap);
  return copy;
}

bool BoxObject::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  return i != 0 || SlotTakes<IParamBlock>(target, false, "a parameter block", expected);
}

IOResult BoxObject::Load(ILoad* iload) { return BlockFits(pblock, 3, iload, "box") ? IO_OK : IO_ERROR; }

class PlaneObjectClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  // The cast to Animatable* must come before the conversion to void*, because the scene reader
  // turns the void* back into exactly that type.
  void* CreateInstance(BOOL loading) override {
    return static_cast<Animatable*>(loading ? new PlaneObject(PlaneObject::Empty{}) : new PlaneObject());
  }
  const char* ClassDisplayName() override { return "Plane"; }
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassIdentity() override { return PLANE_OBJECT_CLASS_ID; }
  const char* CategoryName() override { return "Standard Primitives"; }
};

class BoxObjectClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  void* CreateInstance(BOOL loading) override {
    return static_cast<Animatable*>(loading ? new BoxObject(BoxObject::Empty{}) : new BoxObject());
  }
  const char* ClassDisplayName() override { return "Box"; }
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassIdentity() override { return BOX_OBJECT_CLASS_ID; }
  const char* CategoryName() override { return "Standard Primitives"; }
};

// A function-local static is built on the first call, so the descriptor exists when registration
// runs during static initialisation.
ClassDesc* GetPlaneObjectDesc() {
  static PlaneObjectClassDesc desc;
  return &desc;
}

ClassDesc* GetBoxObjectDesc() {
  static BoxObjectClassDesc desc;
  return &desc;
}

namespace {

struct RegisterPrimitives {
  RegisterPrimitives() {
    for (ClassDesc* d : {GetPlaneObjectDesc(), GetBoxObjectDesc()}) {
      TheModuleLoader().AddBuiltinClass(d);
      RegisterSceneClass(d);
    }
  }
} registerPrimitives;

}  // namespace
