// The host's parameter block, its dimensions, its class for scene files and
// its post-load conversion.
#include <algorithm>
#include <cmath>
#include <vector>

#include "classdesc.h"
#include "iparamb.h"
#include "object.h"
#include "paramblock_impl.h"
#include "scene_io.h"

namespace {

class WorldDimension : public ParamDimension {
 public:
  DimType DimensionType() override { return DIM_WORLD; }
  float Convert(float value) override { return value; }
  float Unconvert(float value) override { return value; }
};

class PlainDimension : public ParamDimension {
 public:
  DimType DimensionType() override { return DIM_CUSTOM; }
  float Convert(float value) override { return value; }
  float Unconvert(float value) override { return value; }
};

WorldDimension g_world;
PlainDimension g_plain;

bool IsVector(ParamType t) { return t == TYPE_POINT3 || t == TYPE_RGBA; }
// Takes a wide integer so that a raw number can be checked before it is cast to ParamType.
bool IsKnownType(long long t) { return t >= TYPE_FLOAT && t <= TYPE_BOOL; }

// Integer-valued parameters hold whole numbers.
ParamValue Normalised(ParamType type, ParamValue v) {
  // With the default rounding mode halves go to the even number: 2.5 becomes 2 and 3.5 becomes 4.
  if (type == TYPE_INT || type == TYPE_BOOL) v.v[0] = std::nearbyint(v.v[0]);
  // Scalars use the first component only; the others are zeroed so that no stale numbers travel
  // along.
  if (!IsVector(type)) v.v[1] = v.v[2] = 0.0;
  return v;
}

}  // namespace

ParamDimension* stdWorldDim = &g_world;
ParamDimension* defaultDim = &g_plain;

// Trusts its arguments: CreateParameterBlock has checked the count, the types and the ids before
// it calls this.
ParamBlock::ParamBlock(const ParamBlockDescID* desc, int count, DWORD version) : version_(version) {
  params_.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    params_[static_cast<std::size_t>(i)].type = desc[i].type;
    params_[static_cast<std::size_t>(i)].animatable = desc[i].animatable != FALSE;
    params_[static_cast<std::size_t>(i)].id = desc[i].id;
  }
}

// Returns null for an index out of range, which the public accessors turn into their failure
// result. The pointer holds only until params_ is replaced, as Load does.
ParamBlock::Param* ParamBlock::At(int i) {
  if (i < 0 || i >= static_cast<int>(params_.size())) return nullptr;
  return &params_[static_cast<std::size_t>(i)];
}

// Returns the value at t and narrows ivalid to the time it holds for; ivalid is never widened, so
// one interval can be passed through several parameters. A parameter that is not animatable or has
// at most one key is constant and leaves it alone. Before the first key and after the last the end
// value holds.
ParamValue ParamBlock::ValueAt(const Param& p, TimeValue t, Interval& ivalid) {
  if (!p.animatable || p.keys.size() <= 1) {
    return p.keys.empty() ? p.value : p.keys.front().second;
  }
  const auto& k = p.keys;
  if (t <= k.front().first) {
    ivalid &= Interval(TIME_NegInfinity, k.front().first);
    return k.front().second;
  }
  if (t >= k.back().first) {
    ivalid &= Interval(k.back().first, TIME_PosInfinity);
    return k.back().second;
  }
  // Finds the first key later than t. The checks above leave t after the first key and before the
  // last, so both hi and the key in front of it exist.
  auto hi = std::upper_bound(k.begin(), k.end(), t,
                             [](TimeValue tt, const std::pair<TimeValue, ParamValue>& key) { return tt < key.first; });
  auto lo = hi - 1;
  // Between two keys the value may differ at each instant, so it holds for t alone.
  ivalid &= Interval(t, t);
  // Keys lie in strictly increasing time order, so the divisor is not zero. With keys 0 -> 10 and
  // 100 -> 20, t = 25 gives u = 0.25 and 12.5; an integer parameter then rounds that to 12.
  const double u = static_cast<double>(t - lo->first) / static_cast<double>(hi->first - lo->first);
  ParamValue r;
  for (int c = 0; c < 3; ++c) r.v[c] = lo->second.v[c] + (hi->second.v[c] - lo->second.v[c]) * u;
  return Normalised(p.type, r);
}

