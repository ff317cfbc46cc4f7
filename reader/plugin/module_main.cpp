// How ovl.bmi presents itself to the host: the module entry point, the four
// exports, the class descriptor, the reader object's descriptive answers and
// the string loader.
#include <new>

#include "classdesc.h"
#include "ovl_image_io.h"
#include "platform/module.h"
#include "platform/resources.h"

namespace {

HINSTANCE gModuleInstance = nullptr;

// Shared by every call of the string loader.
char gStringBuffer[256];

CodecJob gCodecJob;

constexpr Class_ID kOvlImageIOClassID(0x23490DA2, 0x267063A7);

class OvlImageIOClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  void* CreateInstance(BOOL loading) override {
    (void)loading;
    // Handed out as the base class the host converts the pointer back to.
    BitmapIO* io = new (std::nothrow) OvlImageIO();
    return io;
  }
  const char* ClassDisplayName() override { return LoadModuleString(IDS_OVL); }
  SClass_ID SuperClassIdentity() override { return BMM_IO_CLASS_ID; }
  Class_ID ClassIdentity() override { return kOvlImageIOClassID; }
  const char* CategoryName() override { return LoadModuleString(IDS_CATEGORY); }
};

OvlImageIOClassDesc gClassDesc;

}  // namespace

HINSTANCE ModuleInstance() { return gModuleInstance; }

const char* LoadModuleString(unsigned id) {
  if (gModuleInstance == nullptr) return nullptr;
  if (LoadString(gModuleInstance, id, gStringBuffer, sizeof gStringBuffer) <= 0) return nullptr;
  return gStringBuffer;
}

CodecJob& ModuleCodecJob() { return gCodecJob; }

PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  (void)reserved;
  switch (reason) {
    case DLL_PROCESS_DETACH:
      gModuleInstance = nullptr;
      return TRUE;
    case DLL_PROCESS_ATTACH:
      if (gModuleInstance != nullptr) return FALSE;
      gModuleInstance = instance;
      return TRUE;
    default:
      return TRUE;
  }
}

PLUGIN_EXPORT const char* LibDescription() { return "OVL File I/O DLL"; }

PLUGIN_EXPORT int LibNumberClasses() { return 1; }

PLUGIN_EXPORT ClassDesc* LibClassDesc(int index) { return index == 0 ? &gClassDesc : nullptr; }

PLUGIN_EXPORT ULONG LibVersion() { return kHostApiVersion; }

// ---- The reader object's descriptive answers.

int OvlImageIO::ExtensionCount() { return 1; }

const char* OvlImageIO::ExtensionText(int index) {
  (void)index;
  return "ovl";
}

const char* OvlImageIO::LongDescription() { return LoadModuleString(IDS_OVL_FILE); }

const char* OvlImageIO::ShortDescription() { return LoadModuleString(IDS_OVL); }

const char* OvlImageIO::AuthorText() { return "OVL figure content reader"; }

const char* OvlImageIO::NoticeText() { return "Reads OVL content files and writes JFIF frames."; }

unsigned int OvlImageIO::VersionNumber() { return 100; }

int OvlImageIO::CapabilityFlags() { return 0x40000007; }

int OvlImageIO::CloseOutput(int flag) {
  (void)flag;
  return 1;
}
