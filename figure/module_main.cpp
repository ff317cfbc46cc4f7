// How ambrel.dlo presents itself to the host: the four exports, the class
// descriptor of FigureObject, the module's start-up work and the entry point.
//
// Start-up runs while the module is opened (static initialisation, before
// the host calls any export), in this order: the rollup descriptors, the
// creation handler, the class descriptor, the class-wide Cast Reflections
// and Fix Jitter values from the user settings (Cast Reflections first),
// then the content catalogue is made and scanned. The block's version
// records are constant tables that hold before any code runs. The entry
// point then records the instance handle and, at its first call only, reads
// the 16-bit setting and initialises the controls.
#include <new>

#include "classdesc.h"
#include "creation_handler.h"
#include "figure_catalog.h"
#include "figure_object.h"
#include "figure_params.h"
#include "module_state.h"
#include "platform/controls.h"
#include "platform/module.h"
#include "ambrel_resource_ids.h"
#include "settings.h"

namespace {

class FigureObjectClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  void* CreateInstance(BOOL loading) override {
    (void)loading;
    // Handed out as the base the host converts the pointer back to.
    Animatable* object = new (std::nothrow) FigureObject();
    return object;
  }
  const char* ClassDisplayName() override { return FigureString(IDS_AMBREL); }
  SClass_ID SuperClassIdentity() override { return kFigureSuperClassID; }
  Class_ID ClassIdentity() override { return kFigureClassID; }
  const char* CategoryName() override { return FigureString(IDS_CATEGORY); }
};

int gStarted = 0;

void ClassValuesFromSettings() {
  FigureClassValues& values = TheFigureClassValues();
  values.castReflections = ReadCastReflectionsSetting();
  values.fixJitter = ReadJitterFixSetting();
}

// One step of the start-up, run when its static is initialised. The statics
// below are defined in start-up order, the order in which one translation
// unit initialises them.
struct StartUpStep {
  explicit StartUpStep(void (*step)()) { step(); }
};

void MakeCreationHandler() { TheCreationHandler(); }

const StartUpStep gStartRollups(BuildRollupDescriptors);
// (The block's two version records are constant tables.)
const StartUpStep gStartCreationHandler(MakeCreationHandler);
FigureObjectClassDesc gClassDesc;
const StartUpStep gStartClassValues(ClassValuesFromSettings);
const StartUpStep gStartCatalogue(StartFigureCatalog);

}  // namespace

PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  (void)reason;
  (void)reserved;
  SetFigureModuleInstance(instance);
  if (gStarted) return TRUE;
  Read16BitFixSetting();
  gStarted = 1;
  InitCustomControls(instance);
  InitCommonControls();
  return TRUE;
}

PLUGIN_EXPORT const char* LibDescription() { return FigureString(IDS_LIB_DESCRIPTION); }

PLUGIN_EXPORT int LibNumberClasses() { return 1; }

PLUGIN_EXPORT ClassDesc* LibClassDesc(int index) { return index == 0 ? &gClassDesc : nullptr; }

PLUGIN_EXPORT ULONG LibVersion() { return kHostApiVersion; }
