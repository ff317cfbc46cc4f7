// The host's own materials and maps: the multi/sub-object material
// (MultiMtl), the standard material (StdMat), the bitmap map (BitmapTex) and
// the mix map (MultiTex), with the factories plug-ins make them by.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "iparamb.h"
#include "mtl.h"

class Bitmap;
class ClassDesc;

// Map slots of the standard material.
constexpr int ID_AM = 0;   // ambient
constexpr int ID_DI = 1;   // diffuse colour
constexpr int ID_SP = 2;   // specular colour
constexpr int ID_SH = 3;   // glossiness
constexpr int ID_SS = 4;   // specular level
constexpr int ID_SI = 5;   // self-illumination
constexpr int ID_OP = 6;   // opacity
constexpr int ID_FI = 7;   // filter colour
constexpr int ID_BU = 8;   // bump
constexpr int ID_RL = 9;   // reflection
constexpr int ID_RR = 10;  // refraction
constexpr int ID_DP = 11;  // displacement
constexpr int STD_NUM_TEXMAPS = 12;

// The property request that makes a bitmap map drop the image it has loaded,
// so that the next load reads the file it names now.
constexpr ULONG PROPID_FLUSH_BITMAP = 0x50;

// The multi/sub-object material, class (0x200, 0): a list of sub-materials,
// sub-material i drawn on faces of material index i. Reference slot i is
// sub-material i.
class MultiMtl : public Mtl {
 public:
  MultiMtl() = default;
  ~MultiMtl() override;

  Class_ID ClassIdentity() override { return MULTI_MTL_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Multi/Sub-Object"; }

  // Changes the number of sub-materials (negative counts as 0). New slots are
  // empty; sub-materials beyond the new count leave their slots and are
  // freed when nothing else refers to them, so a caller that wants to keep
  // one holds a reference to it first.
  void SetNumSubMtls(int n);
  int NumSubMtls() override { return static_cast<int>(subs_.size()); }
  Mtl* GetSubMtl(int i) override;
  void SetSubMtl(int i, Mtl* m) override;

  // The diffuse colour of sub-material 0.
  Color GetDiffuse(TimeValue t) override;

  int NumRefs() override { return static_cast<int>(subs_.size()); }
  // Grows to |n| sub-materials (the scene loader, before restoring slots).
  bool SetNumRefs(int n) override;
  // Every slot takes a material or nothing.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;

  RefTargetHandle GetReference(int i) override;
  int NumSubs() override { return NumSubMtls(); }
  Animatable* SubAnim(int i) override { return GetSubMtl(i); }
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  // The largest sub-material count a scene file may give.
  static constexpr int kMaxSubMtls = 1000;

 protected:
  void SetReference(int i, RefTargetHandle target) override;

 private:
  std::vector<Mtl*> subs_;
  bool badSlot_ = false;  // a loaded slot held something not a material
};

// The standard material, class (0x2, 0). Reference 0 is its parameter block
// (colours, glossiness, specular level, self-illumination, opacity, the
// two-sided and faceted switches; see StdMat::kParam*), references 1..12 its
// twelve map slots (slot i is reference i + 1).
class StdMat : public Mtl {
 public:
  // Parameter block indices.
  static constexpr int kParamAmbient = 0;
  static constexpr int kParamDiffuse = 1;
  static constexpr int kParamSpecular = 2;
  static constexpr int kParamGlossiness = 3;
  static constexpr int kParamSpecularLevel = 4;
  static constexpr int kParamSelfIllum = 5;
  static constexpr int kParamOpacity = 6;
  static constexpr int kParamTwoSided = 7;
  static constexpr int kParamFaceted = 8;

  StdMat();
  ~StdMat() override;

