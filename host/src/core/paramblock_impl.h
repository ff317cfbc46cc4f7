// The parameter block behind IParamBlock (private to the host library).
#pragma once

#include <utility>
#include <vector>

#include "iparamb.h"

class SimpleObject;

// A double holds every float and every 32-bit int exactly, so one layout serves these parameter
// types without rounding.
struct ParamValue {
  double v[3] = {0.0, 0.0, 0.0};  // v[0] alone for float, int and bool parameters
};

class ParamBlock : public IParamBlock {
 public:
  // Leaves version 0 and an empty params_, so NumParams() and NumSubs() both give 0.
  ParamBlock() = default;
  ParamBlock(const ParamBlockDescID* desc, int count, DWORD version);

  BOOL SetPoint3Value(int i, TimeValue t, const Point3& v) override;
  BOOL SetIntValue(int i, TimeValue t, int v) override;
  BOOL SetFloatValue(int i, TimeValue t, float v) override;
  BOOL GetPoint3Value(int i, TimeValue t, Point3& v, Interval& ivalid) override;
  BOOL GetIntValue(int i, TimeValue t, int& v, Interval& ivalid) override;
  BOOL GetFloatValue(int i, TimeValue t, float& v, Interval& ivalid) override;
  BOOL KeyFrameAtTime(int i, TimeValue t) override;

  int NumParams() override { return static_cast<int>(params_.size()); }
  ParamType GetParameterType(int i) override;
  DWORD GetParamID(int i) override;
  BOOL IsAnimatable(int i) override;
  DWORD GetVersion() override { return version_; }
  int NumKeys(int i) override;
  TimeValue KeyTime(int i, int key) override;
  void RemoveKeys(int i, TimeValue t) override;
  Interval Validity(TimeValue t) override;
  CStr GetParamName(int i) override;
  ParamDimension* GetParamDimension(int i) override;
  void CopyValuesById(IParamBlock* from) override;

  void ClassNameText(CStr& s) override { s = "Parameters"; }
  Class_ID ClassIdentity() override { return PARAMETER_BLOCK_CLASS; }
  SClass_ID SuperClassIdentity() override { return PARAMETER_BLOCK_CLASS_ID; }
  // Each parameter is one sub-animatable, so the sub-anim numbers run over the same range as the
  // parameter indices.
  int NumSubs() override { return NumParams(); }
  CStr SubAnimName(int i) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 private:
  // A fresh entry is a float parameter that cannot be animated, with id 0, value 0 and no keys.
  struct Param {
    ParamType type = TYPE_FLOAT;
    bool animatable = false;
    DWORD id = 0;
    ParamValue value;                                     // the value without keys
    // Whatever adds a key has to keep this order. The pair's first member is the time, the second
    // the value at that time.
    std::vector<std::pair<TimeValue, ParamValue>> keys;  // ascending time
  };
  Param* At(int i);
  static ParamValue ValueAt(const Param& p, TimeValue t, Interval& ivalid);
  bool Store(int i, TimeValue t, ParamValue v);
  SimpleObject* Owner();

  DWORD version_ = 0;
  // Indexed by parameter number, which is separate from Param::id. Growing the vector moves its
  // elements, so a Param pointer must not be kept across that.
  std::vector<Param> params_;
};
