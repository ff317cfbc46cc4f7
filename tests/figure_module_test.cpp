// ambrel.dlo as the host drives it: the module is loaded afresh for every
// test through the host's module loader (after the host directories 9 and 15
// are set to folders of the test, so nothing is written into the working
// folder), and the figure object is reached only through its class
// descriptor and the host's interfaces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "content_material.h"
#include "ovltest/allocations.h"
#include "ovltest/content_ids.h"
#include "ovltest/files.h"
#include "figure_content.h"
#include "camera.h"
#include "classdesc.h"
#include "command_panel.h"
#include "debug.h"
#include "figure_object.h"
#include "figure_params.h"
#include "inode.h"
#include "interface.h"
#include "light.h"
#include "module_loader.h"
#include "object.h"
#include "platform/controls.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/window.h"
#include "render_loop.h"
#include "viewport.h"
#include "ambrel_resource_ids.h"
#include "stdmat.h"



#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define OVL_LEAK_CHECKER 1
#endif
#endif
#if !defined(OVL_LEAK_CHECKER) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__))
#define OVL_LEAK_CHECKER 1
#endif
#if defined(OVL_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#else
#define OVL_LEAK_CHECKER 0
#endif

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ovltest::Bytes;
using ovltest::ReadBytes;
using ovltest::WriteBytes;

// AmbrelModule finds the module by comparing this exact string with the path the loader has
// recorded, so Load has to pass the same constant.
const std::string kModulePath = std::string(OVL_MODULE_DIR) + "/ambrel.dlo";

Bytes TextBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

using ovltest::GetContentId;
using ovltest::PutContentId;

// Null when no loaded module has that path. The pointer refers to the loader's own record, so ask
// again after Restart instead of keeping an earlier result.
const LoadedModule* AmbrelModule() {
  for (const LoadedModule& m : TheModuleLoader().Modules()) {
    if (m.path == kModulePath) return &m;
  }
  return nullptr;
}

// Fn must be the exact function pointer type of the export, because the cast checks nothing. The
// result is null while the module is not loaded, so callers assert on it before the first call.
template <typename Fn>
Fn Export(const char* name) {
  const LoadedModule* m = AmbrelModule();
  return m != nullptr ? reinterpret_cast<Fn>(GetModuleExport(m->instance, name)) : nullptr;
}

// Objects made by the module are freed through their own virtual DeleteThis, not by delete in the
// test, so the code that made them also releases them.
struct DeleteThisDeleter {
  void operator()(Animatable* a) const {
    if (a != nullptr) a->DeleteThis();
  }
};

// A figure object the test owns (not in the scene); freed before the module
// is unloaded, at the end of the test body.
struct Figure {
  // The only owning pointer of the three. The other two are views of the same object and dangle
  // once this one is reset.
  std::unique_ptr<Animatable, DeleteThisDeleter> owner;
  SimpleObject* object = nullptr;  // the host's view of it
  // Stays null if the object does not offer IParamArray, which is why tests that need it assert on
  // it first.
  IParamArray* classValues = nullptr;  // its class-wide values side
};

ParamDimension* WorldDim() { return stdWorldDim; }

// The start value -99 is one that no test expects, so a read that leaves v untouched shows up as a
// failed comparison and not as a plausible 0.
int IntParam(SimpleObject* o, int i, TimeValue t = 0) {
  int v = -99;
  o->pblock->GetValue(i, t, v, FOREVER);
  return v;
}
float FloatParam(SimpleObject* o, int i, TimeValue t = 0) {
  float v = -99.0f;
  o->pblock->GetValue(i, t, v, FOREVER);
  return v;
}

// Gives |node| the content material creation builds for it, and answers it.
MultiMtl* ContentMaterial(INode* node) {
  EXPECT_TRUE(BuildContentMaterial(node, "/maps/walker.ovl", 55));
  return static_cast<MultiMtl*>(node->GetMtl());
}

// Gives -1 for a null or non-standard material, which equals neither TRUE nor FALSE, so a
// comparison with either fails instead of passing by accident.
BOOL TwoSided(Mtl* m) {
  auto* s = dynamic_cast<StdMat*>(m);
  return s != nullptr ? s->GetTwoSided() : -1;
}

class FigureModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldConfig_ = GetCOREInterface()->GetDir(APP_PLUGCFG_DIR);
    oldHost_ = GetCOREInterface()->GetDir(APP_HOSTROOT_DIR);
    fs::create_directories(ConfigDir());
    fs::create_directories(HostDir());
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, ConfigDir());
    GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, HostDir() + "/");
    // Loading comes last because the module's start-up already reads or writes ambrel.ini in the
    // settings folder. With the directories still unset it would touch the host's real one.
    Load();
  }
  void TearDown() override {
    // The scene must be emptied while the module is still loaded: its figure objects run the
    // module's code, so destroying them after UnloadAll would call into unmapped memory.
    GetCOREInterface()->ResetScene();
    TheModuleLoader().UnloadAll();
    // The old directories come back only after the unload, so anything done while unloading still
    // sees the test's folders.
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, oldConfig_);
    GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, oldHost_);
  }

  std::string ConfigDir() const { return dir_ / "config"; }
  std::string HostDir() const { return dir_ / "host"; }
  std::string IniPath() const { return ConfigDir() + "/ambrel.ini"; }

  // A failed ASSERT here returns from Load only. When SetUp called it, the test framework then
  // skips the test body, but after Restart the test goes on, so later code may find no module.
  void Load() {
    std::string error;
    ASSERT_TRUE(TheModuleLoader().LoadModule(kModulePath, &error)) << error;
    ASSERT_NE(AmbrelModule(), nullptr);
  }
  // Unloads the module and loads it again over the settings file |ini|
  // (nullopt: no file), so that its start-up runs afresh.
  void Restart(const std::optional<std::string>& ini) {
    // Descriptors, exports and LoadedModule pointers obtained before this call are stale
    // afterwards. A Figure the test owns must be gone by now too, since its code leaves with the
    // module.
    GetCOREInterface()->ResetScene();
    TheModuleLoader().UnloadAll();
    // The load in SetUp may already have written this file, so it is removed to make nullopt
    // really mean a start without settings. Removing a missing file is no error.
    fs::remove(IniPath());
    if (ini) {
      ASSERT_TRUE(WriteBytes(IniPath(), TextBytes(*ini)));
    }
    Load();
  }

  // Null unless the module registered exactly one class, so a second class would make the tests
  // that create figures fail instead of silently picking the first.
  ClassDesc* Class() const {
    const LoadedModule* m = AmbrelModule();
    return m != nullptr && m->classes.size() == 1 ? m->classes[0] : nullptr;
  }

  // Without a descriptor the returned Figure has three null pointers, so callers can assert on
  // object or classValues.
  Figure NewFigure() const {
    Figure f;
    ClassDesc* desc = Class();
    if (desc == nullptr) return f;
    // The new object is taken as Animatable first, the type the deleter works on. Both views are
    // then found by dynamic_cast from it and are null where the object lacks the interface.
    f.owner.reset(static_cast<Animatable*>(desc->CreateInstance(FALSE)));
    f.object = dynamic_cast<SimpleObject*>(f.owner.get());
    f.classValues = dynamic_cast<IParamArray*>(f.owner.get());
    return f;
  }

  // A figure object shown by a node of the scene (the scene owns both).
  SimpleObject* PlaceFigure(const char* nodeName, INode** node) const {
    ClassDesc* desc = Class();
    auto* object = dynamic_cast<SimpleObject*>(static_cast<Animatable*>(desc->CreateInstance(FALSE)));
    *node = GetCOREInterface()->CreateObjectNode(object, nodeName);
    return object;
  }

  ovltest::TempDir dir_{"ovl_figure_module_"};

 private:
  std::string oldConfig_;
  std::string oldHost_;
};

