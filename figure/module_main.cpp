// How ambrel.dlo presents itself to the host: the four exports, the class
// descriptor of FigureObject and the entry point, which makes the module's
// state (FigureModule) at its first call and destroys it at detach.
//
// The first call runs the start-up in this order: the rollup descriptors,
// the creation handler, the class-wide Cast Reflections and Fix Jitter
// values from the user settings (Cast Reflections first), the content
// catalogue made and scanned, then the 16-bit setting and the controls. The
// class descriptor and the block's version records are constant tables that
// hold before any code of the module runs. Every later call records the
// instance handle only.
#include <memory>
#include <new>

#include "ambrel_resource_ids.h"
#include "creation_handler.h"
#include "entry_guard.h"
#include "figure_module.h"
#include "figure_object.h"
#include "module_class.h"
#include "platform/controls.h"
#include "platform/module.h"
#include "settings.h"

namespace {

const char* ClassName() { return TheFigureModule().String(IDS_AMBREL); }
const char* ClassCategory() { return TheFigureModule().String(IDS_CATEGORY); }

void* NewFigure(BOOL loading) {
  return GuardEntry("CreateInstance", static_cast<void*>(nullptr),
                    [loading] { return NewModuleObject<FigureObject, Animatable>(loading); });
}

ModuleClassDesc gClassDesc({kFigureSuperClassID, kFigureClassID, ClassName, ClassCategory, NewFigure});

// The first call of the entry point: the module's state and its start-up.
void StartModule(HINSTANCE instance) {
  FigureModule::Install(std::make_unique<FigureModule>(instance));
  FigureModule& module = TheFigureModule();
  module.BuildRollupDescriptors();
  module.SetCreationHandler(MakeCreationHandler());
  module.ClassValuesFromSettings();
  module.StartCatalog();
  Read16BitFixSetting(module.Settings());
  InitCustomControls(instance);
  InitCommonControls();
}

}  // namespace

PLUGIN_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_DETACH) {
    FigureModule::Install(nullptr);
    return TRUE;
  }
  if (FigureModule::Installed()) {
    TheFigureModule().SetInstance(instance);
    return TRUE;
  }
  const bool started = GuardEntry("DllMain", false, [instance] {
    StartModule(instance);
    return true;
  });
  // A start that failed leaves no half-made state behind.
  if (!started) FigureModule::Install(nullptr);
  return started ? TRUE : FALSE;
}

PLUGIN_EXPORT const char* LibDescription() { return TheFigureModule().String(IDS_LIB_DESCRIPTION); }

PLUGIN_EXPORT int LibNumberClasses() { return ModuleClassDesc::kClassCount; }

PLUGIN_EXPORT ClassDesc* LibClassDesc(int index) { return gClassDesc.AtIndex(index); }

PLUGIN_EXPORT ULONG LibVersion() { return kHostApiVersion; }
