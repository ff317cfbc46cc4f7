// Cameras and lights: their parameter blocks, exclusion lists, saving and
// loading, class descriptors.
#include <cmath>
#include <cstring>

#include "camera.h"
#include "classdesc.h"
#include "inode.h"
#include "light.h"
#include "module_loader.h"
#include "scene_io.h"
#include "scene/slot_kinds.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Position in this table is the index passed to GetValue and SetValue: the field of view is
// parameter 0, and Load expects a block of exactly one parameter.
ParamBlockDescID kCameraParams[] = {
    {TYPE_FLOAT, nullptr, TRUE, 0},  // field of view
};

// The order must agree with the kParam indices used by the accessors below, since values are found
// by position alone.
ParamBlockDescID kLightParams[] = {
    {TYPE_RGBA, nullptr, TRUE, 0},   // colour
    {TYPE_FLOAT, nullptr, TRUE, 1},  // intensity
    {TYPE_FLOAT, nullptr, TRUE, 2},  // hotspot
    {TYPE_FLOAT, nullptr, TRUE, 3},  // falloff
};

// Taken from the table so that the constructor and the check in Load stay in step. Adding a row
// also makes Load refuse blocks that have the old count.
constexpr int kLightParamCount = static_cast<int>(sizeof kLightParams / sizeof kLightParams[0]);

}  // namespace

// ---------------------------------------------------------------- camera

GenCamera::GenCamera() {
  // The block goes in first because SetFOV silently does nothing while pblock_ is null.
  ReplaceReference(0, CreateParameterBlock(kCameraParams, 1, 1));
  SetFOV(0, kDefaultFOV);
}

GenCamera::~GenCamera() = default;

// Without a block the result is kDefaultFOV, and the caller's interval is intersected with
// FOREVER, so it is not narrowed. The caller must initialise that interval, as it is combined and
// not overwritten.
float GenCamera::GetFOV(TimeValue t, Interval* valid) {
  float fov = kDefaultFOV;
  Interval v = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(0, t, fov, v);
  if (valid != nullptr) *valid &= v;
  return fov;
}

void GenCamera::SetFOV(TimeValue t, float fov) {
  // Written as a negated range test so that NaN is refused too; 0 and kPi themselves are also
  // outside the range. A refused value leaves the old one in place.
  if (!(fov > 0.0f && fov < kPi) || pblock_ == nullptr) return;
  pblock_->SetValue(0, t, fov);
}

bool GenCamera::AcceptsReference(int, RefTargetHandle target, CStr& expected) {
  return SlotTakes<IParamBlock>(target, false, "a parameter block", expected);
}

void GenCamera::SetReference(int i, RefTargetHandle target) {
  if (i != 0) return;
  pblock_ = dynamic_cast<IParamBlock*>(target);
  // The cast gives null for a target of another type. The flag remembers that, so Load can tell a
  // wrong target from an empty slot; a null target just clears the pointer.
  if (target != nullptr && pblock_ == nullptr) badSlot_ = true;
}

ReferenceTarget* GenCamera::Clone(RemapDir& remap) {
  auto* copy = new GenCamera(Empty{});
  copy->ReplaceReference(0, remap.CloneRef(pblock_));
  BaseClone(this, copy, remap);
  return copy;
}

IOResult GenCamera::Load(ILoad* iload) {
  // Nothing is read here, since the field of view lives in the block. Slot 0 must therefore be
  // filled before Load is called.
  if (badSlot_ || pblock_ == nullptr || pblock_->NumParams() != 1) {
    iload->Fail("the camera has no field-of-view parameter block");
    return IO_ERROR;
  }
  return IO_OK;
}

GenCamera* NewDefaultCamera(float fov) {
  auto* c = new GenCamera();
  // An angle outside the open range 0 to kPi is ignored, leaving the constructor's kDefaultFOV.
  c->SetFOV(0, fov);
  return c;
}

class CameraClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  // When loading, the default constructor and its block are bypassed; the block is expected to
  // arrive through slot 0, and Load checks that it did.
  void* CreateInstance(BOOL loading) override { return loading ? new GenCamera(GenCamera::Empty{}) : new GenCamera(); }
  const char* ClassDisplayName() override { return "Camera"; }
  SClass_ID SuperClassIdentity() override { return CAMERA_CLASS_ID; }
  Class_ID ClassIdentity() override { return SIMPLE_CAMERA_CLASS_ID; }
  const char* CategoryName() override { return "Standard"; }
};

