// The host's materials and maps: MtlBase, Mtl, Texmap bases, MultiMtl,
// StdMat, BitmapTex, MultiTex, their factories and class descriptors.
#include <algorithm>
#include <cmath>

#include "bitmap.h"
#include "classdesc.h"
#include "module_loader.h"
#include "scene_io.h"
#include "scene/slot_kinds.h"
#include "stdmat.h"

// ---------------------------------------------------------------- MtlBase

void MtlBase::SetName(const CStr& name) { name_ = name; }

// Passes the same interval down to every sub-map, so each can narrow it. Empty slots are skipped.
void MtlBase::Update(TimeValue t, Interval& valid) {
  for (int i = 0; i < NumSubTexmaps(); ++i) {
    if (Texmap* m = GetSubTexmap(i)) m->Update(t, valid);
  }
}

IOResult MtlBase::Save(ISave* isave) {
  isave->WriteString("name", name_);
  return IO_OK;
}

// Derived classes call this first in their own Load, just as their Save writes the name first.
IOResult MtlBase::Load(ILoad* iload) {
  std::string name;
  if (!iload->ReadString("name", name)) return IO_ERROR;
  name_ = name;
  return IO_OK;
}

// Maps first, then sub-materials, each of which repeats this for its own. The recursion ends only
// because SetSubMtl and SetSubTexmap refuse loops.
void Mtl::Update(TimeValue t, Interval& valid) {
  MtlBase::Update(t, valid);
  for (int i = 0; i < NumSubMtls(); ++i) {
    if (Mtl* m = GetSubMtl(i)) m->Update(t, valid);
  }
}

// Hands the request down the map tree; a map that owns an image, such as BitmapTex, overrides it.
void Texmap::LoadMapFiles(TimeValue t) {
  for (int i = 0; i < NumSubTexmaps(); ++i) {
    if (Texmap* m = GetSubTexmap(i)) m->LoadMapFiles(t);
  }
}

