// Materials and maps: MtlBase (what both share: a name, sub-maps), Mtl (a
// material: sub-materials and the general material settings) and Texmap (a
// map: sub-maps, file loading, evaluation at a point of the surface).
//
// Sub-materials and sub-maps are reference slots, so the host's reference
// counting owns them: a material or map that no slot refers to any more is
// freed when it leaves its last slot (ReferenceMaker::ReplaceReference).
// One that was never put into a slot is the caller's, who frees it with
// DeleteThis.
#pragma once

#include "color.h"
#include "ioapi.h"
#include "ref.h"
#include "strclass.h"

class Texmap;
class Mtl;

class MtlBase : public ReferenceTarget {
 public:
  // The name the user sees.
  CStr& GetName() { return name_; }
  const CStr& GetName() const { return name_; }
  void SetName(const CStr& name);

  // Sub-maps by index: the count, the map in slot |i| (null for an empty or
  // unknown slot), and putting |m| (may be null) into slot |i|. A slot out of
  // range is ignored, and so is a map that contains this one (a loop). The
  // map that leaves the slot is freed when nothing else refers to it.
  virtual int NumSubTexmaps() { return 0; }
  virtual Texmap* GetSubTexmap(int i) { (void)i; return nullptr; }
  virtual void SetSubTexmap(int i, Texmap* m) { (void)i; (void)m; }

  // Brings the material or map up to date for |t| (a bitmap map loads its
  // image when it has none) and narrows |valid| to the time it stays so.
  // Sub-maps, and a material's sub-materials, are updated too.
  virtual void Update(TimeValue t, Interval& valid);

  // The name is saved by the base; classes that save fields of their own
  // call these first.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 protected:
  // Copies the name into |to|; classes' Clone calls it.
  void CopyBaseTo(MtlBase* to) const { to->name_ = name_; }

 private:
  CStr name_;
};

class Mtl : public MtlBase {
 public:
  SClass_ID SuperClassIdentity() override { return MATERIAL_CLASS_ID; }

  // Sub-materials by index, with the rules of the sub-maps.
  virtual int NumSubMtls() { return 0; }
  virtual Mtl* GetSubMtl(int i) { (void)i; return nullptr; }
  virtual void SetSubMtl(int i, Mtl* m) { (void)i; (void)m; }

  void Update(TimeValue t, Interval& valid) override;

  // The general material settings at |t|. A material without a setting
  // answers black or 0 and ignores the setter.
  virtual Color GetAmbient(TimeValue t) { (void)t; return Color(); }
  virtual Color GetDiffuse(TimeValue t) { (void)t; return Color(); }
  virtual Color GetSpecular(TimeValue t) { (void)t; return Color(); }
  // Glossiness, 0..1.
  virtual float GetShininess(TimeValue t) { (void)t; return 0.0f; }
  virtual void SetAmbient(const Color& c, TimeValue t) { (void)c; (void)t; }
  virtual void SetDiffuse(const Color& c, TimeValue t) { (void)c; (void)t; }
  virtual void SetSpecular(const Color& c, TimeValue t) { (void)c; (void)t; }
  virtual void SetShininess(float v, TimeValue t) { (void)v; (void)t; }
};

class Texmap : public MtlBase {
 public:
  SClass_ID SuperClassIdentity() override { return TEXMAP_CLASS_ID; }

  // (Re)loads the files the map shows, for |t|. Sub-maps load theirs too.
  virtual void LoadMapFiles(TimeValue t);

  // The map's colour at texture position (u, v) at |t|, u and v in 0..1
  // (0, 0 the lower left of an image). Opaque black by default.
  virtual AColor EvalUV(TimeValue t, float u, float v) { (void)t; (void)u; (void)v; return AColor(); }
};

// Whether |m| is non-null and of that class.
inline bool IsClass(Animatable* m, Class_ID cid) { return m != nullptr && m->ClassIdentity() == cid; }
