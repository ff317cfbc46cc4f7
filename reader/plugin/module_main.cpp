// How ovl.bmi presents itself to the host: the module entry point, the four
// exports, the class descriptor, the reader object's descriptive answers and
// the string loader.
#include <new>

#include "module_class.h"
#include "ovl_image_io.h"
#include "platform/module.h"
#include "platform/resources.h"

namespace {

HINSTANCE gModuleInstance = nullptr;

// Shared by every call of the string loader.
char gStringBuffer[256];

CodecJob gCodecJob;

constexpr Class_ID kOvlImageIOClassID(0x23490DA2, 0x267063A7);

const char* ClassName() { return LoadModuleString(IDS_OVL); }
const char* ClassCategory() { return LoadModuleString(IDS_CATEGORY); }

// Handed out as the base class the host converts the pointer back to.
ModuleClassDesc gClassDesc({BMM_IO_CLASS_ID, kOvlImageIOClassID, ClassName, ClassCategory,
                            NewModuleObject<OvlImageIO, BitmapIO>});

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

PLUGIN_EXPORT int LibNumberClasses() { return ModuleClassDesc::kClassCount; }

PLUGIN_EXPORT ClassDesc* LibClassDesc(int index) { return gClassDesc.AtIndex(index); }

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