// ---- The module.

TEST_F(FigureModuleTest, ExportsOneClassWithItsDescriptor) {
  auto count = Export<LibNumberClassesFn>("LibNumberClasses");
  auto classDesc = Export<LibClassDescFn>("LibClassDesc");
  auto version = Export<LibVersionFn>("LibVersion");
  auto description = Export<LibDescriptionFn>("LibDescription");
  // All four pointers are checked together before any is called, because Export gives null for a
  // missing name.
  ASSERT_TRUE(count && classDesc && version && description);
  EXPECT_EQ(count(), 1);
  // With one class, 0 is the only valid index. One past the end and a negative index must both
  // give null.
  EXPECT_EQ(classDesc(1), nullptr);
  EXPECT_EQ(classDesc(-1), nullptr);
  EXPECT_EQ(version(), 0x07D00500u);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The text after "ambrel." is left open.
  EXPECT_EQ(std::string(description()).rfind("ambrel.", 0), 0u) << description();

  ClassDesc* desc = classDesc(0);
  // The exported descriptor is the very object the loader registered, so what the other tests
  // learn through Class holds for the export as well.
  ASSERT_EQ(desc, Class());
  EXPECT_EQ(desc->IsPublicClass(), 1);
  EXPECT_STREQ(desc->ClassDisplayName(), "ambrel");
  EXPECT_STREQ(desc->CategoryName(), "Quorvel");
  EXPECT_EQ(desc->SuperClassIdentity(), 0x10u);
  EXPECT_EQ(desc->ClassIdentity(), Class_ID(0x579B5C23, 0x36944617));
  // The host's defaults.
  EXPECT_EQ(desc->BeginCreate(nullptr), 0);
  EXPECT_EQ(desc->OkToCreate(nullptr), TRUE);
  EXPECT_EQ(desc->HasClassParams(), FALSE);
  EXPECT_EQ(desc->NumCommandTables(), 0);

  Figure f = NewFigure();
  ASSERT_NE(f.object, nullptr);
  EXPECT_EQ(f.object->ClassIdentity(), desc->ClassIdentity());
  EXPECT_EQ(f.object->SuperClassIdentity(), desc->SuperClassIdentity());
}

TEST_F(FigureModuleTest, EntryPointStartsOnceAndOnlyRecordsTheHandleLater) {
  // Both counts are taken after SetUp has loaded the module, so they already include the
  // initialisation done by that load.
  const int custom = CustomControlsInitCount();
  const int common = CommonControlsInitCount();
  auto entry = Export<ModuleEntryPoint>(kModuleEntryPointName);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(AmbrelModule()->instance, DLL_THREAD_ATTACH, nullptr), TRUE);
  // A second process attach on a running module must succeed without initialising the controls
  // again, so the two counts below stay as they were.
  EXPECT_EQ(entry(AmbrelModule()->instance, DLL_PROCESS_ATTACH, nullptr), TRUE);
  EXPECT_EQ(CustomControlsInitCount(), custom);
  EXPECT_EQ(CommonControlsInitCount(), common);
  // A fresh load starts again: one more initialisation of each.
  Restart(std::nullopt);
  // The counters are not reset by the unload: if custom was 3 before the restart, it must be 4
  // now.
  EXPECT_EQ(CustomControlsInitCount(), custom + 1);
  EXPECT_EQ(CommonControlsInitCount(), common + 1);
}