// The common end of the setters. An animatable parameter gets a key at t, even on its first write;
// any other just takes the value, whatever t is. Dependents are told afterwards, which is what
// makes an owning object drop its mesh.
bool ParamBlock::Store(int i, TimeValue t, ParamValue v) {
  Param* p = At(i);
  if (p == nullptr) return false;
  v = Normalised(p->type, v);
  if (!p->animatable) {
    p->value = v;
  } else {
    // Finds the first key not earlier than t: the one to overwrite if the times are equal, else
    // the place to insert. With keys at 0 and 100, a write at 50 goes in front of 100, which keeps
    // the order ValueAt searches by.
    auto it = std::lower_bound(p->keys.begin(), p->keys.end(), t,
                               [](const std::pair<TimeValue, ParamValue>& key, TimeValue tt) { return key.first < tt; });
    if (it != p->keys.end() && it->first == t)
      it->second = v;
    else
      p->keys.insert(it, {t, v});
    // Also kept beside the keys, as the value Save writes for the parameter itself.
    p->value = v;
  }
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  return true;
}

// Works for every scalar type, not just floats: 2.6 written to an integer parameter is stored as
// 3. Vector parameters are refused.
BOOL ParamBlock::SetFloatValue(int i, TimeValue t, float v) {
  Param* p = At(i);
  if (p == nullptr || IsVector(p->type)) return FALSE;
  return Store(i, t, ParamValue{{v, 0.0, 0.0}}) ? TRUE : FALSE;
}

BOOL ParamBlock::SetIntValue(int i, TimeValue t, int v) {
  Param* p = At(i);
  if (p == nullptr || IsVector(p->type)) return FALSE;
  return Store(i, t, ParamValue{{static_cast<double>(v), 0.0, 0.0}}) ? TRUE : FALSE;
}

BOOL ParamBlock::SetPoint3Value(int i, TimeValue t, const Point3& v) {
  Param* p = At(i);
  if (p == nullptr || !IsVector(p->type)) return FALSE;
  return Store(i, t, ParamValue{{v.x, v.y, v.z}}) ? TRUE : FALSE;
}

// On failure neither v nor ivalid is touched.
BOOL ParamBlock::GetFloatValue(int i, TimeValue t, float& v, Interval& ivalid) {
  Param* p = At(i);
  if (p == nullptr || IsVector(p->type)) return FALSE;
  v = static_cast<float>(ValueAt(*p, t, ivalid).v[0]);
  return TRUE;
}

BOOL ParamBlock::GetIntValue(int i, TimeValue t, int& v, Interval& ivalid) {
  Param* p = At(i);
  if (p == nullptr || IsVector(p->type)) return FALSE;
  const double d = std::nearbyint(ValueAt(*p, t, ivalid).v[0]);
  // Clamped first, because converting a double outside the range of int is undefined: 3e9 yields
  // 2147483647. The lowest int is written as a difference since 2147483648 alone does not fit an
  // int.
  v = d >= 2147483647.0 ? 2147483647 : d <= -2147483648.0 ? (-2147483647 - 1) : static_cast<int>(d);
  return TRUE;
}

BOOL ParamBlock::GetPoint3Value(int i, TimeValue t, Point3& v, Interval& ivalid) {
  Param* p = At(i);
  if (p == nullptr || !IsVector(p->type)) return FALSE;
  const ParamValue r = ValueAt(*p, t, ivalid);
  v = Point3(r.v[0], r.v[1], r.v[2]);
  return TRUE;
}