ClassDesc* GetCameraDesc() {
  static CameraClassDesc desc;
  return &desc;
}

// ---------------------------------------------------------------- name lists

const char* NameTab::operator[](int i) const {
  // The pointer belongs to the stored string, so it must not be kept across changes to the list.
  return i >= 0 && i < Count() ? names_[static_cast<std::size_t>(i)].c_str() : nullptr;
}

// Duplicates are kept, each with its own index. The result is the new entry's index, or -1 for a
// null name.
int NameTab::AddName(const char* name) {
  if (name == nullptr) return -1;
  names_.emplace_back(name);
  return Count() - 1;
}

int NameTab::FindName(const char* name) const {
  if (name == nullptr) return -1;
  for (int i = 0; i < Count(); ++i) {
    if (names_[static_cast<std::size_t>(i)] == name) return i;
  }
  return -1;
}

BOOL NameTab::RemoveName(int i) {
  if (i < 0 || i >= Count()) return FALSE;
  // Later names move down one index, and only this entry goes, so a duplicate of the name stays
  // listed.
  names_.erase(names_.begin() + i);
  return TRUE;
}

BOOL LightObject::Illuminates(INode* node) {
  if (node == nullptr) return FALSE;
  const NameTab& list = GetExclusionList();
  const bool listed = list.FindName(node->GetName()) >= 0;
  // The flag turns the list's meaning round. With "Box" listed and NT_INCLUDE clear, Box is unlit
  // and other nodes are lit; with it set, only nodes named Box are lit. An empty list thus lights
  // every node or none.
  return (list.TestFlag(NT_INCLUDE) ? listed : !listed) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- light

GenLight::GenLight(LightType type) : type_(type) {
  // As with the camera, the block must exist before the setters run, because they skip a null
  // block.
  ReplaceReference(0, CreateParameterBlock(kLightParams, kLightParamCount, 1));
  SetRGBColor(0, Color(1.0f, 1.0f, 1.0f));
  SetIntensity(0, 1.0f);
  // Angles are held in radians: 40 degrees is about 0.698, and the 45 below about 0.785.
  SetHotspot(0, 40.0f * kPi / 180.0f);
  SetFallsize(0, 45.0f * kPi / 180.0f);
}

GenLight::~GenLight() = default;

// Shared by the scalar getters. It yields 0 when there is no block, and drops the validity
// interval, so callers cannot tell how long the value holds.
float GenLight::GetFloat(int index, TimeValue t) {
  float v = 0.0f;
  Interval valid = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(index, t, v, valid);
  return v;
}

Color GenLight::GetRGBColor(TimeValue t) {
  Point3 p;
  Interval valid = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(kParamColor, t, p, valid);
  return Color(p.x, p.y, p.z);
}

void GenLight::SetRGBColor(TimeValue t, const Color& c) {
  if (pblock_ != nullptr) pblock_->SetValue(kParamColor, t, Point3(c.r, c.g, c.b));
}

float GenLight::GetIntensity(TimeValue t) { return GetFloat(kParamIntensity, t); }
void GenLight::SetIntensity(TimeValue t, float v) {
  // Infinity and NaN are refused, but zero and negative intensities are stored.
  if (pblock_ != nullptr && std::isfinite(v)) pblock_->SetValue(kParamIntensity, t, v);
}
float GenLight::GetHotspot(TimeValue t) { return GetFloat(kParamHotspot, t); }
void GenLight::SetHotspot(TimeValue t, float radians) {
  if (pblock_ != nullptr && radians > 0.0f && radians < kPi) pblock_->SetValue(kParamHotspot, t, radians);
}
float GenLight::GetFallsize(TimeValue t) { return GetFloat(kParamFalloff, t); }
void GenLight::SetFallsize(TimeValue t, float radians) {
  if (pblock_ != nullptr && radians > 0.0f && radians < kPi) pblock_->SetValue(kParamFalloff, t, radians);
}

bool GenLight::AcceptsReference(int, RefTargetHandle target, CStr& expected) {
  return SlotTakes<IParamBlock>(target, false, "a parameter block", expected);
}

void GenLight::SetReference(int i, RefTargetHandle target) {
  if (i != 0) return;
  pblock_ = dynamic_cast<IParamBlock*>(target);
  if (target != nullptr && pblock_ == nullptr) badSlot_ = true;
}

ReferenceTarget* GenLight::Clone(RemapDir& remap) {
  // Plain members are copied directly, while the block is cloned through the remap so that the
  // copy does not share its parameters with this light.
  auto* copy = new GenLight(Empty{});
  copy->type_ = type_;
  copy->on_ = on_;
  copy->shadow_ = shadow_;
  copy->exclusion_ = exclusion_;
  copy->ReplaceReference(0, remap.CloneRef(pblock_));
  BaseClone(this, copy, remap);
  return copy;
}

IOResult GenLight::Save(ISave* isave) {
  // Colour, intensity and the two angles are not written here, as they live in the parameter
  // block. The key names must match those in Load.
  isave->WriteInt("type", type_);
  isave->WriteBool("on", on_);
  isave->WriteBool("shadow", shadow_);
  isave->WriteInt("listFlags", exclusion_.Flags());
  isave->WriteStrings("listNames", exclusion_.Names());
  return IO_OK;
}

IOResult GenLight::Load(ILoad* iload) {
  int type = 0;
  bool on = true;
  ULONG flags = 0;
  std::vector<std::string> names;
  // Values go into locals first, so a failed load leaves the light's members as they were. The
  // bounds given for "type" are what make the later cast to LightType valid.
  if (!iload->ReadInt("type", type, OMNI_LIGHT, DIR_LIGHT) || !iload->ReadBool("on", on) ||
      !iload->ReadUInt("listFlags", flags) || !iload->ReadStrings("listNames", names)) {
    return IO_ERROR;
  }
  // Scenes saved before lights kept a shadow switch have none: off.
  bool shadow = false;
  // A missing key is accepted, but one that is present and unreadable fails the load.
  if (iload->Has("shadow") && !iload->ReadBool("shadow", shadow)) return IO_ERROR;
  if (names.size() > static_cast<std::size_t>(kMaxListNames)) {
    iload->Fail("the light's list has more than " + std::to_string(kMaxListNames) + " names");
    return IO_ERROR;
  }
  // The getters and setters index the block by fixed positions, so one with a different number of
  // parameters is refused.
  if (badSlot_ || pblock_ == nullptr || pblock_->NumParams() != kLightParamCount) {
    iload->Fail("the light has no parameter block of its own");
    return IO_ERROR;
  }
  type_ = static_cast<LightType>(type);
  on_ = on;
  shadow_ = shadow;
  // The list is emptied first so that the loaded names replace the existing ones instead of being
  // added to them.
  exclusion_.Clear();
  exclusion_.SetFlags(flags);
  for (const std::string& n : names) exclusion_.AddName(n.c_str());
  return IO_OK;
}

GenLight* NewDefaultLight(LightType type) { return new GenLight(type); }

class LightClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  void* CreateInstance(BOOL loading) override { return loading ? new GenLight(GenLight::Empty{}) : new GenLight(); }
  const char* ClassDisplayName() override { return "Light"; }
  SClass_ID SuperClassIdentity() override { return LIGHT_CLASS_ID; }
  Class_ID ClassIdentity() override { return GEN_LIGHT_CLASS_ID; }
  const char* CategoryName() override { return "Standard"; }
};

ClassDesc* GetLightDesc() {
  static LightClassDesc desc;
  return &desc;
}

namespace {

// The constructor of the single object below does the registering during static initialisation.
// The descriptors are function-local statics, built on first call, so they are ready whatever the
// initialisation order.
struct RegisterCameraAndLight {
  RegisterCameraAndLight() {
    for (ClassDesc* d : {GetCameraDesc(), GetLightDesc()}) {
      TheModuleLoader().AddBuiltinClass(d);
      RegisterSceneClass(d);
    }
  }
} registerCameraAndLight;

}  // namespace