TEST_F(FigureModuleTest, ResourcesHoldTheRollupTemplatesTheLogoAndTheVersion) {
  HINSTANCE instance = AmbrelModule()->instance;
  struct DialogCase {
    UINT id;
    short cx, cy;
    // Control ids in template order. By Windows convention -1 marks a control that needs no id of
    // its own, so it may occur several times in one dialog.
    std::vector<int> controls;
  } dialogs[] = {
      {IDD_CONTENT_TYPE, 108, 187, {1015, 1016, 1027, 1018, 1023}},
      {IDD_PARAMETERS, 108, 62, {1012, -1, 1006, 1007, -1, 1003, 1004, 1028}},
      {IDD_RANDOMIZE, 108, 57, {1011, -1, 1013, 1014, -1, 1015, 1016, -1}},
  };
  for (const DialogCase& c : dialogs) {
    SCOPED_TRACE(c.id);
    const ResDialog* d = FindDialogTemplate(instance, c.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->cx, c.cx);
    EXPECT_EQ(d->cy, c.cy);
    EXPECT_STREQ(d->font, "MS Sans Serif");
    // Both style bits have to be set. Masking leaves the template's other style bits unchecked.
    EXPECT_EQ(d->style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    std::vector<int> ids;
    for (UINT i = 0; i < d->controlCount; ++i) ids.push_back(d->controls[i].id);
    EXPECT_EQ(ids, c.controls);
  }
  // The Brightness controls of "Parameters" exist but are never shown.
  const ResDialog* params = FindDialogTemplate(instance, IDD_PARAMETERS);
  // Counting from 0 in the list above, indices 4 to 6 are the controls with the ids -1, 1003 and
  // 1004.
  for (UINT i = 4; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(params->controls[i].style & WS_VISIBLE, 0u);
    // The first of the three, at index 4, is hidden but not disabled. The two after it are both
    // hidden and disabled.
    EXPECT_EQ((params->controls[i].style & WS_DISABLED) != 0, i != 4);
  }

  const ResBitmap* logo = FindBitmapResource(instance, IDB_LOGO);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->width, 124);
  EXPECT_EQ(logo->height, 98);
  EXPECT_EQ(logo->bitsPerPixel, 4);
  // Four bits per pixel address 2^4 = 16 colours, so this count belongs with the depth checked
  // above.
  EXPECT_EQ(logo->paletteCount, 16u);

  const ResVersion* v = FindVersionInfo(instance);
  ASSERT_NE(v, nullptr);
  // The four words are copied into vectors because comparing the arrays directly would compare
  // addresses, not contents.
  EXPECT_EQ(std::vector<WORD>(v->fileVersion, v->fileVersion + 4), (std::vector<WORD>{1, 1, 2, 0}));
  EXPECT_EQ(std::vector<WORD>(v->productVersion, v->productVersion + 4), (std::vector<WORD>{1, 1, 2, 0}));

  struct StringCase {
    UINT id;
    const char* text;
  } strings[] = {{IDS_CONTENT_TYPE_TITLE, "Content Type"},
                 {IDS_PARAMETERS_TITLE, "Parameters"},
                 {IDS_RANDOMIZE_TITLE, "Randomize"},
                 {IDS_NO_CONTENT, "No content available to load!"},
                 {IDS_MISSING_CAPTION, "ambrel: FILE MISSING!"},
                 {IDS_PREVIEW_OPEN_FAILED, "Was not able to open ovl file for preview input!"},
                 {IDS_VIDEO_CAPTION, "ambrel Video Configuration"}};
  for (const StringCase& c : strings) {
    char text[256];
    // LoadString returns the number of characters copied, and 0 for an id that is not in the
    // module.
    EXPECT_GT(LoadString(instance, c.id, text, sizeof text), 0);
    EXPECT_STREQ(text, c.text);
  }
}

// ---- Settings at start-up.

TEST_F(FigureModuleTest, FirstStartWritesTheDefaultsAndNewObjectsTakeThem) {
  Restart(std::nullopt);
  // The whole file is compared byte for byte, so key order, line ends and the absence of further
  // keys are part of the expectation.
  EXPECT_EQ(ReadBytes(IniPath()), TextBytes("[Defaults]\nDefCastReflections=0\nDefJitterFix=1\n"));
  Figure f = NewFigure();
  ASSERT_NE(f.object, nullptr);
  EXPECT_EQ(FloatParam(f.object, kParamHeight), 72.0f);
  // Height and brightness do not appear in the settings file. Their start values 72 and 55 come
  // from the module itself.
  EXPECT_EQ(IntParam(f.object, kParamBrightness), 55);
  EXPECT_EQ(IntParam(f.object, kParamCastReflections), 0);
  EXPECT_EQ(IntParam(f.object, kParamFixJitter), 1);
}

