// Parameter blocks: a numbered set of typed values owned by an object
// (usually its reference 0). Animatable parameters keep keys over time and
// interpolate between them; the others hold one value. A block carries the
// version of its descriptor so that scenes saved with an older descriptor
// are converted after loading (ParamBlockPLCB).
#pragma once

#include "ioapi.h"
#include "point3.h"
#include "ref.h"

enum ParamType { TYPE_FLOAT = 0, TYPE_INT = 1, TYPE_RGBA = 2, TYPE_POINT3 = 3, TYPE_BOOL = 4 };

class UserType;

// One parameter of a descriptor array.
struct ParamBlockDescID {
  ParamType type;
  UserType* user;   // unused, null
  BOOL animatable;  // keeps keys over time
  DWORD id;         // identity across versions of the descriptor
};

// One version of a descriptor array.
struct ParamVersionDesc {
  ParamBlockDescID* desc = nullptr;
  int count = 0;
  DWORD version = 0;

  constexpr ParamVersionDesc() noexcept = default;
  constexpr ParamVersionDesc(ParamBlockDescID* d, int c, DWORD v) noexcept : desc(d), count(c), version(v) {}
};

// How a value is shown to the user; world distances are converted to the
// scene's display units.
enum DimType { DIM_WORLD = 0, DIM_ANGLE = 1, DIM_COLOR = 2, DIM_PERCENT = 3, DIM_NORMALIZED = 4, DIM_CUSTOM = 5 };

class ParamDimension {
 public:
  virtual ~ParamDimension() = default;
  virtual DimType DimensionType() = 0;
  // Internal value -> value shown, and back.
  virtual float Convert(float value) = 0;
  virtual float Unconvert(float value) = 0;
};

// The world-distance dimension and the plain (unit-less) one.
extern ParamDimension* stdWorldDim;
extern ParamDimension* defaultDim;

class IParamBlock;

// Indexed access to a set of values by parameter index and time. Both
// parameter blocks and plug-in records of class-wide values offer it.
class IParamArray {
 public:
  virtual ~IParamArray() = default;
  // Each setter stores the value of parameter |i| at |t|; each getter
  // writes it and narrows |ivalid| to the time over which it holds. TRUE
  // when the index and type fit; otherwise nothing changes.
  virtual BOOL SetPoint3Value(int i, TimeValue t, const Point3& v) { (void)i; (void)t; (void)v; return FALSE; }
  virtual BOOL SetIntValue(int i, TimeValue t, int v) { (void)i; (void)t; (void)v; return FALSE; }
  virtual BOOL SetFloatValue(int i, TimeValue t, float v) { (void)i; (void)t; (void)v; return FALSE; }
  virtual BOOL GetPoint3Value(int i, TimeValue t, Point3& v, Interval& ivalid) {
    (void)i; (void)t; (void)v; (void)ivalid; return FALSE;
  }
  virtual BOOL GetIntValue(int i, TimeValue t, int& v, Interval& ivalid) {
    (void)i; (void)t; (void)v; (void)ivalid; return FALSE;
  }
  virtual BOOL GetFloatValue(int i, TimeValue t, float& v, Interval& ivalid) {
    (void)i; (void)t; (void)v; (void)ivalid; return FALSE;
  }
  // The parameter block behind the array, if there is one.
  virtual IParamBlock* GetParamBlock() { return nullptr; }
  // Whether parameter |i| has a key at |t|.
  virtual BOOL KeyFrameAtTime(int i, TimeValue t) { (void)i; (void)t; return FALSE; }

