// Small stand-in classes for the host core tests: a leaf target with a
// value (a "material"), a maker with a list of slots, a node-like target
// (super class 1) that refers to an object, and a procedural box object.
// Every one counts its live instances so that tests can check what was freed.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "classdesc.h"
#include "ioapi.h"
#include "iparamb.h"
#include "object.h"
#include "ref.h"

struct LiveCount {
  static int& Value() {
    static int n = 0;
    return n;
  }
};

// Counts live instances of every stand-in.
struct Counted {
  Counted() { ++LiveCount::Value(); }
  ~Counted() { --LiveCount::Value(); }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

constexpr Class_ID kTestLeafClass(0x7E570001, 1);
constexpr Class_ID kTestGroupClass(0x7E570002, 2);
constexpr Class_ID kTestNodeClass(0x7E570003, 3);
constexpr Class_ID kTestBoxClass(0x7E570004, 4);

// A target with a value and slots for sub-targets: stands for a material
// tree (sub-materials and maps in its slots).
class TestGroup : public ReferenceTarget, private Counted {
 public:
  explicit TestGroup(int slots = 0, SClass_ID sclass = MATERIAL_CLASS_ID) : slots_(static_cast<std::size_t>(slots)), sclass_(sclass) {}
  int value = 0;
  std::string name;
  std::vector<RefMessage> messages;  // what NotifyRefChanged received
  RefResult answer = REF_SUCCEED;

  int NumRefs() override { return static_cast<int>(slots_.size()); }
  RefTargetHandle GetReference(int i) override { return slots_[static_cast<std::size_t>(i)]; }
  void Resize(int n) { slots_.resize(static_cast<std::size_t>(n), nullptr); }
  bool SetNumRefs(int n) override {
    if (n > NumRefs()) Resize(n);
    return true;
  }
  Class_ID ClassIdentity() override { return kTestGroupClass; }
  SClass_ID SuperClassIdentity() override { return sclass_; }
  void ClassNameText(CStr& s) override { s = "TestGroup"; }
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage m) override {
    messages.push_back(m);
    return answer;
  }
  ReferenceTarget* Clone(RemapDir& remap) override {
    auto* c = new TestGroup(NumRefs(), sclass_);
    c->value = value;
    c->name = name;
    BaseClone(this, c, remap);
    for (int i = 0; i < NumRefs(); ++i) c->ReplaceReference(i, remap.CloneRef(GetReference(i)));
    return c;
  }
  IOResult Save(ISave* isave) override {
    isave->WriteInt("value", value);
    isave->WriteString("name", name);
    isave->WriteInt("slots", NumRefs());
    return IO_OK;
  }
  IOResult Load(ILoad* iload) override {
    int slots = 0;
    if (!iload->ReadInt("value", value) || !iload->ReadString("name", name) || !iload->ReadInt("slots", slots, 0, 64))
      return IO_ERROR;
    return IO_OK;
  }

 protected:
  void SetReference(int i, RefTargetHandle t) override { slots_[static_cast<std::size_t>(i)] = t; }

 private:
  std::vector<ReferenceTarget*> slots_;
  SClass_ID sclass_;
};

// A node: super class 1, reference 0 its object, reference 1 its material.
class TestNode : public ReferenceTarget, private Counted {
 public:
  ReferenceTarget* object = nullptr;
  ReferenceTarget* material = nullptr;
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? object : material; }
  Class_ID ClassIdentity() override { return kTestNodeClass; }
  SClass_ID SuperClassIdentity() override { return BASENODE_CLASS_ID; }
  void ClassNameText(CStr& s) override { s = "TestNode"; }

 protected:
  void SetReference(int i, RefTargetHandle t) override { (i == 0 ? object : material) = t; }
};

// A procedural box of edge Size (parameter 0, animatable float) with a
// Segments count (parameter 1, integer, not animatable).
class TestBox : public SimpleObject, private Counted {
 public:
  static ParamBlockDescID* Desc() {
    static ParamBlockDescID d[] = {{TYPE_FLOAT, nullptr, TRUE, 0}, {TYPE_INT, nullptr, FALSE, 1}};
    return d;
  }
  TestBox() { ReplaceReference(0, CreateParameterBlock(Desc(), 2, 1)); }
  int builds = 0;
  float size = 0.0f;

  void BuildObjectMesh(TimeValue t) override {
    ++builds;
    pblock->GetValue(0, t, size, ivalid);
    mesh.setNumVerts(3);
    mesh.setNumFaces(1);
    mesh.setVert(0, 0.0f, 0.0f, 0.0f);
    mesh.setVert(1, size, 0.0f, 0.0f);
    mesh.setVert(2, 0.0f, size, 0.0f);
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.InvalidateGeomCache();
  }
  BOOL IsDisplayableAt(TimeValue t) override {
    float s = 0.0f;
    Interval iv = FOREVER;
    pblock->GetValue(0, t, s, iv);
    return s != 0.0f;
  }
  CStr ParameterName(int i) override { return i == 0 ? CStr("Size") : i == 1 ? CStr("Segments") : CStr(); }
  ParamDimension* ParameterDimension(int i) override { return i == 0 ? stdWorldDim : defaultDim; }
  Class_ID ClassIdentity() override { return kTestBoxClass; }
  void ClassNameText(CStr& s) override { s = "TestBox"; }
  ReferenceTarget* Clone(RemapDir& remap) override {
    auto* c = new TestBox();
    c->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, c, remap);
    return c;
  }
};

// Class descriptors of the stand-ins, for scene loading.
template <typename T, SClass_ID S, ULONG A, ULONG B>
class TestClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 0; }
  void* CreateInstance(BOOL loading) override {
    lastLoading = loading;
    return static_cast<Animatable*>(new T());
  }
  const char* ClassDisplayName() override { return "test"; }
  SClass_ID SuperClassIdentity() override { return S; }
  Class_ID ClassIdentity() override { return Class_ID(A, B); }
  const char* CategoryName() override { return "tests"; }
  BOOL lastLoading = FALSE;
};