// Only a stored 1 turns a switch on here. In the second case "?" gives 0 for the jitter fix
// although a start without a file gives 1, so a present key overrides the default even when its
// text is not a digit.
TEST_F(FigureModuleTest, StoredSettingsSeedNewObjectsAndAreNotRewritten) {
  struct Case {
    const char* label;
    std::string ini;
    int castReflections, fixJitter;
  } cases[] = {
      {"both stored", "[Defaults]\nDefCastReflections=1\nDefJitterFix=0\n", 1, 0},
      {"another first character keeps 0", "[Defaults]\nDefCastReflections=x\nDefJitterFix=?\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Restart(c.ini);
    // Restart wrote these bytes and then loaded the module, so equality shows that start-up left
    // an existing file alone.
    EXPECT_EQ(ReadBytes(IniPath()), TextBytes(c.ini));
    Figure f = NewFigure();
    ASSERT_NE(f.object, nullptr);
    EXPECT_EQ(IntParam(f.object, kParamCastReflections), c.castReflections);
    EXPECT_EQ(IntParam(f.object, kParamFixJitter), c.fixJitter);
  }
}

// ---- The object's values.

TEST_F(FigureModuleTest, EndingAnEditLeavesTheValuesTheNextObjectStartsFrom) {
  Interface* ip = GetCOREInterface();
  // Content on the map path, so that the edit opens its rollups.
  fs::create_directories(dir_ / "maps");
  std::string error;
  ASSERT_TRUE(figuretest::WriteFigureContent(dir_ / "maps/Anna.ovl", figuretest::FigureSpec{}, &error)) << error;
  ASSERT_TRUE(WriteBytes(HostDir() + "/3dsmax.ini", TextBytes("[BitmapDirs]\ndir1=" + (dir_ / "maps") + "\n")));
  Restart(std::nullopt);
  {
    // The inner scope frees the first figure before the next is created, so the values can pass
    // from one to the other only through the class-wide store.
    Figure first = NewFigure();
    ASSERT_NE(first.object, nullptr);
    first.object->BeginEditParams(ip, BEGIN_EDIT_CREATE, nullptr);
    // While creating, the object is named after the selected content.
    EXPECT_STREQ(first.object->ObjectDisplayName(), "Anna");
    // All four values differ from the start values (72, 0, 55, 1), so none of the checks at the
    // end can pass on defaults alone. 80.5 is exact in a float and can be compared directly.
    first.object->pblock->SetValue(kParamHeight, 0, 80.5f);
    first.object->pblock->SetValue(kParamCastReflections, 0, 1);
    first.object->pblock->SetValue(kParamBrightness, 0, 30);
    first.object->pblock->SetValue(kParamFixJitter, 0, 0);
    // Ending the edit does two things the test relies on: it stores the object's values for the
    // next figure, and it gives the object back its plain class name.
    first.object->EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
    EXPECT_STREQ(first.object->ObjectDisplayName(), "ambrel");
    CStr name;
    first.object->InitialNodeName(name);
    EXPECT_EQ(name, "ambrel");
  }
  Figure next = NewFigure();
  EXPECT_EQ(FloatParam(next.object, kParamHeight), 80.5f);
  EXPECT_EQ(IntParam(next.object, kParamCastReflections), 1);
  EXPECT_EQ(IntParam(next.object, kParamBrightness), 30);
  EXPECT_EQ(IntParam(next.object, kParamFixJitter), 0);
}

TEST_F(FigureModuleTest, ClassWideValuesByIndexAcceptEveryIndex) {
  Figure f = NewFigure();
  ASSERT_NE(f.classValues, nullptr);
  IParamArray* v = f.classValues;
  Interval any = FOREVER;

  // TRUE from these calls does not mean that a value was stored. For an index that holds no
  // integer, SetIntValue drops the value and GetIntValue leaves its output alone, yet both report
  // TRUE.
  struct IntCase {
    int index;
    int stored;
    bool kept;
  } ints[] = {{1, 1, true}, {2, 77, true}, {3, 0, true}, {6, 1, true}, {0, 5, false}, {4, 5, false},
              {5, 5, false}, {7, 5, false}, {-1, 5, false}, {100, 5, false}};
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(v->SetIntValue(c.index, 0, c.stored), TRUE);
    // Reset on every pass, so that an ignored index shows as an untouched -123 and not as the
    // value read for the previous case.
    int out = -123;
    EXPECT_EQ(v->GetIntValue(c.index, 0, out, any), TRUE);
    EXPECT_EQ(out, c.kept ? c.stored : -123);
  }
  // Float and integer indices do not overlap in these cases: 7 keeps a float but ignored an
  // integer above, and 1 keeps an integer but ignores a float.
  struct FloatCase {
    int index;
    float stored;
    bool kept;
  } floats[] = {{0, 90.0f, true}, {7, 60.0f, true}, {8, 80.0f, true}, {1, 3.0f, false}, {5, 3.0f, false}};
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(v->SetFloatValue(c.index, 0, c.stored), TRUE);
    float out = -123.0f;
    EXPECT_EQ(v->GetFloatValue(c.index, 0, out, any), TRUE);
    EXPECT_EQ(out, c.kept ? c.stored : -123.0f);
  }
  Point3 p(1, 2, 3);
  // Points are handled differently from ignored numbers: the call itself returns FALSE, and p
  // keeps its old contents.
  EXPECT_EQ(v->SetPoint3Value(0, 0, p), FALSE);
  EXPECT_EQ(v->GetPoint3Value(0, 0, p, any), FALSE);
  EXPECT_EQ(p, Point3(1, 2, 3));
  EXPECT_EQ(v->GetParamBlock(), nullptr);
  EXPECT_EQ(v->KeyFrameAtTime(0, 0), FALSE);

  // The values are shared: a new object starts from them.
  Figure next = NewFigure();
  // These are the numbers the two loops stored through the first figure: 90 at index 0, 77 at
  // index 2, 1 at index 1 and 0 at index 3.
  EXPECT_EQ(FloatParam(next.object, kParamHeight), 90.0f);
  EXPECT_EQ(IntParam(next.object, kParamBrightness), 77);
  EXPECT_EQ(IntParam(next.object, kParamCastReflections), 1);
  EXPECT_EQ(IntParam(next.object, kParamFixJitter), 0);
  int randomHeight = 0;
  next.classValues->GetIntValue(kClassRandomHeight, 0, randomHeight, any);
  // The variable started at 0, so the 1 must come from the shared store, read here through a
  // different object than the one that wrote it.
  EXPECT_EQ(randomHeight, 1);
}

TEST_F(FigureModuleTest, ParameterNamesDimensionsAndDisplay) {
  Figure f = NewFigure();
  ASSERT_NE(f.object, nullptr);
  const char* names[] = {"Height", "Cast Reflections", "Brightness", "Fix Jitter"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.object->ParameterName(i), names[i]);
    // The world dimension is reported for all four parameters, the two switches included.
    EXPECT_EQ(f.object->ParameterDimension(i), WorldDim());
  }
  // One below, one above and one far beyond the valid range 0 to 3: each gets an empty name and
  // the default dimension instead of an error.
  for (int i : {-1, 4, 9}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f.object->ParameterName(i), "");
    EXPECT_EQ(f.object->ParameterDimension(i), defaultDim);
  }
  EXPECT_EQ(f.object->pblock->NumParams(), 4);
  // Version 2 is the four-parameter layout. The test that loads a version 1 block expects it to be
  // brought up to this number.
  EXPECT_EQ(f.object->pblock->GetVersion(), 2u);
  EXPECT_EQ(f.object->pblock->IsAnimatable(kParamHeight), TRUE);
  EXPECT_EQ(f.object->pblock->IsAnimatable(kParamCastReflections), FALSE);

  f.object->pblock->SetValue(kParamHeight, 0, 0.0f);
  // A height of exactly 0 hides the object, while the small 0.25 below already shows it.
  EXPECT_EQ(f.object->IsDisplayableAt(0), FALSE);
  f.object->pblock->SetValue(kParamHeight, 0, 0.25f);
  EXPECT_EQ(f.object->IsDisplayableAt(0), TRUE);
  EXPECT_EQ(f.object->CanConvertTo(Class_ID(0x0E44F10B, 0)), 0);
  // Matches CanConvertTo: a class the object cannot become yields null, not the object itself.
  EXPECT_EQ(f.object->ConvertTo(0, Class_ID(0x0E44F10B, 0)), nullptr);
  EXPECT_EQ(f.object->ObjectValidityAt(480), FOREVER);
}