  // The same calls under the overloaded names.
  BOOL SetValue(int i, TimeValue t, int v) { return SetIntValue(i, t, v); }
  BOOL SetValue(int i, TimeValue t, float v) { return SetFloatValue(i, t, v); }
  // A double literal (72.0) is taken as a float value, not as ambiguous.
  BOOL SetValue(int i, TimeValue t, double v) { return SetFloatValue(i, t, static_cast<float>(v)); }
  BOOL SetValue(int i, TimeValue t, const Point3& v) { return SetPoint3Value(i, t, v); }
  BOOL GetValue(int i, TimeValue t, int& v, Interval& ivalid) { return GetIntValue(i, t, v, ivalid); }
  BOOL GetValue(int i, TimeValue t, float& v, Interval& ivalid) { return GetFloatValue(i, t, v, ivalid); }
  BOOL GetValue(int i, TimeValue t, Point3& v, Interval& ivalid) { return GetPoint3Value(i, t, v, ivalid); }
  // Reads where the caller does not want the validity (GetValue(i, t, v, FOREVER)).
  BOOL GetValue(int i, TimeValue t, int& v, const Interval& ignored) {
    Interval iv = ignored;
    return GetIntValue(i, t, v, iv);
  }
  BOOL GetValue(int i, TimeValue t, float& v, const Interval& ignored) {
    Interval iv = ignored;
    return GetFloatValue(i, t, v, iv);
  }
  BOOL GetValue(int i, TimeValue t, Point3& v, const Interval& ignored) {
    Interval iv = ignored;
    return GetPoint3Value(i, t, v, iv);
  }
};

// The host's parameter block. Values are converted between int and float
// on access (an int parameter read as float gives the integer; a float read
// as int is rounded to nearest). Changing a value notifies the dependents
// with REFMSG_CHANGE.
class IParamBlock : public ReferenceTarget, public IParamArray {
 public:
  virtual int NumParams() = 0;
  virtual ParamType GetParameterType(int i) = 0;
  virtual DWORD GetParamID(int i) = 0;
  virtual BOOL IsAnimatable(int i) = 0;
  virtual DWORD GetVersion() = 0;
  // Keys of an animatable parameter (a parameter that is not animatable has none).
  virtual int NumKeys(int i) = 0;
  virtual TimeValue KeyTime(int i, int key) = 0;
  // Removes every key of parameter |i| but keeps its value at |t| as its one value.
  virtual void RemoveKeys(int i, TimeValue t) = 0;
  // The time over which every parameter keeps its value at |t|.
  virtual Interval Validity(TimeValue t) = 0;
  // Name and dimension, asked of the object that owns the block.
  virtual CStr GetParamName(int i) = 0;
  virtual ParamDimension* GetParamDimension(int i) = 0;
  // Copies the values of every parameter of |from| whose id and type this
  // block also has (used by the version conversion).
  virtual void CopyValuesById(IParamBlock* from) = 0;

  IParamBlock* GetParamBlock() override { return this; }
};

// A new block from |count| descriptors with |version|. Parameters start at
// 0 (0.0). Null when the descriptor is unusable (count < 1, null array,
// duplicate ids).
IParamBlock* CreateParameterBlock(ParamBlockDescID* pdesc, int count, DWORD version);

// The post-load callback that converts a block loaded in an old version:
// when the block in reference |refNum| of |target| has the version of one
// of |old| (or any older version), a new block of the current version
// replaces it, values copied by parameter id, new parameters at their
// defaults (0). A block of the current version is left alone. A block of a
// version newer than the current one fails the load with a message.
class ParamBlockPLCB : public PostLoadCallback {
 public:
  ParamBlockPLCB(ParamVersionDesc* old, int oldCount, ParamVersionDesc* current, ReferenceTarget* target,
                 int refNum)
      : old_(old), oldCount_(oldCount), current_(current), target_(target), refNum_(refNum) {}
  void proc(ILoad* iload) override;
  // Before other callbacks, so that theirs see the current version.
  int Priority() override { return 0; }

 private:
  ParamVersionDesc* old_;
  int oldCount_;
  ParamVersionDesc* current_;
  ReferenceTarget* target_;
  int refNum_;
};

// The class identity of the host's parameter block (saved with scenes).
constexpr Class_ID PARAMETER_BLOCK_CLASS(0x1900, 0);