namespace {

// A slot filled with a target of the wrong kind (from a damaged scene file)
// is remembered so that Load can refuse the record.
template <typename T>
T* SlotCast(RefTargetHandle target, bool* mismatch) {
  // An empty slot is not a mismatch. The flag is only ever set here, never cleared, so one bad
  // slot stays remembered while later ones succeed.
  if (target == nullptr) return nullptr;
  T* typed = dynamic_cast<T*>(target);
  if (typed == nullptr) *mismatch = true;
  return typed;
}

void NotifyChanged(ReferenceTarget* t, PartID part) { t->NotifyDependents(FOREVER, part, REFMSG_CHANGE); }

// Whether |to| can be reached from |from| through reference slots. Putting
// |from| into a slot of |to| would then close a loop that reference counting
// never frees and that Update and EvalUV would follow for ever.
bool Reaches(ReferenceTarget* from, ReferenceTarget* to) {
  // A null start reaches nothing, so clearing a slot always passes the loop check.
  if (from == nullptr) return false;
  std::vector<ReferenceTarget*> todo{from};
  // Each target is queued once, so maps shared by several materials are not walked again and the
  // search ends even if a loop already exists. An explicit stack keeps deep graphs off the call
  // stack.
  std::vector<ReferenceTarget*> seen{from};
  while (!todo.empty()) {
    ReferenceTarget* t = todo.back();
    todo.pop_back();
    // Tested on the start as well, so putting a material or map into itself counts as a loop.
    if (t == to) return true;
    for (int i = 0; i < t->NumRefs(); ++i) {
      ReferenceTarget* r = t->GetReference(i);
      if (r != nullptr && std::find(seen.begin(), seen.end(), r) == seen.end()) {
        seen.push_back(r);
        todo.push_back(r);
      }
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- MultiMtl

MultiMtl::~MultiMtl() = default;

void MultiMtl::SetNumSubMtls(int n) {
  // Out-of-range requests are clamped, not refused: a negative count becomes 0.
  n = std::max(0, std::min(n, kMaxSubMtls));
  const int old = static_cast<int>(subs_.size());
  if (n == old) return;
  // Surplus slots are released from the top down and before the resize, while SetReference still
  // accepts their indices. Going from 5 to 2 releases 4, 3 and 2; resizing first would drop the
  // pointers without releasing the references.
  for (int i = old - 1; i >= n; --i) ReplaceReference(i, nullptr, TRUE);
  subs_.resize(static_cast<std::size_t>(n), nullptr);
  NotifyDependents(FOREVER, PART_MTL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

Mtl* MultiMtl::GetSubMtl(int i) {
  return i >= 0 && i < static_cast<int>(subs_.size()) ? subs_[static_cast<std::size_t>(i)] : nullptr;
}

void MultiMtl::SetSubMtl(int i, Mtl* m) {
  // A bad index or a loop is ignored without a report. If A already holds B, putting A into B
  // leaves B unchanged.
  if (i < 0 || i >= static_cast<int>(subs_.size()) || Reaches(m, this)) return;
  if (ReplaceReference(i, m, TRUE) == REF_SUCCEED) NotifyChanged(this, PART_MTL);
}

// The first sub-material stands for the whole; an empty or missing slot 0 gives a default colour.
Color MultiMtl::GetDiffuse(TimeValue t) {
  Mtl* first = GetSubMtl(0);
  return first != nullptr ? first->GetDiffuse(t) : Color();
}

// Reference i is sub-material i, with no offset, since a multi-material has no parameter block.
RefTargetHandle MultiMtl::GetReference(int i) { return GetSubMtl(i); }

void MultiMtl::SetReference(int i, RefTargetHandle target) {
  if (i < 0 || i >= static_cast<int>(subs_.size())) return;
  subs_[static_cast<std::size_t>(i)] = SlotCast<Mtl>(target, &badSlot_);
}

bool MultiMtl::AcceptsReference(int, RefTargetHandle target, CStr& expected) {
  return SlotTakes<Mtl>(target, true, "a material", expected);
}

// Makes room for references up to n - 1 without dropping existing ones. Zero is allowed here, as
// the material has no fixed slot.
bool MultiMtl::SetNumRefs(int n) {
  if (n < 0 || n > kMaxSubMtls) return false;
  if (n > static_cast<int>(subs_.size())) subs_.resize(static_cast<std::size_t>(n), nullptr);
  return true;
}

ReferenceTarget* MultiMtl::Clone(RemapDir& remap) {
  auto* copy = new MultiMtl();
  CopyBaseTo(copy);
  // The copy needs its slots before the loop, because SetReference ignores an index past the end
  // of subs_.
  copy->SetNumSubMtls(NumSubMtls());
  for (int i = 0; i < NumSubMtls(); ++i) copy->ReplaceReference(i, remap.CloneRef(subs_[static_cast<std::size_t>(i)]));
  BaseClone(this, copy, remap);
  return copy;
}

IOResult MultiMtl::Save(ISave* isave) {
  MtlBase::Save(isave);
  isave->WriteInt("count", static_cast<long long>(subs_.size()));
  return IO_OK;
}

// Expects the slots to have been filled through SetReference beforehand and then checks them
// against the stored count.
IOResult MultiMtl::Load(ILoad* iload) {
  if (MtlBase::Load(iload) != IO_OK) return IO_ERROR;
  int count = 0;
  if (!iload->ReadInt("count", count, 0, kMaxSubMtls)) return IO_ERROR;
  if (badSlot_) {
    iload->Fail("a sub-material slot holds something that is not a material");
    return IO_ERROR;
  }
  if (static_cast<int>(subs_.size()) > count) {
    iload->Fail("more sub-material slots than the count " + std::to_string(count));
    return IO_ERROR;
  }
  // Trailing empty slots are restored and kept: with a count of 4 and two slots present, slots 2
  // and 3 come back null. The slot number is what callers select by, so gaps are never closed.
  subs_.resize(static_cast<std::size_t>(count), nullptr);
  return IO_OK;
}

// ---------------------------------------------------------------- StdMat

namespace {

// The standard material's parameters, in block order.
ParamBlockDescID kStdMatParams[] = {
    {TYPE_RGBA, nullptr, TRUE, 0},   // ambient
    {TYPE_RGBA, nullptr, TRUE, 1},   // diffuse
    {TYPE_RGBA, nullptr, TRUE, 2},   // specular
    {TYPE_FLOAT, nullptr, TRUE, 3},  // glossiness
    {TYPE_FLOAT, nullptr, TRUE, 4},  // specular level
    {TYPE_FLOAT, nullptr, TRUE, 5},  // self-illumination
    {TYPE_FLOAT, nullptr, TRUE, 6},  // opacity
    {TYPE_INT, nullptr, FALSE, 7},   // two-sided
    {TYPE_INT, nullptr, FALSE, 8},   // faceted
};
constexpr DWORD kStdMatParamVersion = 1;
// Nine entries at present. Load refuses a block with any other number of parameters, so adding one
// to the table also affects which saved materials can be read.
constexpr int kStdMatParamCount = static_cast<int>(sizeof kStdMatParams / sizeof kStdMatParams[0]);

bool InMapRange(int i) { return i >= 0 && i < STD_NUM_TEXMAPS; }

}  // namespace

// The block has to be in place before the colour and value setters run, since they do nothing
// while pblock_ is null. Every map starts enabled at full amount.
StdMat::StdMat() {
  amounts_.fill(1.0f);
  enabled_.fill(true);
  ReplaceReference(0, CreateParameterBlock(kStdMatParams, kStdMatParamCount, kStdMatParamVersion));
  SetAmbient(Color(0.588f, 0.588f, 0.588f), 0);
  SetDiffuse(Color(0.588f, 0.588f, 0.588f), 0);
  SetSpecular(Color(0.9f, 0.9f, 0.9f), 0);
  SetShininess(0.1f, 0);
  SetOpacity(1.0f, 0);
}

StdMat::~StdMat() = default;

// Without a block the result is 0. The validity interval is local and dropped, so callers learn
// the value at |t| but not how long it holds.
float StdMat::GetFloat(int index, TimeValue t) {
  float v = 0.0f;
  Interval valid = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(index, t, v, valid);
  return v;
}

// Colours live in the block as Point3, so red, green and blue travel as x, y and z here and in
// SetColor.
Color StdMat::GetColor(int index, TimeValue t) {
  Point3 p;
  Interval valid = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(index, t, p, valid);
  return Color(p.x, p.y, p.z);
}

void StdMat::SetFloat(int index, float v, TimeValue t) {
  if (pblock_ != nullptr) pblock_->SetValue(index, t, v);
}

void StdMat::SetColor(int index, const Color& c, TimeValue t) {
  if (pblock_ != nullptr) pblock_->SetValue(index, t, Point3(c.r, c.g, c.b));
}

// The two switches are stored as the integers 0 and 1 at time 0, and are read back at the same
// time.
void StdMat::SetTwoSided(BOOL on) {
  if (pblock_ != nullptr) pblock_->SetValue(kParamTwoSided, 0, on ? 1 : 0);
}

BOOL StdMat::GetTwoSided() {
  int v = 0;
  Interval valid = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(kParamTwoSided, 0, v, valid);
  return v != 0 ? TRUE : FALSE;
}

void StdMat::SetFaceted(BOOL on) {
  if (pblock_ != nullptr) pblock_->SetValue(kParamFaceted, 0, on ? 1 : 0);
}

BOOL StdMat::GetFaceted() {
  int v = 0;
  Interval valid = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(kParamFaceted, 0, v, valid);
  return v != 0 ? TRUE : FALSE;
}

// These accessors pass values on without clamping; only the map amounts are limited to 0..1.
void StdMat::SetShinStr(float v, TimeValue t) { SetFloat(kParamSpecularLevel, v, t); }
float StdMat::GetShinStr(TimeValue t) { return GetFloat(kParamSpecularLevel, t); }
void StdMat::SetSelfIllum(float v, TimeValue t) { SetFloat(kParamSelfIllum, v, t); }
float StdMat::GetSelfIllum(TimeValue t) { return GetFloat(kParamSelfIllum, t); }
void StdMat::SetOpacity(float v, TimeValue t) { SetFloat(kParamOpacity, v, t); }
float StdMat::GetOpacity(TimeValue t) { return GetFloat(kParamOpacity, t); }
Color StdMat::GetAmbient(TimeValue t) { return GetColor(kParamAmbient, t); }
Color StdMat::GetDiffuse(TimeValue t) { return GetColor(kParamDiffuse, t); }
Color StdMat::GetSpecular(TimeValue t) { return GetColor(kParamSpecular, t); }
float StdMat::GetShininess(TimeValue t) { return GetFloat(kParamGlossiness, t); }
void StdMat::SetAmbient(const Color& c, TimeValue t) { SetColor(kParamAmbient, c, t); }
void StdMat::SetDiffuse(const Color& c, TimeValue t) { SetColor(kParamDiffuse, c, t); }
void StdMat::SetSpecular(const Color& c, TimeValue t) { SetColor(kParamSpecular, c, t); }
void StdMat::SetShininess(float v, TimeValue t) { SetFloat(kParamGlossiness, v, t); }

Texmap* StdMat::GetSubTexmap(int i) { return InMapRange(i) ? maps_[static_cast<std::size_t>(i)] : nullptr; }

// Map i sits in reference slot i + 1 because slot 0 is the parameter block. Dependents hear of the
// change only if the replacement succeeded.
void StdMat::SetSubTexmap(int i, Texmap* m) {
  if (!InMapRange(i) || Reaches(m, this)) return;
  if (ReplaceReference(i + 1, m, TRUE) == REF_SUCCEED) NotifyChanged(this, PART_TEXMAP);
}

void StdMat::SetTexmapAmt(int i, float amount, TimeValue t) {
  (void)t;
  // An amount that is not finite is ignored, since clamping a NaN would keep it and Load would
  // then refuse the saved record. Others are clamped: 1.5 becomes 1. Amounts are not animated, so
  // |t| plays no part.
  if (InMapRange(i) && std::isfinite(amount)) amounts_[static_cast<std::size_t>(i)] = std::clamp(amount, 0.0f, 1.0f);
}

float StdMat::GetTexmapAmt(int i, TimeValue t) {
  (void)t;
  return InMapRange(i) ? amounts_[static_cast<std::size_t>(i)] : 0.0f;
}

void StdMat::EnableMap(int i, BOOL on) {
  if (InMapRange(i)) enabled_[static_cast<std::size_t>(i)] = on != FALSE;
}

// A map index out of range reads as disabled, just as GetTexmapAmt gives 0 for it.
BOOL StdMat::MapEnabled(int i) { return InMapRange(i) && enabled_[static_cast<std::size_t>(i)] ? TRUE : FALSE; }

RefTargetHandle StdMat::GetReference(int i) {
  if (i == 0) return pblock_;
  return GetSubTexmap(i - 1);
}

bool StdMat::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  if (i == 0) return SlotTakes<IParamBlock>(target, false, "a parameter block", expected);
  return SlotTakes<Texmap>(target, true, "a map", expected);
}

// Slot 0 is the block and slot i is map i - 1; any other index is ignored. Wrong kinds leave null
// and mark the material for Load to refuse.
void StdMat::SetReference(int i, RefTargetHandle target) {
  if (i == 0) {
    pblock_ = SlotCast<IParamBlock>(target, &badSlot_);
  } else if (InMapRange(i - 1)) {
    maps_[static_cast<std::size_t>(i - 1)] = SlotCast<Texmap>(target, &badSlot_);
  }
}

ReferenceTarget* StdMat::Clone(RemapDir& remap) {
  // Built without a block, since the loop below brings in the one that |remap| supplies for slot
  // 0.
  auto* copy = new StdMat(Empty{});
  CopyBaseTo(copy);
  copy->amounts_ = amounts_;
  copy->enabled_ = enabled_;
  for (int i = 0; i < NumRefs(); ++i) copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
  BaseClone(this, copy, remap);
  return copy;
}

IOResult StdMat::Save(ISave* isave) {
  MtlBase::Save(isave);
  isave->WriteFloats("mapAmounts", std::vector<float>(amounts_.begin(), amounts_.end()));
  isave->WriteInts("mapEnabled", std::vector<int>(enabled_.begin(), enabled_.end()));
  return IO_OK;
}

IOResult StdMat::Load(ILoad* iload) {
  if (MtlBase::Load(iload) != IO_OK) return IO_ERROR;
  std::vector<float> amounts;
  std::vector<int> enabled;
  if (!iload->ReadFloats("mapAmounts", amounts, STD_NUM_TEXMAPS)) return IO_ERROR;
  if (!iload->ReadInts("mapEnabled", enabled, STD_NUM_TEXMAPS)) return IO_ERROR;
  if (badSlot_) {
    iload->Fail("a slot of the standard material holds something of another kind");
    return IO_ERROR;
  }
  // The getters and setters address the block by fixed parameter indices, so its size must match
  // the table exactly. A missing block is refused too, because the material would then read as
  // zero everywhere.
  if (pblock_ == nullptr || pblock_->NumParams() != kStdMatParamCount) {
    iload->Fail("the standard material has no parameter block of its own");
    return IO_ERROR;
  }
  for (int i = 0; i < STD_NUM_TEXMAPS; ++i) {
    const float a = amounts[static_cast<std::size_t>(i)];
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(a >= 0.0f && a <= 1.0f)) {
      iload->Fail("map amount " + std::to_string(i) + " is outside 0..1");
      return IO_ERROR;
    }
    amounts_[static_cast<std::size_t>(i)] = a;
    enabled_[static_cast<std::size_t>(i)] = enabled[static_cast<std::size_t>(i)] != 0;
  }
  return IO_OK;
}

// ---------------------------------------------------------------- BitmapTex

BitmapTex::~BitmapTex() { Flush(); }

// Changes the name only. An image already loaded stays in use, because GetBitmap returns whatever
// bitmap_ holds, until Flush drops it and the next use reads the new name.
void BitmapTex::SetMapName(const char* name) {
  mapName_ = name != nullptr ? name : "";
  NotifyChanged(this, PART_TEXMAP);
}

// Releases the image and forgets any earlier failure, so the next GetBitmap tries again even under
// a name that failed before.
void BitmapTex::Flush() {
  if (bitmap_ != nullptr) bitmap_->DeleteThis();
  bitmap_ = nullptr;
  loadedName_.clear();
  failed_ = false;
  failedName_.clear();
  loadError_.clear();
}

void BitmapTex::Load() {
  Flush();
  // With no name or no bitmap manager there is nothing to try; this counts neither as an attempt
  // nor as a failure.
  if (mapName_.empty() || TheManager == nullptr) return;
  ++loadCount_;
  BitmapInfo bi;
  bi.SetName(mapName_.c_str());
  BMMRES status = BMMRES_SUCCESS;
  // Taken before the call so that an error left over from an earlier load is not mistaken for one
  // from this load.
  const unsigned long errorsBefore = TheManager->ErrorCount();
  bitmap_ = TheManager->Load(&bi, &status);
  if (bitmap_ != nullptr) {
    loadedName_ = mapName_;
  } else {
    failed_ = true;
    failedName_ = mapName_;
    // The plug-in's own report when it made one, else the result code's text.
    const bool reported = TheManager->ErrorCount() != errorsBefore && !TheManager->LastError().message.empty();
    const BMMRES code = reported ? TheManager->LastError().code : status;
    loadError_ = std::string(reported ? TheManager->LastError().message.c_str() : BMMResultText(code)) + " (code " +
                 std::to_string(code) + ")";
  }
}

Bitmap* BitmapTex::GetBitmap(TimeValue t) {
  (void)t;
  // Loads on first use. A name that has failed is not tried again, or each EvalUV call would go
  // back to the file; a changed name or a Flush allows a new attempt.
  if (bitmap_ == nullptr && !(failed_ && failedName_ == mapName_)) Load();
  return bitmap_;
}

void BitmapTex::LoadMapFiles(TimeValue t) {
  (void)t;
  // The file is read when the image is next used, so a map repointed many
  // times between two uses (a render's last update and the restore after
  // it) reads only the name it names then.
  Flush();
}

void BitmapTex::Update(TimeValue t, Interval& valid) {
  (void)valid;  // a still image holds for all time
  // Loads the image now if none is held, so the lookups that follow an update find it in memory.
  GetBitmap(t);
}

int BitmapTex::SetProperty(ULONG id, void* data) {
  (void)data;
  // Returns 1 only for the one request it handles and 0 for any other.
  if (id != PROPID_FLUSH_BITMAP) return 0;
  Flush();
  return 1;
}

AColor BitmapTex::EvalUV(TimeValue t, float u, float v) {
  Bitmap* map = GetBitmap(t);
  // Coordinates that are not finite are turned away here because they cannot be converted to an
  // integer pixel index.
  if (map == nullptr || map->Width() <= 0 || map->Height() <= 0 || !std::isfinite(u) || !std::isfinite(v)) {
    return AColor();
  }
  const int w = map->Width();
  const int h = map->Height();
  // Coordinates outside 0..1 take the edge pixel; the image does not repeat. With a width of 4, u
  // = 0.5 gives column 2, and u = 1 gives 4, clamped to 3.
  const int x = std::clamp(static_cast<int>(std::floor(u * static_cast<float>(w))), 0, w - 1);
  // Rows count from the top while v counts from the bottom, hence the flip: with a height of 4, v
  // = 1 gives row 0 and v = 0 gives 4, clamped to 3.
  const int y = std::clamp(static_cast<int>(std::floor((1.0f - v) * static_cast<float>(h))), 0, h - 1);
  BMM_Color_64 px;
  if (!map->GetPixels(x, y, 1, &px)) return AColor();
  // Channels are 16-bit, so dividing by the largest value maps them onto 0..1.
  constexpr float kFull = 65535.0f;
  return AColor(px.r / kFull, px.g / kFull, px.b / kFull, px.a / kFull);
}

// Copies the name but not the image. Each map deletes its own bitmap, so a shared pointer would be
// released twice; the copy loads its own on first use.
ReferenceTarget* BitmapTex::Clone(RemapDir& remap) {
  auto* copy = new BitmapTex();
  CopyBaseTo(copy);
  copy->mapName_ = mapName_;
  BaseClone(this, copy, remap);
  return copy;
}

IOResult BitmapTex::Save(ISave* isave) {
  MtlBase::Save(isave);
  isave->WriteString("fileName", mapName_);
  return IO_OK;
}

IOResult BitmapTex::Load(ILoad* iload) {
  if (MtlBase::Load(iload) != IO_OK) return IO_ERROR;
  std::string name;
  if (!iload->ReadString("fileName", name)) return IO_ERROR;
  // Drops any image that belongs to the previous name. The file itself is not opened until the map
  // is used.
  Flush();
  mapName_ = name;
  return IO_OK;
}

// ---------------------------------------------------------------- MultiTex

namespace {

ParamBlockDescID kMixParams[] = {
    {TYPE_RGBA, nullptr, TRUE, 0},   // colour 1
    {TYPE_RGBA, nullptr, TRUE, 1},   // colour 2
    {TYPE_FLOAT, nullptr, TRUE, 2},  // mix amount
};
constexpr DWORD kMixParamVersion = 1;
// Three entries at present; Load compares a stored block against this number.
constexpr int kMixParamCount = static_cast<int>(sizeof kMixParams / sizeof kMixParams[0]);

}  // namespace

// Starts with two empty map slots and the second colour set to white, so a fresh map has both ends
// of the mix ready.
MultiTex::MultiTex() {
  ReplaceReference(0, CreateParameterBlock(kMixParams, kMixParamCount, kMixParamVersion));
  if (pblock_ != nullptr) pblock_->SetValue(kParamColor2, 0, Point3(1.0f, 1.0f, 1.0f));
  maps_.resize(2, nullptr);
}

MultiTex::~MultiTex() = default;

void MultiTex::SetNumSubTexmaps(int n) {
  n = std::max(0, std::min(n, kMaxSubTexmaps));
  const int old = static_cast<int>(maps_.size());
  if (n == old) return;
  // Released from the top down before the vector shrinks, as in MultiMtl, but with an offset of
  // one for the parameter block in slot 0.
  for (int i = old - 1; i >= n; --i) ReplaceReference(i + 1, nullptr, TRUE);
  maps_.resize(static_cast<std::size_t>(n), nullptr);
  NotifyDependents(FOREVER, PART_TEXMAP, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

Texmap* MultiTex::GetSubTexmap(int i) {
  return i >= 0 && i < static_cast<int>(maps_.size()) ? maps_[static_cast<std::size_t>(i)] : nullptr;
}

void MultiTex::SetSubTexmap(int i, Texmap* m) {
  if (i < 0 || i >= static_cast<int>(maps_.size()) || Reaches(m, this)) return;
  if (ReplaceReference(i + 1, m, TRUE) == REF_SUCCEED) NotifyChanged(this, PART_TEXMAP);
}

// Stored as given; the limit to 0..1 is applied in EvalUV, so GetMixAmount can return a value
// outside it.
void MultiTex::SetMixAmount(float v, TimeValue t) {
  if (pblock_ != nullptr) pblock_->SetValue(kParamMix, t, v);
}

float MultiTex::GetMixAmount(TimeValue t) {
  float v = 0.0f;
  Interval valid = FOREVER;
  if (pblock_ != nullptr) pblock_->GetValue(kParamMix, t, v, valid);
  return v;
}

AColor MultiTex::EvalUV(TimeValue t, float u, float v) {
  // One end of the mix: the map in slot |i| if there is one, else the matching colour from the
  // block with full alpha.
  auto side = [&](int i, int colorParam) {
    if (Texmap* m = GetSubTexmap(i)) return m->EvalUV(t, u, v);
    Point3 c;
    Interval valid = FOREVER;
    if (pblock_ != nullptr) pblock_->GetValue(colorParam, t, c, valid);
    return AColor(c.x, c.y, c.z, 1.0f);
  };
  const float mix = std::clamp(GetMixAmount(t), 0.0f, 1.0f);
  // Both sides are evaluated even when the mix is 0 or 1. At 0.25 the result is three parts side 0
  // and one part side 1. Map slots beyond the first two do not take part.
  return Lerp(side(0, kParamColor1), side(1, kParamColor2), mix);
}

bool MultiTex::SetNumRefs(int n) {
  // The count includes the parameter block, so it is at least 1, and n = 3 means two map slots.
  // Existing slots are never dropped here.
  if (n < 1 || n > 1 + kMaxSubTexmaps) return false;
  if (n - 1 > static_cast<int>(maps_.size())) maps_.resize(static_cast<std::size_t>(n - 1), nullptr);
  return true;
}

RefTargetHandle MultiTex::GetReference(int i) {
  if (i == 0) return pblock_;
  return GetSubTexmap(i - 1);
}

bool MultiTex::AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
  if (i == 0) return SlotTakes<IParamBlock>(target, false, "a parameter block", expected);
  return SlotTakes<Texmap>(target, true, "a map", expected);
}

void MultiTex::SetReference(int i, RefTargetHandle target) {
  if (i == 0) {
    pblock_ = SlotCast<IParamBlock>(target, &badSlot_);
    return;
  }
  // The upper limit is inclusive because of the offset: with two maps, references 1 and 2 are
  // valid.
  if (i < 1 || i > static_cast<int>(maps_.size())) return;
  maps_[static_cast<std::size_t>(i - 1)] = SlotCast<Texmap>(target, &badSlot_);
}

ReferenceTarget* MultiTex::Clone(RemapDir& remap) {
  auto* copy = new MultiTex(Empty{});
  CopyBaseTo(copy);
  // Sized before the loop, since SetReference ignores indices past the end of maps_. The block
  // arrives through reference 0, as in StdMat.
  copy->maps_.resize(maps_.size(), nullptr);
  for (int i = 0; i < NumRefs(); ++i) copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
  BaseClone(this, copy, remap);
  return copy;
}

IOResult MultiTex::Save(ISave* isave) {
  MtlBase::Save(isave);
  isave->WriteInt("count", static_cast<long long>(maps_.size()));
  return IO_OK;
}

IOResult MultiTex::Load(ILoad* iload) {
  if (MtlBase::Load(iload) != IO_OK) return IO_ERROR;
  int count = 0;
  if (!iload->ReadInt("count", count, 0, kMaxSubTexmaps)) return IO_ERROR;
  if (badSlot_) {
    iload->Fail("a slot of the mix map holds something of another kind");
    return IO_ERROR;
  }
  // Colours and mix amount are read from the block by fixed index, so a missing block or one of
  // another size is refused.
  if (pblock_ == nullptr || pblock_->NumParams() != kMixParamCount) {
    iload->Fail("the mix map has no parameter block of its own");
    return IO_ERROR;
  }
  if (static_cast<int>(maps_.size()) > count) {
    iload->Fail("more sub-map slots than the count " + std::to_string(count));
    return IO_ERROR;
  }
  // Brings back trailing empty slots, which keep their number because slots 0 and 1 mean different
  // sides of the mix.
  maps_.resize(static_cast<std::size_t>(count), nullptr);
  return IO_OK;
}

// ---------------------------------------------------------------- factories

MultiMtl* NewDefaultMultiMtl() { return new MultiMtl(); }
// Gives a complete material with its own parameter block and default values, unlike the empty form
// used for loading and cloning.
StdMat* NewDefaultStdMat() { return new StdMat(); }
BitmapTex* NewDefaultBitmapTex() { return new BitmapTex(); }
MultiTex* NewDefaultMixTex() { return new MultiTex(); }

// ---------------------------------------------------------------- class descriptors

namespace {

// What the four host descriptors share: not offered in the creation panel,
// listed under the materials category.
class HostMtlClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 0; }
  const char* CategoryName() override { return "Materials"; }
};

}  // namespace

// The loading flag is ignored here and in the bitmap descriptor, because neither class creates a
// parameter block that a loaded one would replace.
class MultiMtlClassDesc : public HostMtlClassDesc {
 public:
  void* CreateInstance(BOOL) override { return new MultiMtl(); }
  const char* ClassDisplayName() override { return "Multi/Sub-Object"; }
  SClass_ID SuperClassIdentity() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassIdentity() override { return MULTI_MTL_CLASS_ID; }
};

class StdMatClassDesc : public HostMtlClassDesc {
 public:
  // A loaded material gets its parameter block from the file.
  void* CreateInstance(BOOL loading) override { return loading ? new StdMat(StdMat::Empty{}) : new StdMat(); }
  const char* ClassDisplayName() override { return "Standard"; }
  SClass_ID SuperClassIdentity() override { return MATERIAL_CLASS_ID; }
  Class_ID ClassIdentity() override { return DEFAULT_STDMAT_CLASS_ID; }
};

class BitmapTexClassDesc : public HostMtlClassDesc {
 public:
  void* CreateInstance(BOOL) override { return new BitmapTex(); }
  const char* ClassDisplayName() override { return "Bitmap"; }
  SClass_ID SuperClassIdentity() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassIdentity() override { return BITMAP_TEX_CLASS_ID; }
};

class MultiTexClassDesc : public HostMtlClassDesc {
 public:
  // A loaded map gets its parameter block from the file.
  void* CreateInstance(BOOL loading) override { return loading ? new MultiTex(MultiTex::Empty{}) : new MultiTex(); }
  const char* ClassDisplayName() override { return "Mix"; }
  SClass_ID SuperClassIdentity() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassIdentity() override { return MIX_TEX_CLASS_ID; }
};

ClassDesc* GetMultiMtlDesc() {
  // A function-local static, built on first use, so the registration below can ask for it during
  // static initialization; the pointer stays valid for callers that keep it.
  static MultiMtlClassDesc desc;
  return &desc;
}
ClassDesc* GetStdMatDesc() {
  static StdMatClassDesc desc;
  return &desc;
}
ClassDesc* GetBitmapTexDesc() {
  static BitmapTexClassDesc desc;
  return &desc;
}
ClassDesc* GetMixTexDesc() {
  static MultiTexClassDesc desc;
  return &desc;
}

namespace {

// Runs during static initialization and enters each descriptor in two places: the module loader's
// built-in classes and the scene classes.
struct RegisterMaterialClasses {
  RegisterMaterialClasses() {
    for (ClassDesc* d : {GetMultiMtlDesc(), GetStdMatDesc(), GetBitmapTexDesc(), GetMixTexDesc()}) {
      TheModuleLoader().AddBuiltinClass(d);
      RegisterSceneClass(d);
    }
  }
} registerMaterialClasses;

}  // namespace