// ---- Render start and end.

TEST_F(FigureModuleTest, RenderWithCastReflectionsAddsTheReflectionCopyAndTakesItOutAgain) {
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  figure->pblock->SetValue(kParamCastReflections, 0, 1);
  MultiMtl* material = ContentMaterial(node);
  Mtl* sub = material->GetSubMtl(0);

  EXPECT_EQ(figure->OnRenderBegin(0, 0), 0);
  ASSERT_EQ(node->GetMtl(), material);
  ASSERT_EQ(material->NumSubMtls(), 2);
  Mtl* reflection = material->GetSubMtl(1);
  EXPECT_EQ(material->GetSubMtl(0), sub);
  ASSERT_NE(reflection, nullptr);
  EXPECT_NE(reflection, sub);
  EXPECT_EQ(reflection->ClassIdentity(), sub->ClassIdentity());
  EXPECT_EQ(reflection->GetName(), "Walker");
  EXPECT_EQ(TwoSided(sub), FALSE);
  EXPECT_EQ(TwoSided(reflection), FALSE);
  // While rendering the object holds for the rendered instant only.
  EXPECT_EQ(figure->ObjectValidityAt(320), Interval(320, 320));

  // A second render start adds no second copy.
  figure->OnRenderBegin(0, 0);
  EXPECT_EQ(material->NumSubMtls(), 2);
  EXPECT_EQ(material->GetSubMtl(1), reflection);

  EXPECT_EQ(figure->OnRenderEnd(0), 0);
  ASSERT_EQ(material->NumSubMtls(), 1);
  EXPECT_EQ(material->GetSubMtl(0), sub);
  EXPECT_EQ(TwoSided(sub), TRUE);
  EXPECT_EQ(figure->ObjectValidityAt(320), FOREVER);
}

TEST_F(FigureModuleTest, RenderWithoutCastReflectionsOnlyTurnsTheSwitch) {
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  figure->pblock->SetValue(kParamCastReflections, 0, 0);
  MultiMtl* material = ContentMaterial(node);

  figure->OnRenderBegin(0, 0);
  EXPECT_EQ(material->NumSubMtls(), 1);
  EXPECT_EQ(TwoSided(material->GetSubMtl(0)), FALSE);
  figure->OnRenderEnd(0);
  EXPECT_EQ(material->NumSubMtls(), 1);
  EXPECT_EQ(TwoSided(material->GetSubMtl(0)), TRUE);
}

TEST_F(FigureModuleTest, RenderStartReadsCastReflectionsIntoTheClassWideValue) {
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  auto* values = dynamic_cast<IParamArray*>(figure);
  ASSERT_NE(values, nullptr);
  // Animated from 0 at frame 0 to 1 at frame 10: the value at the time asked.
  figure->pblock->SetValue(kParamCastReflections, 0, 1);
  // Forced to 0 so that the 1 read after the render start can only have been copied from the
  // object's own parameter.
  values->SetIntValue(kClassCastReflections, 0, 0);
  figure->OnRenderBegin(0, 0);
  int shared = -1;
  values->GetValue(kClassCastReflections, 0, shared, FOREVER);
  EXPECT_EQ(shared, 1);
  figure->pblock->SetValue(kParamCastReflections, 0, 0);
  figure->OnRenderEnd(0);
  values->GetValue(kClassCastReflections, 0, shared, FOREVER);
  // The parameter was changed to 0 between start and end, so the end reads it again and does not
  // keep what the start had found.
  EXPECT_EQ(shared, 0);
}

TEST_F(FigureModuleTest, ManyRendersNeitherLeakNorFreeTwice) {
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  figure->pblock->SetValue(kParamCastReflections, 0, 1);
  MultiMtl* material = ContentMaterial(node);
  auto cycle = [&] {
    figure->OnRenderBegin(0, 0);
    figure->OnRenderEnd(0);
  };
  cycle();
  const long live = ovltest::LiveAllocations();
  // The counter sees the host's allocations: the reflection copy is one.
  figure->OnRenderBegin(0, 0);
  EXPECT_GT(ovltest::LiveAllocations(), live);
  figure->OnRenderEnd(0);
  EXPECT_EQ(ovltest::LiveAllocations(), live);
  for (int i = 0; i < 200; ++i) cycle();
  EXPECT_EQ(ovltest::LiveAllocations(), live);
  EXPECT_EQ(material->NumSubMtls(), 1);
}

TEST_F(FigureModuleTest, RenderEndWithoutAKnownNodeOnlyClearsTheFlags) {
  // No render start at all.
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  figure->pblock->SetValue(kParamCastReflections, 0, 1);
  MultiMtl* material = ContentMaterial(node);
  material->SetNumSubMtls(2);
  material->SetSubMtl(1, NewDefaultStdMat());
  EXPECT_EQ(figure->OnRenderEnd(0), 0);
  EXPECT_EQ(material->NumSubMtls(), 2);

  // The node of the render start no longer shows the object at its end.
  figure->OnRenderBegin(0, 0);
  INode* other = GetCOREInterface()->CreateObjectNode(figure, "Other");
  node->SetObjectRef(nullptr);
  EXPECT_EQ(figure->OnRenderEnd(0), 0);
  EXPECT_EQ(figure->ObjectValidityAt(0), FOREVER);
  EXPECT_EQ(other->GetObjectRef(), figure);

  // An object shown by no node at all.
  Figure loose = NewFigure();
  EXPECT_EQ(loose.object->OnRenderBegin(0, 0), 0);
  EXPECT_EQ(loose.object->OnRenderEnd(0), 0);
}

// ---- Lights.

