// Lights: objects of super class LIGHT_CLASS_ID. Each light carries a list
// of node names (NameTab) that is an exclusion list (the named nodes are not
// lit) or, with the NT_INCLUDE flag, an inclusion list (only they are lit).
#pragma once

#include <string>
#include <vector>

#include "color.h"
#include "iparamb.h"
#include "object.h"

class ClassDesc;
class INode;

// Flags of a NameTab.
constexpr DWORD NT_INCLUDE = 1u << 0;           // the list names the nodes lit, not those left out
constexpr DWORD NT_AFFECT_ILLUM = 1u << 1;      // the list applies to lighting
constexpr DWORD NT_AFFECT_SHADOWCAST = 1u << 2;  // the list applies to shadow casting

// A list of names with a flag word. Names compare byte by byte.
class NameTab {
 public:
  int Count() const { return static_cast<int>(names_.size()); }
  // The name at |i|, or null for an index out of range.
  const char* operator[](int i) const;
  // Appends |name| (null is refused, -1) and answers its index.
  int AddName(const char* name);
  // The index of |name|, or -1.
  int FindName(const char* name) const;
  // Removes the name at |i|; FALSE for an index out of range.
  BOOL RemoveName(int i);
  void Clear() { names_.clear(); }

  DWORD Flags() const { return flags_; }
  void SetFlags(DWORD flags) { flags_ = flags; }
  void SetFlag(DWORD f, BOOL on = TRUE) { flags_ = on ? (flags_ | f) : (flags_ & ~f); }
  BOOL TestFlag(DWORD f) const { return (flags_ & f) != 0 ? TRUE : FALSE; }

  const std::vector<std::string>& Names() const { return names_; }
  bool operator==(const NameTab& o) const { return flags_ == o.flags_ && names_ == o.names_; }

 private:
  std::vector<std::string> names_;
  DWORD flags_ = NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST;
};

// What every light offers.
class LightObject : public Object {
 public:
  SClass_ID SuperClassIdentity() override { return LIGHT_CLASS_ID; }
  // A light is not rendered itself.
  int IsRenderableObject() override { return 0; }
  // The light's exclusion or inclusion list.
  virtual NameTab& GetExclusionList() = 0;
  // Whether the light lights |node| by its list (null: FALSE).
  BOOL Illuminates(INode* node);
};

enum LightType { OMNI_LIGHT = 0, SPOT_LIGHT = 1, DIR_LIGHT = 2 };

constexpr Class_ID GEN_LIGHT_CLASS_ID(0x4C10, 0);

// The host's light: omni (from a point in all directions), spot (a cone
// along the node's local -Z) or directional (parallel along local -Z), with
// colour, intensity and, for spots, hotspot and falloff angles (radians),
// all animatable (reference 0 is the parameter block); on/off and the list
// are saved with the light.
class GenLight : public LightObject {
 public:
  static constexpr int kParamColor = 0;
  static constexpr int kParamIntensity = 1;
  static constexpr int kParamHotspot = 2;
  static constexpr int kParamFalloff = 3;

  explicit GenLight(LightType type = OMNI_LIGHT);
  ~GenLight() override;

  Class_ID ClassIdentity() override { return GEN_LIGHT_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Light"; }
  const char* ObjectDisplayName() override { return "Light"; }

  LightType Type() const { return type_; }
  void SetType(LightType type) { type_ = type; }
  BOOL GetUseLight() const { return on_ ? TRUE : FALSE; }
  void SetUseLight(BOOL on) { on_ = on != FALSE; }
  // Whether the light casts shadows (off by default); saved with the light.
  BOOL GetShadow() const { return shadow_ ? TRUE : FALSE; }
  void SetShadow(BOOL on) { shadow_ = on != FALSE; }
  Color GetRGBColor(TimeValue t);
  void SetRGBColor(TimeValue t, const Color& c);
  float GetIntensity(TimeValue t);
  void SetIntensity(TimeValue t, float v);
  float GetHotspot(TimeValue t);
  void SetHotspot(TimeValue t, float radians);
  float GetFallsize(TimeValue t);
  void SetFallsize(TimeValue t, float radians);

  NameTab& GetExclusionList() override { return exclusion_; }

  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? pblock_ : nullptr; }
  // Slot 0 takes the light's parameter block.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;

  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override { return i == 0 ? pblock_ : nullptr; }
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  // The longest list a scene file may give.
  static constexpr int kMaxListNames = 1 << 16;

 protected:
  void SetReference(int i, RefTargetHandle target) override;

 private:
  struct Empty {};
  explicit GenLight(Empty) {}
  friend class LightClassDesc;

  float GetFloat(int index, TimeValue t);

  IParamBlock* pblock_ = nullptr;
  LightType type_ = OMNI_LIGHT;
  bool on_ = true;
  bool shadow_ = false;
  NameTab exclusion_;
  bool badSlot_ = false;
};

// A new light, owned by the caller until a node refers to it: white,
// intensity 1, hotspot 40 degrees, falloff 45 degrees, on, an empty
// exclusion list.
GenLight* NewDefaultLight(LightType type = OMNI_LIGHT);

ClassDesc* GetLightDesc();