BOOL ParamBlock::KeyFrameAtTime(int i, TimeValue t) {
  Param* p = At(i);
  if (p == nullptr) return FALSE;
  for (const auto& k : p->keys)
    if (k.first == t) return TRUE;
  return FALSE;
}

// An index out of range also reads as TYPE_FLOAT, so the result does not tell whether the
// parameter exists.
ParamType ParamBlock::GetParameterType(int i) {
  Param* p = At(i);
  return p != nullptr ? p->type : TYPE_FLOAT;
}

DWORD ParamBlock::GetParamID(int i) {
  Param* p = At(i);
  return p != nullptr ? p->id : 0xFFFFFFFF;
}

BOOL ParamBlock::IsAnimatable(int i) {
  Param* p = At(i);
  return p != nullptr && p->animatable ? TRUE : FALSE;
}

int ParamBlock::NumKeys(int i) {
  Param* p = At(i);
  return p != nullptr ? static_cast<int>(p->keys.size()) : 0;
}

// Returns 0 for a missing key, which is a valid key time too; check against NumKeys first.
TimeValue ParamBlock::KeyTime(int i, int key) {
  Param* p = At(i);
  if (p == nullptr || key < 0 || key >= static_cast<int>(p->keys.size())) return 0;
  return p->keys[static_cast<std::size_t>(key)].first;
}