TEST_F(FigureModuleTest, EveryLightWithAnExclusionListLeavesTheObjectOutOnce) {
  Interface* ip = GetCOREInterface();
  GenLight* excluding = NewDefaultLight();
  GenLight* including = NewDefaultLight();
  // With this flag the list names the objects the light does reach, so adding the figure would
  // light it. The list has to stay as it is.
  including->GetExclusionList().SetFlag(NT_INCLUDE);
  including->GetExclusionList().AddName("Tree");
  GenLight* nested = NewDefaultLight(SPOT_LIGHT);
  nested->GetExclusionList().AddName("Tree");
  ip->CreateObjectNode(excluding, "Sun");
  ip->CreateObjectNode(including, "Lamp");
  INode* group = ip->CreateObjectNode(nullptr, "Group");
  INode* spot = CreateNode(nested, "Spot");
  // The spot hangs below a group node that has no object, so it is found only if the search goes
  // down through the children.
  group->AttachChild(spot, 0);

  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  // Asking whether the object is renderable is what updates the lights. Three calls show that the
  // name is not added again when it is already listed.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(figure->IsRenderableObject(), 1);

  // The list holds the name of the node that shows the figure, not the class name of the object.
  EXPECT_EQ(excluding->GetExclusionList().Names(), std::vector<std::string>{"Walker"});
  EXPECT_EQ(nested->GetExclusionList().Names(), (std::vector<std::string>{"Tree", "Walker"}));
  EXPECT_EQ(including->GetExclusionList().Names(), std::vector<std::string>{"Tree"});
  EXPECT_EQ(excluding->Illuminates(node), FALSE);

  // An object in no node changes no list.
  Figure loose = NewFigure();
  EXPECT_EQ(loose.object->IsRenderableObject(), 1);
  EXPECT_EQ(excluding->GetExclusionList().Count(), 1);
}

// ---- Scenes and copies.

TEST_F(FigureModuleTest, AVersionOneBlockLoadsWithFourParameters) {
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  figure->pblock->SetValue(kParamHeight, 0, 66.0f);
  figure->pblock->SetValue(kParamCastReflections, 0, 1);
  figure->pblock->SetValue(kParamBrightness, 0, 40);
  PutContentId(figure, kContentId1Chunk, 0x11223344u);
  PutContentId(figure, kContentId2Chunk, 0xA1B2C3D4u);
  const std::string scene = dir_ / "walker.scene";
  std::string error;
  ASSERT_TRUE(GetCOREInterface()->SaveSceneFile(scene, error)) << error;

  // Turn the saved block into the three-parameter block of version 1.
  json doc = json::parse(ovltest::ReadBytes(scene));
  int blocks = 0;
  for (json& record : doc["records"]) {
    if (record["classId"] != json::array({0x1900, 0})) continue;
    ++blocks;
    json& fields = record["fields"];
    fields["version"] = 1;
    json kept = json::array();
    for (const json& p : fields["params"]) {
      if (p["id"] != 3) kept.push_back(p);
    }
    fields["params"] = kept;
  }
  ASSERT_EQ(blocks, 1);
  const std::string text = doc.dump();
  ASSERT_TRUE(WriteBytes(scene, Bytes(text.begin(), text.end())));

  ASSERT_TRUE(GetCOREInterface()->LoadSceneFile(scene, error)) << error;
  INode* loadedNode = GetCOREInterface()->GetRootNode()->GetChildNode(0);
  ASSERT_NE(loadedNode, nullptr);
  auto* loaded = dynamic_cast<SimpleObject*>(loadedNode->GetObjectRef());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->pblock->GetVersion(), 2u);
  EXPECT_EQ(loaded->pblock->NumParams(), 4);
  EXPECT_EQ(FloatParam(loaded, kParamHeight), 66.0f);
  EXPECT_EQ(IntParam(loaded, kParamCastReflections), 1);
  EXPECT_EQ(IntParam(loaded, kParamBrightness), 40);
  EXPECT_EQ(IntParam(loaded, kParamFixJitter), 0);
  std::uint32_t id1 = 0, id2 = 0;
  EXPECT_TRUE(GetContentId(loaded, kContentId1Chunk, &id1));
  EXPECT_TRUE(GetContentId(loaded, kContentId2Chunk, &id2));
  EXPECT_EQ(id1, 0x11223344u);
  EXPECT_EQ(id2, 0xA1B2C3D4u);
}

TEST_F(FigureModuleTest, ACloneKeepsItsOwnBlockAndTheIdentityAndRenewsTheNodesMaterial) {
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Walker", &node);
  figure->pblock->SetValue(kParamHeight, 0, 70.0f);
  figure->pblock->SetValue(kParamBrightness, 0, 61);
  PutContentId(figure, kContentId1Chunk, 7u);
  PutContentId(figure, kContentId2Chunk, 0xFFFFFFFFu);
  MultiMtl* material = ContentMaterial(node);
  material->GetSubMtl(0)->SetName("Old name");
  material->SetName("Old name");

  RemapDir* remap = NewRemapDir();
  std::unique_ptr<Animatable, DeleteThisDeleter> copy(figure->Clone(*remap));
  remap->DeleteThis();
  auto* cloned = dynamic_cast<SimpleObject*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->ClassIdentity(), figure->ClassIdentity());
  ASSERT_NE(cloned->pblock, nullptr);
  EXPECT_NE(cloned->pblock, figure->pblock);
  EXPECT_EQ(FloatParam(cloned, kParamHeight), 70.0f);
  EXPECT_EQ(IntParam(cloned, kParamBrightness), 61);
  cloned->pblock->SetValue(kParamHeight, 0, 10.0f);
  EXPECT_EQ(FloatParam(figure, kParamHeight), 70.0f);
  std::uint32_t id1 = 0, id2 = 0;
  EXPECT_TRUE(GetContentId(cloned, kContentId1Chunk, &id1));
  EXPECT_TRUE(GetContentId(cloned, kContentId2Chunk, &id2));
  EXPECT_EQ(id1, 7u);
  EXPECT_EQ(id2, 0xFFFFFFFFu);

  // The source's node holds a copy of its former material, named after it.
  Mtl* renewed = node->GetMtl();
  ASSERT_NE(renewed, nullptr);
  EXPECT_NE(renewed, static_cast<Mtl*>(material));
  EXPECT_EQ(renewed->ClassIdentity(), MULTI_MTL_CLASS_ID);
  EXPECT_EQ(renewed->GetName(), "Walker");
  EXPECT_EQ(renewed->NumSubMtls(), 1);
}

