// Plain geometry the host offers a scene: a plane (on its local XY plane,
// centred on the node) and a box (standing on its local XY plane, centred in
// X and Y). Both are procedural objects whose parameter block holds their
// sizes, with texture coordinates 0..1 across each side; they are saved and
// loaded with scenes like any object.
#pragma once

#include "object.h"

class ClassDesc;

constexpr Class_ID PLANE_OBJECT_CLASS_ID(0x7A1E0001, 0x0B0E0001);
constexpr Class_ID BOX_OBJECT_CLASS_ID(0x7A1E0002, 0x0B0E0002);

class PlaneObject : public SimpleObject {
 public:
  static constexpr int kParamLength = 0;  // along local Y
  static constexpr int kParamWidth = 1;   // along local X
  // A plane of |width| x |length|; sizes below 0 are taken as 0.
  PlaneObject(float width = 100.0f, float length = 100.0f);
  void BuildObjectMesh(TimeValue t) override;
  Class_ID ClassIdentity() override { return PLANE_OBJECT_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Plane"; }
  const char* ObjectDisplayName() override { return "Plane"; }
  CStr ParameterName(int i) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Load(ILoad* iload) override;
  // Slot 0 takes the size parameter block, which may not be empty.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;

 private:
  struct Empty {};
  explicit PlaneObject(Empty) {}
  friend class PlaneObjectClassDesc;
};

class BoxObject : public SimpleObject {
 public:
  static constexpr int kParamLength = 0;  // along local Y
  static constexpr int kParamWidth = 1;   // along local X
  static constexpr int kParamHeight = 2;  // along local Z
  BoxObject(float width = 10.0f, float length = 10.0f, float height = 10.0f);
  void BuildObjectMesh(TimeValue t) override;
  Class_ID ClassIdentity() override { return BOX_OBJECT_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Box"; }
  const char* ObjectDisplayName() override { return "Box"; }
  CStr ParameterName(int i) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Load(ILoad* iload) override;
  // Slot 0 takes the size parameter block, which may not be empty.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;

 private:
  struct Empty {};
  explicit BoxObject(Empty) {}
  friend class BoxObjectClassDesc;
};

ClassDesc* GetPlaneObjectDesc();
ClassDesc* GetBoxObjectDesc();