  Class_ID ClassIdentity() override { return DEFAULT_STDMAT_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Standard"; }

  // Two-sided: both sides of a face render. Off by default.
  void SetTwoSided(BOOL on);
  BOOL GetTwoSided();
  // Faceted shading: faces shade flat, ignoring smoothing. Off by default.
  void SetFaceted(BOOL on);
  BOOL GetFaceted();
  // Specular level (0 by default), self-illumination amount (0 none, 1 the
  // full colour; 0 by default) and opacity (1 by default) at |t|.
  void SetShinStr(float v, TimeValue t);
  float GetShinStr(TimeValue t);
  void SetSelfIllum(float v, TimeValue t);
  float GetSelfIllum(TimeValue t);
  void SetOpacity(float v, TimeValue t);
  float GetOpacity(TimeValue t);

  // The general material settings; glossiness (SetShininess) is 0..1,
  // 0.1 by default.
  Color GetAmbient(TimeValue t) override;
  Color GetDiffuse(TimeValue t) override;
  Color GetSpecular(TimeValue t) override;
  float GetShininess(TimeValue t) override;
  void SetAmbient(const Color& c, TimeValue t) override;
  void SetDiffuse(const Color& c, TimeValue t) override;
  void SetSpecular(const Color& c, TimeValue t) override;
  void SetShininess(float v, TimeValue t) override;

  // The twelve map slots (ID_AM .. ID_DP), each with an amount (0..1, 1 by
  // default) and an on/off switch (on by default).
  int NumSubTexmaps() override { return STD_NUM_TEXMAPS; }
  Texmap* GetSubTexmap(int i) override;
  void SetSubTexmap(int i, Texmap* m) override;
  void SetTexmapAmt(int i, float amount, TimeValue t);
  float GetTexmapAmt(int i, TimeValue t);
  void EnableMap(int i, BOOL on);
  BOOL MapEnabled(int i);

  IParamBlock* GetParamBlock() { return pblock_; }

  int NumRefs() override { return 1 + STD_NUM_TEXMAPS; }
  RefTargetHandle GetReference(int i) override;
  // Slot 0 takes the material's parameter block, the others a map or nothing.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;

  int NumSubs() override { return 1 + STD_NUM_TEXMAPS; }
  Animatable* SubAnim(int i) override { return GetReference(i); }
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 protected:
  void SetReference(int i, RefTargetHandle target) override;

 private:
  // For Clone and loading: no parameter block of its own yet.
  struct Empty {};
  explicit StdMat(Empty) {}
  friend class StdMatClassDesc;

  float GetFloat(int index, TimeValue t);
  Color GetColor(int index, TimeValue t);
  void SetFloat(int index, float v, TimeValue t);
  void SetColor(int index, const Color& c, TimeValue t);

  IParamBlock* pblock_ = nullptr;
  bool badSlot_ = false;
  std::array<Texmap*, STD_NUM_TEXMAPS> maps_{};
  std::array<float, STD_NUM_TEXMAPS> amounts_{};
  std::array<bool, STD_NUM_TEXMAPS> enabled_{};
};

// The bitmap map, class (0x240, 0): an image file, loaded through the bitmap
// manager, shown over the texture square.
//
// The image is loaded on first use and kept. Setting the file name does not
// drop the kept image: the property request PROPID_FLUSH_BITMAP drops it
// (the next use loads the file named then), and so does LoadMapFiles: the
// file is read on the next use, not at once.
class BitmapTex : public Texmap {
 public:
  BitmapTex() = default;
  ~BitmapTex() override;