TEST_F(FigureModuleTest, ACloneWithoutNodeOrChunksCopiesWhatThereIs) {
  Figure loose = NewFigure();
  // Only the second of the two chunks is stored, to show that each one is copied on its own and
  // that a missing first chunk does not stop the second.
  PutContentId(loose.object, kContentId2Chunk, 42u);
  RemapDir* remap = NewRemapDir();
  std::unique_ptr<Animatable, DeleteThisDeleter> copy(loose.object->Clone(*remap));
  auto* cloned = dynamic_cast<SimpleObject*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  std::uint32_t word = 0;
  EXPECT_FALSE(GetContentId(cloned, kContentId1Chunk, &word));
  EXPECT_TRUE(GetContentId(cloned, kContentId2Chunk, &word));
  EXPECT_EQ(word, 42u);

  // A node without material: the copy is made, the node stays without one.
  INode* node = nullptr;
  SimpleObject* placed = PlaceFigure("Bare", &node);
  std::unique_ptr<Animatable, DeleteThisDeleter> second(placed->Clone(*remap));
  // The same remap directory serves both clones, so it may be released only after the second one.
  remap->DeleteThis();
  EXPECT_NE(second.get(), nullptr);
  EXPECT_EQ(node->GetMtl(), nullptr);
  EXPECT_TRUE(second->AppDataChunks().empty());
}

// ---- The boundary: no exception leaves the module.

// One operation the host calls, driven with its allocations failing in turn:
// each of the first 32, then every one at a step that grows by half (an
// operation that writes proxies makes hundreds), until a call makes no
// failing allocation. |prepare| and |after| run with allocations working,
// around every |call|, which answers whether the operation gave its failure
// answer.
struct GuardedEntry {
  const char* name;  // as the log line names it
  std::function<void()> prepare;
  std::function<bool()> call;
  std::function<void()> after;
  // False for an operation that answers nothing: its failure shows only in
  // the log (what it had opened may stay, when the failure was inside a
  // host call that had already added it).
  bool answers = true;
};

// What the sweep saw: the calls made, the failures the module met, and how
// many of them its guard answered (a failure the work absorbs itself, such as
// a nothrow allocation it can do without, needs no guard).
struct SweepResult {
  int calls = 0;
  int failures = 0;
  int guarded = 0;
};

// The guard keeps the process alive; it does not undo. What an entry had
// made before the allocation that failed (a material cloned for the render,
// a parameter block, a dialog's controls) is left unowned, so the leak
// checker is told not to count what the sweep's calls allocate.
class LeaksOfFailedCallsIgnored {
 public:
#if OVL_LEAK_CHECKER
  LeaksOfFailedCallsIgnored() { __lsan_disable(); }
  ~LeaksOfFailedCallsIgnored() { __lsan_enable(); }
#endif
};

SweepResult FailEachAllocationInTurn(const GuardedEntry& e) {
  SweepResult r;
  for (long n = 0; n < 100000; n += n < 32 ? 1 : n / 2) {
    SCOPED_TRACE(n);
    [[maybe_unused]] const LeaksOfFailedCallsIgnored ignored;
    if (e.prepare) e.prepare();
    HostLogClear();
    ovltest::FailAllocationAfter(n);
    const bool failedAnswer = e.call();
    const bool failed = ovltest::AllocationFailed();
    ovltest::StopFailingAllocations();
    const bool logged = HostLogText().find(std::string("ambrel: ") + e.name + " failed: std::bad_alloc") !=
                        std::string::npos;
    if (e.after) e.after();
    ++r.calls;
    if (!failed) {
      // Every allocation of the call went through: the normal answer.
      EXPECT_FALSE(failedAnswer);
      EXPECT_FALSE(logged);
      break;
    }
    ++r.failures;
    if (logged) {
      ++r.guarded;
      if (e.answers) {
        EXPECT_TRUE(failedAnswer);
      }
    }
  }
  return r;
}

