// The class descriptor of a module that offers exactly one class: the
// module describes its class once (identity, names, how an object is made)
// and answers LibNumberClasses and LibClassDesc from the one descriptor.
//
//   ModuleClassDesc gClassDesc({BMM_IO_CLASS_ID, kMyClassID, MyName, MyCategory, NewMyObject});
//   PLUGIN_EXPORT int LibNumberClasses() { return ModuleClassDesc::kClassCount; }
//   PLUGIN_EXPORT ClassDesc* LibClassDesc(int i) { return gClassDesc.AtIndex(i); }
//
// The class is public (offered in the creation panel); the host's defaults
// stand for every other operation of ClassDesc.
#pragma once

#include <new>

#include "classdesc.h"

// What a module says about its class. The text functions answer texts that
// stay valid while the module is loaded (its string table, say); |create|
// answers a new object as the base the host converts it back to (see
// ClassDesc::CreateInstance), or null when it cannot be made.
struct ModuleClass {
  SClass_ID superClass;
  Class_ID classId;
  const char* (*displayName)();
  const char* (*category)();
  void* (*create)(BOOL loading);
};

// A new |Object| handed out as its base |Base|, or null when memory runs
// out: the usual ModuleClass::create.
template <typename Object, typename Base>
void* NewModuleObject(BOOL loading) {
  (void)loading;
  Base* object = new (std::nothrow) Object();
  return object;
}

class ModuleClassDesc final : public ClassDesc {
 public:
  static constexpr int kClassCount = 1;

  explicit ModuleClassDesc(const ModuleClass& c) : class_(c) {}

  int IsPublicClass() override { return 1; }
  void* CreateInstance(BOOL loading) override { return class_.create(loading); }
  const char* ClassDisplayName() override { return class_.displayName(); }
  SClass_ID SuperClassIdentity() override { return class_.superClass; }
  Class_ID ClassIdentity() override { return class_.classId; }
  const char* CategoryName() override { return class_.category(); }

  // The LibClassDesc answer: this descriptor for index 0, null otherwise.
  ClassDesc* AtIndex(int index) { return index == 0 ? this : nullptr; }

 private:
  ModuleClass class_;
};
