// A tiny plug-in module for the module loader's tests. One source, built
// several times with different definitions:
//   TEST_MODULE_NAME   the name it prints in its diagnostics
//   TEST_CLASS_BASE    the first word of its class identities
//   OMIT_LIB_CLASS_DESC  leave out the LibClassDesc export
//   TEST_LIB_VERSION   what LibVersion answers (the host's version by default)
//   REFUSE_ATTACH      the entry point answers FALSE
//   NULL_SECOND_CLASS  LibClassDesc answers null for index 1
//   THROW_IN_COUNT     LibNumberClasses throws (what an export must never do)
// Every step the host drives is written to the host log, so a test can read
// the order of the calls.
#include <stdexcept>

#include "classdesc.h"
#include "debug.h"
#include "object.h"
#include "platform/module.h"

#ifndef TEST_MODULE_NAME
#error TEST_MODULE_NAME must be defined
#endif
#ifndef TEST_CLASS_BASE
#define TEST_CLASS_BASE 0x7E570000
#endif
#ifndef TEST_LIB_VERSION
#define TEST_LIB_VERSION kHostApiVersion
#endif

namespace {

// The object class of the module: its code lives in the module only.
class TestObject : public Object {
 public:
  ~TestObject() override { DebugPrint("%s: object freed\n", TEST_MODULE_NAME); }
  Class_ID ClassIdentity() override { return Class_ID(TEST_CLASS_BASE, 1); }
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
};

class TestClassDesc : public ClassDesc {
 public:
  TestClassDesc(SClass_ID super, ULONG b, const char* name) : super_(super), b_(b), name_(name) {}
  int IsPublicClass() override { return 1; }
  // Objects of the geometric class only.
  void* CreateInstance(BOOL) override { return super_ == GEOMOBJECT_CLASS_ID ? new TestObject() : nullptr; }
  const char* ClassDisplayName() override { return name_; }
  SClass_ID SuperClassIdentity() override { return super_; }
  Class_ID ClassIdentity() override { return Class_ID(TEST_CLASS_BASE, b_); }
  const char* CategoryName() override { return "Tests"; }

 private:
  SClass_ID super_;
  ULONG b_;
  const char* name_;
};

TestClassDesc geomDesc(GEOMOBJECT_CLASS_ID, 1, TEST_MODULE_NAME " object");
TestClassDesc ioDesc(BMM_IO_CLASS_ID, 2, TEST_MODULE_NAME " image io");

struct StaticInit {
  StaticInit() { DebugPrint("%s: static init\n", TEST_MODULE_NAME); }
} staticInit;

}  // namespace

PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
  DebugPrint("%s: entry %s %s\n", TEST_MODULE_NAME, reason == DLL_PROCESS_ATTACH ? "attach" : "detach",
             GetModulePath(instance).c_str());
#ifdef REFUSE_ATTACH
  return reason == DLL_PROCESS_ATTACH ? FALSE : TRUE;
#else
  return TRUE;
#endif
}

PLUGIN_EXPORT const char* LibDescription() { return TEST_MODULE_NAME " test module"; }

PLUGIN_EXPORT int LibNumberClasses() {
#ifdef THROW_IN_COUNT
  throw std::runtime_error("no count");
#else
  return 2;
#endif
}

#ifndef OMIT_LIB_CLASS_DESC
PLUGIN_EXPORT ClassDesc* LibClassDesc(int i) {
  DebugPrint("%s: LibClassDesc %d\n", TEST_MODULE_NAME, i);
  switch (i) {
    case 0:
      return &geomDesc;
    case 1:
#ifdef NULL_SECOND_CLASS
      return nullptr;
#else
      return &ioDesc;
#endif
    default:
      return nullptr;
  }
}
#endif

PLUGIN_EXPORT ULONG LibVersion() { return TEST_LIB_VERSION; }