TEST_F(FigureModuleTest, AnAllocationThatFailsInsideAnyEntryGivesItsFailureAnswer) {
  Interface* ip = GetCOREInterface();
  fs::create_directories(dir_ / "maps");
  std::string error;
  ASSERT_TRUE(figuretest::WriteFigureContent(dir_ / "maps/Anna.ovl", figuretest::FigureSpec{}, &error)) << error;
  ASSERT_TRUE(WriteBytes(HostDir() + "/3dsmax.ini", TextBytes("[BitmapDirs]\ndir1=" + (dir_ / "maps") + "\n")));
  // Proxies go to a folder of the test.
  const char* oldTmp = std::getenv("TMPDIR");
  const std::optional<std::string> savedTmp = oldTmp != nullptr ? std::optional<std::string>(oldTmp) : std::nullopt;
  fs::create_directories(dir_ / "tmp");
  setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  Restart("[Defaults]\nDefCastReflections=1\nDefJitterFix=1\n");

  // A placed figure of the content, with the content's material and
  // identity, and a light that excludes.
  INode* node = nullptr;
  SimpleObject* figure = PlaceFigure("Anna", &node);
  ASSERT_NE(figure, nullptr);
  PutContentId(figure, kContentId1Chunk, figuretest::FigureSpec{}.id1);
  PutContentId(figure, kContentId2Chunk, figuretest::FigureSpec{}.id2);
  MultiMtl* material = ContentMaterial(node);
  auto* map = dynamic_cast<BitmapTex*>(material->GetSubMtl(0)->GetSubTexmap(ID_DI));
  map->SetMapName((dir_ / "maps/Anna.ovl").c_str());
  node->SetMtl(material);
  figure->pblock->SetValue(kParamCastReflections, 0, 1);
  GenLight* light = NewDefaultLight();
  ip->CreateObjectNode(light, "Sun");
  INode* cam = ip->CreateObjectNode(NewDefaultCamera(), "Cam");
  cam->SetLocalPosition({0, -500, 35});
  View view;
  ASSERT_TRUE(ViewFromCamera(cam, 0, 64, 64, view));
  ip->SelectNode(node, 1);
  ViewExp* vpt = ip->GetActiveViewport();
  const Point2 a = vpt->MapWorldToScreen(Point3(0, 0, 0));
  const Point2 b = vpt->MapWorldToScreen(Point3(20, 0, 0));
  const IPoint2 press{static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y))};
  const IPoint2 release{static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y))};
  RollupPanel& panel = GetCommandPanel().CreatePanel();
  auto contentRollup = [&panel]() -> HWND {
    const int i = panel.FindRollup("Content Type");
    return i >= 0 ? panel.Rollup(i).dialog : nullptr;
  };
  Figure made;  // the object CreateInstance and Clone last made
  Figure editing = NewFigure();
  ASSERT_NE(editing.object, nullptr);
  const auto endEdit = [&] { editing.object->EndEditParams(ip, END_EDIT_REMOVEUI, nullptr); };
  const auto beginEdit = [&] { editing.object->BeginEditParams(ip, BEGIN_EDIT_CREATE, nullptr); };
  SimpleObject* built = nullptr;
  std::unique_ptr<RemapDir, void (*)(RemapDir*)> remap(nullptr, [](RemapDir* r) { r->DeleteThis(); });

  const GuardedEntry entries[] = {
      {"RenderMesh", [&] { figure->OnRenderBegin(0, 0); },
       [&] {
         BOOL needDelete = TRUE;
         Mesh* m = figure->RenderMesh(0, node, view, needDelete);
         if (needDelete) delete m;
         return m == nullptr && !needDelete;
       },
       [&] { figure->OnRenderEnd(0); }},
      {"OnRenderBegin", nullptr, [&] { return figure->OnRenderBegin(0, 0) == 1; }, [&] { figure->OnRenderEnd(0); }},
      {"OnRenderEnd", [&] { figure->OnRenderBegin(0, 0); }, [&] { return figure->OnRenderEnd(0) == 1; },
       [&] { figure->OnRenderEnd(0); }},
      {"IsRenderableObject",
       [&] {
         NameTab& list = light->GetExclusionList();
         while (list.Count() > 0) list.RemoveName(0);
       },
       [&] { return figure->IsRenderableObject() == 0; }, nullptr},
      // Editing start, and the content rollup's procedure through its dialog
      // (the entry chosen again): neither answers anything. (Editing end
      // makes no allocation of its own to fail.)
      {"BeginEditParams", nullptr,
       [&] {
         beginEdit();
         return false;
       },
       endEdit, false},
      {"ContentRollupProc", beginEdit,
       [&] {
         if (HWND dialog = contentRollup()) {
           SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_ENTRY_LIST, LBN_SELCHANGE), 0);
         }
         return false;
       },
       endEdit, false},
      // A fresh object's first mesh: it wraps a material the user assigned
      // and loads the icon mesh of its content; a failed build keeps the
      // empty mesh.
      {"BuildObjectMesh",
       [&] {
         INode* n = nullptr;
         built = PlaceFigure("Built", &n);
         PutContentId(built, kContentId1Chunk, figuretest::FigureSpec{}.id1);
         PutContentId(built, kContentId2Chunk, figuretest::FigureSpec{}.id2);
         n->SetMtl(NewDefaultStdMat());
       },
       [&] {
         built->BuildObjectMesh(0);
         return built->mesh.getNumVerts() == 0;
       },
       nullptr},
      // The release of a placement, after a press that went through.
      {"HandleMouse",
       [&] {
         beginEdit();
         Matrix3 mat;
         CreateMouseCallBack* handler = editing.object->CreationMouseHandler();
         ASSERT_EQ(handler->HandleMouse(vpt, MOUSE_POINT, 0, 0, press, mat), CREATE_CONTINUE);
       },
       [&] {
         Matrix3 mat;
         return editing.object->CreationMouseHandler()->HandleMouse(vpt, MOUSE_POINT, 1, 0, release, mat) ==
                CREATE_ABORT;
       },
       endEdit},
      {"CreateInstance", nullptr,
       [&] {
         made.owner.reset(static_cast<Animatable*>(Class()->CreateInstance(FALSE)));
         return made.owner == nullptr;
       },
       [&] { made.owner.reset(); }},
      {"Clone", [&] { remap.reset(NewRemapDir()); },
       [&] {
         made.owner.reset(figure->Clone(*remap));
         return made.owner == nullptr;
       },
       [&] {
         made.owner.reset();
         remap.reset();
       }},
  };
  for (const GuardedEntry& e : entries) {
    SCOPED_TRACE(e.name);
    const SweepResult r = FailEachAllocationInTurn(e);
    RecordProperty(std::string(e.name) + "_failures", r.failures);
    RecordProperty(std::string(e.name) + "_guarded", r.guarded);
    // The last call went through, and some failure before it reached the
    // guard, which answered it.
    EXPECT_GT(r.failures, 0);
    EXPECT_GT(r.guarded, 0);
    EXPECT_EQ(r.calls, r.failures + 1);
  }
  ip->ReleaseViewport(vpt);
  if (savedTmp) {
    setenv("TMPDIR", savedTmp->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

// ---- The host application.

TEST(FigureMinihostTest, VerboseStartNamesBothModulesAndTheirClasses) {
  ovltest::TempDir dir("ovl_figure_minihost_");
  const std::string err = dir / "stderr.txt";
  const std::string command = std::string(OVL_BIN_DIR) + "/minihost --home '" + dir.path().string() +
                              "/home' -v image about ovl > /dev/null 2> '" + err + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const Bytes bytes = ReadBytes(err);
  const std::string log(bytes.begin(), bytes.end());
  for (const char* needle :
       {"/ovl.bmi (", "/ambrel.dlo (ambrel.",
        "class ambrel (category Quorvel, super class 0x00000010, id 0x579B5C23 0x36944617)", "class OVL ("}) {
    EXPECT_NE(log.find(needle), std::string::npos) << needle << " not in:\n" << log;
  }
}

}  // namespace
