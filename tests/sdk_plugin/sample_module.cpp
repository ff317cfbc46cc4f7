// A one-class plug-in module made with the SDK package: a geometric object
// class with its descriptor, the module entry point, the four Lib* exports,
// and a resource table that carries only the module's version information
// (a module without resources from the resource compiler can still say its
// version).
#include "classdesc.h"
#include "object.h"
#include "platform/module.h"
#include "platform/resources.h"

namespace {

constexpr ULONG kSampleClassA = 0x5DC0FFEE;
constexpr ULONG kSampleClassB = 0x00000001;

class SampleObject : public Object {
 public:
  Class_ID ClassIdentity() override { return Class_ID(kSampleClassA, kSampleClassB); }
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
};

class SampleClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  void* CreateInstance(BOOL) override { return static_cast<Animatable*>(new SampleObject()); }
  const char* ClassDisplayName() override { return "SDK Sample"; }
  SClass_ID SuperClassIdentity() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassIdentity() override { return Class_ID(kSampleClassA, kSampleClassB); }
  const char* CategoryName() override { return "SDK Samples"; }
};

SampleClassDesc sampleDesc;

const ResVersionValue kVersionValues[] = {
    {"FileDescription", "SDK sample plug-in"},
    {"FileVersion", SAMPLE_VERSION},
};
const ResVersion kVersion = {{2, 5, 0, 0}, {2, 5, 0, 0}, kVersionValues, 2u};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ResourceTable OvlModuleResources = {
    kResourceTableMagic, kResourceTableVersion, "sdk_sample", nullptr, 0u, nullptr, 0u, nullptr, 0u, &kVersion};

PLUGIN_EXPORT BOOL DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
PLUGIN_EXPORT const char* LibDescription() { return "SDK sample: one object class"; }
PLUGIN_EXPORT int LibNumberClasses() { return 1; }
PLUGIN_EXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &sampleDesc : nullptr; }
PLUGIN_EXPORT ULONG LibVersion() { return kHostApiVersion; }
