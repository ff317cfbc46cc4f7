// ISave and ILoad: how each class writes and reads its own fields in a scene
// file. Every animatable of the scene is one record of named fields; these
// interfaces give typed access to the record of the animatable being saved
// or loaded. Groups and lists nest records inside a field.
//
// Reading never throws: a getter that finds its field missing, of the wrong
// type or out of range answers false and records an error that names the
// place (file, record, class, field path). A Load that sees false answers
// IO_ERROR; the scene load then stops with that message and leaves nothing
// of the file in the scene.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "matrix3.h"
#include "ref.h"

class ISave {
 public:
  virtual ~ISave() = default;

  virtual void WriteInt(const char* key, long long value) = 0;
  virtual void WriteFloat(const char* key, double value) = 0;
  virtual void WriteBool(const char* key, bool value) = 0;
  virtual void WriteString(const char* key, const std::string& value) = 0;
  // Raw bytes (stored as base64 text).
  virtual void WriteBytes(const char* key, const void* data, std::size_t size) = 0;
  virtual void WriteInts(const char* key, const std::vector<int>& values) = 0;
  virtual void WriteFloats(const char* key, const std::vector<float>& values) = 0;
  virtual void WriteStrings(const char* key, const std::vector<std::string>& values) = 0;
  // A pointer to another animatable of the scene (null allowed). The target
  // is saved too, once, however many times it is written. Use this for what
  // a class owns or knows besides its reference slots (a node's children).
  virtual void WriteRef(const char* key, ReferenceTarget* target) = 0;
  virtual void WriteRefs(const char* key, const std::vector<ReferenceTarget*>& targets) = 0;

  // Nesting: BeginGroup opens a record under |key| (inside a list, |key| is
  // ignored and the record is the list's next item); EndGroup closes it.
  // BeginList opens a list under |key|, EndList closes it.
  virtual void BeginGroup(const char* key) = 0;
  virtual void EndGroup() = 0;
  virtual void BeginList(const char* key) = 0;
  virtual void EndList() = 0;

  // Helpers over the calls above.
  void WritePoint3(const char* key, const Point3& p) { WriteFloats(key, {p.x, p.y, p.z}); }
  void WriteMatrix3(const char* key, const Matrix3& m) {
    std::vector<float> v;
    for (const auto& row : m.m) v.insert(v.end(), row, row + 3);
    WriteFloats(key, v);
  }
};

class PostLoadCallback;

class ILoad {
 public:
  virtual ~ILoad() = default;

  // Whether the current record has the field.
  virtual bool Has(const char* key) = 0;
  // Typed reads; each answers false and records the error when the field is
  // missing, of another type, or outside [lo, hi].
  virtual bool ReadInt(const char* key, long long& value, long long lo, long long hi) = 0;
  virtual bool ReadFloat(const char* key, double& value) = 0;  // finite numbers only
  virtual bool ReadBool(const char* key, bool& value) = 0;
  virtual bool ReadString(const char* key, std::string& value) = 0;
  virtual bool ReadBytes(const char* key, std::vector<unsigned char>& value) = 0;
  // Lists; with |count| >= 0 the list must have exactly that many elements.
  virtual bool ReadInts(const char* key, std::vector<int>& values, long long count = -1) = 0;
  virtual bool ReadFloats(const char* key, std::vector<float>& values, long long count = -1) = 0;
  virtual bool ReadStrings(const char* key, std::vector<std::string>& values) = 0;
  // The animatable written with WriteRef (null when null was written).
  virtual bool ReadRef(const char* key, ReferenceTarget*& target) = 0;
  virtual bool ReadRefs(const char* key, std::vector<ReferenceTarget*>& targets) = 0;

  // Nesting, the mirror of ISave's: EnterGroup(key) makes the group under
  // |key| the current record; EnterList(key, count) gives the number of
  // items and EnterItem(i) makes item i (a group) current. Leave returns to
  // the record that was current before the matching Enter.
  virtual bool EnterGroup(const char* key) = 0;
  virtual bool EnterList(const char* key, std::size_t& count) = 0;
  virtual bool EnterItem(std::size_t index) = 0;
  virtual void Leave() = 0;

  // Records an error of the class's own at the current place (a value that
  // is well-formed but not acceptable). Always answers false.
  virtual bool Fail(const std::string& what) = 0;
  // The first error recorded, with its place; empty when none.
  virtual std::string ErrorText() = 0;

  // Runs |cb| once every record of the file has been loaded, in the order of
  // registration (lower Priority() first). The loader owns |cb| and deletes it
  // after it ran or when the load is abandoned.
  virtual void RegisterPostLoadCallback(PostLoadCallback* cb) = 0;

  // The scene-file format version being read.
  virtual int FileVersion() = 0;

  // Helpers over the calls above.
  bool ReadInt(const char* key, int& value, int lo = -2147483647 - 1, int hi = 2147483647) {
    long long v = 0;
    if (!ReadInt(key, v, lo, hi)) return false;
    value = static_cast<int>(v);
    return true;
  }
  bool ReadUInt(const char* key, ULONG& value) {
    long long v = 0;
    if (!ReadInt(key, v, 0, 0xFFFFFFFFLL)) return false;
    value = static_cast<ULONG>(v);
    return true;
  }
  bool ReadFloat(const char* key, float& value) {
    double v = 0;
    if (!ReadFloat(key, v)) return false;
    if (v > 3.4028234663852886e38 || v < -3.4028234663852886e38) return Fail(std::string("field \"") + key + "\": value out of float range");
    value = static_cast<float>(v);
    return true;
  }
  bool ReadPoint3(const char* key, Point3& p) {
    std::vector<float> v;
    if (!ReadFloats(key, v, 3)) return false;
    p = Point3(v[0], v[1], v[2]);
    return true;
  }
  bool ReadMatrix3(const char* key, Matrix3& m) {
    std::vector<float> v;
    if (!ReadFloats(key, v, 12)) return false;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) m.m[r][c] = v[static_cast<std::size_t>(r * 3 + c)];
    return true;
  }
};

// Work that must wait until the whole scene file is loaded (a parameter
// block's conversion to the current version, for example).
class PostLoadCallback {
 public:
  virtual ~PostLoadCallback() = default;
  virtual void proc(ILoad* iload) = 0;
  // Callbacks run by ascending priority, then in registration order.
  virtual int Priority() { return 5; }
};
