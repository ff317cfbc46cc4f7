// Cameras: an object of super class CAMERA_CLASS_ID with an animatable
// horizontal field of view. A camera looks down the local -Z axis of its
// node, with local +Y up.
#pragma once

#include "iparamb.h"
#include "object.h"

class ClassDesc;

constexpr Class_ID SIMPLE_CAMERA_CLASS_ID(0x4C20, 0);

class GenCamera : public Object {
 public:
  static constexpr float kDefaultFOV = 0.785398163f;  // 45 degrees

  GenCamera();
  ~GenCamera() override;

  Class_ID ClassIdentity() override { return SIMPLE_CAMERA_CLASS_ID; }
  SClass_ID SuperClassIdentity() override { return CAMERA_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Camera"; }
  const char* ObjectDisplayName() override { return "Camera"; }
  // A camera is not rendered.
  int IsRenderableObject() override { return 0; }

  // The horizontal field of view in radians at |t|; narrows |valid| when
  // given. The setter ignores values outside (0, pi).
  float GetFOV(TimeValue t, Interval* valid = nullptr);
  void SetFOV(TimeValue t, float fov);
  IParamBlock* GetParamBlock() { return pblock_; }

  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? pblock_ : nullptr; }
  // Slot 0 takes the camera's parameter block.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;

  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override { return i == 0 ? pblock_ : nullptr; }
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Load(ILoad* iload) override;

 protected:
  void SetReference(int i, RefTargetHandle target) override;

 private:
  struct Empty {};
  explicit GenCamera(Empty) {}
  friend class CameraClassDesc;

  IParamBlock* pblock_ = nullptr;
  bool badSlot_ = false;
};

// A new camera with field of view |fov| (radians), owned by the caller until
// a node refers to it.
GenCamera* NewDefaultCamera(float fov = GenCamera::kDefaultFOV);

ClassDesc* GetCameraDesc();