void ParamBlock::RemoveKeys(int i, TimeValue t) {
  Param* p = At(i);
  if (p == nullptr) return;
  Interval iv = FOREVER;
  // The value at t is taken while the keys still exist, so the parameter stays frozen at what it
  // showed then. The interval is needed only for the call.
  p->value = ValueAt(*p, t, iv);
  p->keys.clear();
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// Intersects the validity of all parameters. If one has keys at 0 and 100 and the rest are
// constant, t = 150 gives the time from 100 on, and t = 50 gives just 50. UpdateMesh uses this as
// the life of its mesh.
Interval ParamBlock::Validity(TimeValue t) {
  Interval iv = FOREVER;
  for (const Param& p : params_) ValueAt(p, t, iv);
  return iv;
}

// The block stores no names or dimensions of its own; they come from the first dependent that is a
// SimpleObject. A block without one has empty names and the default dimension.
SimpleObject* ParamBlock::Owner() {
  for (ReferenceMaker* m : Dependents())
    if (auto* o = dynamic_cast<SimpleObject*>(m)) return o;
  return nullptr;
}

CStr ParamBlock::GetParamName(int i) {
  SimpleObject* o = Owner();
  return o != nullptr ? o->ParameterName(i) : CStr();
}

ParamDimension* ParamBlock::GetParamDimension(int i) {
  SimpleObject* o = Owner();
  return o != nullptr ? o->ParameterDimension(i) : defaultDim;
}

CStr ParamBlock::SubAnimName(int i) { return GetParamName(i); }

// Matches parameters by id, not by position, so the two blocks may differ in order and count. A
// parameter with no partner, or whose partner is a vector where it is a scalar or the reverse,
// keeps what it has. Among scalar types values are converted.
void ParamBlock::CopyValuesById(IParamBlock* from) {
  auto* src = dynamic_cast<ParamBlock*>(from);
  if (src == nullptr) return;
  for (Param& p : params_) {
    auto it = std::find_if(src->params_.begin(), src->params_.end(), [&](const Param& q) { return q.id == p.id; });
    if (it == src->params_.end() || IsVector(it->type) != IsVector(p.type)) continue;
    Interval iv = FOREVER;
    // The plain value is the source's value at time 0. A parameter that cannot be animated keeps
    // just that and loses the source's keys.
    p.value = Normalised(p.type, ValueAt(*it, 0, iv));
    p.keys.clear();
    if (p.animatable)
      for (const auto& k : it->keys) p.keys.emplace_back(k.first, Normalised(p.type, k.second));
  }
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// Copies values and keys into a new block, which the caller receives. The dependents of the
// original are not copied here.
ReferenceTarget* ParamBlock::Clone(RemapDir& remap) {
  auto* copy = new ParamBlock();
  copy->version_ = version_;
  copy->params_ = params_;
  BaseClone(this, copy, remap);
  return copy;
}

namespace {

// The key's form depends on the type: three floats, one float or an integer. ReadValue must choose
// the same way.
void WriteValue(ISave* isave, const char* key, ParamType type, const ParamValue& v) {
  if (IsVector(type))
    isave->WriteFloats(key, {static_cast<float>(v.v[0]), static_cast<float>(v.v[1]), static_cast<float>(v.v[2])});
  else if (type == TYPE_FLOAT)
    isave->WriteFloat(key, v.v[0]);
  else
    isave->WriteInt(key, static_cast<long long>(v.v[0]));
}

// Leaves v unchanged when the field cannot be read.
bool ReadValue(ILoad* iload, const char* key, ParamType type, ParamValue& v) {
  if (IsVector(type)) {
    std::vector<float> f;
    if (!iload->ReadFloats(key, f, 3)) return false;
    v = ParamValue{{f[0], f[1], f[2]}};
    return true;
  }
  if (type == TYPE_FLOAT) {
    float f = 0;
    if (!iload->ReadFloat(key, f)) return false;
    v = ParamValue{{f, 0.0, 0.0}};
    return true;
  }
  int n = 0;
  if (!iload->ReadInt(key, n)) return false;
  v = ParamValue{{static_cast<double>(n), 0.0, 0.0}};
  return true;
}

}  // namespace

// Writes the fields Load reads, under the same names. The keys list appears for every animatable
// parameter, even when it is empty.
IOResult ParamBlock::Save(ISave* isave) {
  isave->WriteInt("version", version_);
  isave->BeginList("params");
  for (const Param& p : params_) {
    isave->BeginGroup(nullptr);
    isave->WriteInt("id", p.id);
    isave->WriteInt("type", p.type);
    isave->WriteBool("animatable", p.animatable);
    WriteValue(isave, "value", p.type, p.value);
    if (p.animatable) {
      isave->BeginList("keys");
      for (const auto& k : p.keys) {
        isave->BeginGroup(nullptr);
        isave->WriteInt("time", k.first);
        WriteValue(isave, "value", p.type, k.second);
        isave->EndGroup();
      }
      isave->EndList();
    }
    isave->EndGroup();
  }
  isave->EndList();
  return IO_OK;
}

IOResult ParamBlock::Load(ILoad* iload) {
  ULONG version = 0;
  if (!iload->ReadUInt("version", version)) return IO_ERROR;
  std::size_t count = 0;
  if (!iload->EnterList("params", count)) return IO_ERROR;
  // Filled aside and moved into the block at the very end, so a failed load leaves the block as it
  // was.
  std::vector<Param> params(count);
  for (std::size_t i = 0; i < count; ++i) {
    Param& p = params[i];
    if (!iload->EnterItem(i)) return IO_ERROR;
    long long type = 0;
    ULONG id = 0;
    bool animatable = false;
    if (!iload->ReadUInt("id", id) || !iload->ReadInt("type", type, TYPE_FLOAT, TYPE_BOOL) ||
        !iload->ReadBool("animatable", animatable))
      return IO_ERROR;
    if (!IsKnownType(type)) return IO_ERROR;
    // Ids must be unique because CopyValuesById finds parameters by them; with duplicates the
    // second could not be reached.
    for (std::size_t j = 0; j < i; ++j)
      if (params[j].id == id) {
        iload->Fail("field \"id\": parameter id " + std::to_string(id) + " appears twice");
        return IO_ERROR;
      }
    p.id = id;
    p.type = static_cast<ParamType>(type);
    p.animatable = animatable;
    if (!ReadValue(iload, "value", p.type, p.value)) return IO_ERROR;
    p.value = Normalised(p.type, p.value);
    // An animatable parameter without a keys list is accepted and holds its plain value.
    if (animatable && iload->Has("keys")) {
      std::size_t nk = 0;
      if (!iload->EnterList("keys", nk)) return IO_ERROR;
      for (std::size_t k = 0; k < nk; ++k) {
        if (!iload->EnterItem(k)) return IO_ERROR;
        int t = 0;
        ParamValue v;
        if (!iload->ReadInt("time", t) || !ReadValue(iload, "value", p.type, v)) return IO_ERROR;
        // Times must strictly increase: ValueAt searches by them and divides by their difference.
        // Times 0, 50, 50 fail at the third key.
        if (!p.keys.empty() && t <= p.keys.back().first) {
          iload->Fail("field \"time\": keys must be in increasing time order");
          return IO_ERROR;
        }
        p.keys.emplace_back(t, Normalised(p.type, v));
        // Each item and list entered is left again before the next is entered; the last Leave
        // closes "params".
        iload->Leave();
      }
      iload->Leave();
    }
    iload->Leave();
  }
  iload->Leave();
  version_ = version;
  params_ = std::move(params);
  return IO_OK;
}

// Returns null for a missing descriptor, a count below 1, an unknown type or a repeated id.
// Otherwise the caller gets a new block.
IParamBlock* CreateParameterBlock(ParamBlockDescID* pdesc, int count, DWORD version) {
  if (pdesc == nullptr || count < 1) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (!IsKnownType(pdesc[i].type)) return nullptr;
    for (int j = 0; j < i; ++j)
      if (pdesc[j].id == pdesc[i].id) return nullptr;
  }
  return new ParamBlock(pdesc, count, version);
}

// Runs after loading and brings a block saved under an older version up to the current one. For a
// file at version 1 and a plug-in at version 3 it builds a version 3 block, copies what matches by
// id in a single step and puts it in the old one's place. Equal versions need no work.
void ParamBlockPLCB::proc(ILoad* iload) {
  if (target_ == nullptr || current_ == nullptr) return;
  auto* pb = dynamic_cast<IParamBlock*>(target_->GetReference(refNum_));
  if (pb == nullptr) return;
  const DWORD v = pb->GetVersion();
  if (v == current_->version) return;
  // A newer block may hold parameters this plug-in does not know, so the load fails instead of
  // dropping them.
  if (v > current_->version) {
    iload->Fail("parameter block version " + std::to_string(v) + " is newer than this plug-in's version " +
                std::to_string(current_->version));
    return;
  }
  (void)old_;
  (void)oldCount_;
  IParamBlock* fresh = CreateParameterBlock(current_->desc, current_->count, current_->version);
  if (fresh == nullptr) {
    iload->Fail("the current parameter block descriptor is unusable");
    return;
  }
  // Copied before the exchange, while the target still refers to the old block.
  fresh->CopyValuesById(pb);
  target_->ReplaceReference(refNum_, fresh, TRUE);
}

namespace {

// Scene files hold parameter blocks as records of their own; the class is
// always known to them and never listed in a panel.
class ParamBlockClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 0; }
  // Makes an empty block for Load to fill. The cast matters: a void pointer carries no type, so it
  // has to be turned back into the same Animatable pointer that went in.
  void* CreateInstance(BOOL loading) override {
    (void)loading;
    return static_cast<Animatable*>(new ParamBlock());
  }
  const char* ClassDisplayName() override { return "Parameters"; }
  SClass_ID SuperClassIdentity() override { return PARAMETER_BLOCK_CLASS_ID; }
  Class_ID ClassIdentity() override { return PARAMETER_BLOCK_CLASS; }
  const char* CategoryName() override { return ""; }
};

// Its constructor runs during static initialisation and registers the class without a call from
// elsewhere. The descriptor is a static so that the registered pointer stays valid after the
// constructor returns.
struct RegisterParamBlockClass {
  RegisterParamBlockClass() {
    static ParamBlockClassDesc desc;
    RegisterKeptSceneClass(&desc);
  }
} registerParamBlockClass;

}  // namespace