  Class_ID ClassIdentity() override { return BITMAP_TEX_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Bitmap"; }

  // The image file the map names.
  void SetMapName(const char* name);
  const char* GetMapName() const { return mapName_.c_str(); }

  // The kept image, loading the named file first when there is none. Null
  // when the file cannot be loaded (a failed name is not tried again until
  // the name changes, a flush or LoadMapFiles). The map keeps ownership.
  Bitmap* GetBitmap(TimeValue t);
  // The name the kept image was loaded from ("" when none is kept).
  const std::string& LoadedName() const { return loadedName_; }
  // How many loads were attempted since the map was made.
  int LoadCount() const { return loadCount_; }
  // Why the last load of the named file failed, as the image I/O plug-in
  // reported it ("cannot open file (code 2)"); empty while the map holds an
  // image or has not tried to load one.
  const std::string& LoadError() const { return loadError_; }

  // Drops the kept image (and a failed name): the next use loads the file
  // named then.
  void LoadMapFiles(TimeValue t) override;
  // Loads the named file when no image is kept (GetBitmap).
  void Update(TimeValue t, Interval& valid) override;
  // PROPID_FLUSH_BITMAP drops the kept image (answers 1); other ids: 0.
  int SetProperty(ULONG id, void* data) override;
  // The image's pixel at (u, v), nearest pixel, v = 0 the bottom row.
  // Without an image: opaque black.
  AColor EvalUV(TimeValue t, float u, float v) override;

  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 private:
  void Flush();
  void Load();

  std::string mapName_;
  Bitmap* bitmap_ = nullptr;
  std::string loadedName_;
  std::string failedName_;
  std::string loadError_;
  bool failed_ = false;
  int loadCount_ = 0;
};

// The mix map, class (0x230, 0): sub-maps 0 and 1 mixed by an amount
// (0: all of map 0, 1: all of map 1). Reference 0 is its parameter block
// (value 0 colour 1, value 1 colour 2, shown where a map is missing;
// value 2 the mix amount); references 1.. its sub-maps (two by default).
class MultiTex : public Texmap {
 public:
  static constexpr int kParamColor1 = 0;
  static constexpr int kParamColor2 = 1;
  static constexpr int kParamMix = 2;

  MultiTex();
  ~MultiTex() override;

  Class_ID ClassIdentity() override { return MIX_TEX_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "Mix"; }

  // Changes the number of sub-maps (negative counts as 0), with the rules of
  // MultiMtl::SetNumSubMtls.
  void SetNumSubTexmaps(int n);
  int NumSubTexmaps() override { return static_cast<int>(maps_.size()); }
  Texmap* GetSubTexmap(int i) override;
  void SetSubTexmap(int i, Texmap* m) override;

  // The mix amount: value 2 of the parameter block.
  void SetMixAmount(float v, TimeValue t);
  float GetMixAmount(TimeValue t);
  IParamBlock* GetParamBlock() { return pblock_; }

  // Map 0 (or colour 1) and map 1 (or colour 2) mixed by the amount at |t|.
  AColor EvalUV(TimeValue t, float u, float v) override;

  int NumRefs() override { return 1 + static_cast<int>(maps_.size()); }
  // Grows to |n| - 1 sub-maps (the scene loader, before restoring slots).
  bool SetNumRefs(int n) override;
  // Slot 0 takes the map's parameter block, the others a map or nothing.
  bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) override;

  RefTargetHandle GetReference(int i) override;
  int NumSubs() override { return NumRefs(); }
  Animatable* SubAnim(int i) override { return GetReference(i); }
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

  // The largest sub-map count a scene file may give.
  static constexpr int kMaxSubTexmaps = 1000;

 protected:
  void SetReference(int i, RefTargetHandle target) override;

 private:
  struct Empty {};
  explicit MultiTex(Empty) {}
  friend class MultiTexClassDesc;

  IParamBlock* pblock_ = nullptr;
  std::vector<Texmap*> maps_;
  bool badSlot_ = false;
};

// New materials and maps with the host's defaults, owned by the caller until
// they are put into a reference slot (a node's material, a sub-material or
// sub-map slot). MultiMtl starts with no sub-materials, MultiTex with two
// empty sub-maps and mix amount 0, BitmapTex with no file name.
MultiMtl* NewDefaultMultiMtl();
StdMat* NewDefaultStdMat();
BitmapTex* NewDefaultBitmapTex();
MultiTex* NewDefaultMixTex();

// The class descriptors of the four, registered with the module loader and
// the scene-file class list when the host library loads.
ClassDesc* GetMultiMtlDesc();
ClassDesc* GetStdMatDesc();
ClassDesc* GetBitmapTexDesc();
ClassDesc* GetMixTexDesc();
