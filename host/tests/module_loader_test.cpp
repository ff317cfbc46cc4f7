// The module loader against tiny modules built from tests/modules: the
// order of the calls it makes, the modules it refuses (each by name, without
// stopping), the class directory and the listeners.
#include "module_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug.h"
#include "inode.h"
#include "interface.h"
#include "object.h"
#include "ovltest/files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Positions of |needles| in the host log must rise in the order given.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& needles) {
  // Each search starts past the end of the previous hit, so one occurrence cannot serve two
  // needles. Other log lines may lie between the hits; only the rising order counts.
  std::size_t at = 0;
  for (const std::string& n : needles) {
    const std::size_t found = log.find(n, at);
    // A failed ASSERT leaves this helper only. The test that called it is marked as failed but
    // carries on with its next line.
    ASSERT_NE(found, std::string::npos) << "\"" << n << "\" missing after offset " << at << " in:\n" << log;
    at = found + n.size();
  }
}

class ModuleLoaderTest : public ::testing::Test {
 protected:
  // The log is reached through free functions rather than through the loader, so lines left by an
  // earlier test would otherwise be found by this test's searches.
  void SetUp() override { HostLogClear(); }

  // Copies a built test module into the test's folder under |as|.
  std::string Add(const std::string& built, const std::string& as) {
    // The name in the folder may differ from the built one, which lets a test choose the spelling
    // of the extension. The full path comes back because the loader's records and messages are
    // compared with it.
    const fs::path to = folder_ / as;
    fs::copy_file(fs::path(OVL_TEST_MODULE_DIR) / built, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  ovltest::TempDir tmp_{"ovl_module_loader_"};
  // Bound to tmp_, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  const fs::path& folder_ = tmp_.path();
};

TEST_F(ModuleLoaderTest, LoadsGoodModulesInNameOrderAndSkipsBadOnesByName) {
  // Beta is added before alpha, so the order checked below cannot simply be the order in which the
  // files were made.
  Add("tm_beta.bmi", "tm_beta.bmi");
  // The upper-case extension has to be accepted like the lower-case one, and the path has to keep
  // its spelling in the records and the log.
  Add("tm_alpha.dlo", "tm_alpha.DLO");
  Add("tm_no_classdesc.dlo", "tm_no_classdesc.dlo");
  Add("tm_old_version.dlo", "tm_old_version.dlo");
  Add("tm_refuses.dlo", "tm_refuses.dlo");
  Add("tm_throws.dlo", "tm_throws.dlo");
  std::ofstream(Path("tm_garbage.dlo")) << "not a module";
  std::ofstream(Path("notes.txt")) << "not a plug-in name";

  ModuleLoader loader;
  // Of the eight files two load, five end up as problems, and notes.txt is neither counted nor
  // reported because its extension is not a module's.
  EXPECT_EQ(loader.LoadFolder(folder_.string()), 2);

  ASSERT_EQ(loader.Modules().size(), 2u);
  EXPECT_EQ(loader.Modules()[0].path, Path("tm_alpha.DLO"));
  EXPECT_EQ(loader.Modules()[0].description, "tm_alpha test module");
  EXPECT_EQ(loader.Modules()[0].version, kHostApiVersion);
  EXPECT_EQ(loader.Modules()[0].classes.size(), 2u);
  EXPECT_EQ(loader.Modules()[1].path, Path("tm_beta.bmi"));

  const std::vector<std::string>& problems = loader.Problems();
  // The problems come in name order too: garbage, no_classdesc, old_version, refuses, throws. The
  // size is asserted first because the lines below index the list.
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_THAT(problems[0], HasSubstr(Path("tm_garbage.dlo") + " not loaded: cannot open it"));
  EXPECT_THAT(problems[1], HasSubstr(Path("tm_no_classdesc.dlo") + " not loaded: it does not export LibClassDesc"));
  EXPECT_THAT(problems[2], HasSubstr(Path("tm_old_version.dlo") + " not loaded: its version 0x07D00400 is not"));
  EXPECT_THAT(problems[3], HasSubstr(Path("tm_refuses.dlo") + " not loaded: its entry point refused"));
  EXPECT_THAT(problems[4], HasSubstr(Path("tm_throws.dlo") + " not loaded: one of its exports threw"));

  const std::string log = HostLogText();
  // Static initialisation, then the entry point, then the descriptors.
  ExpectInOrder(log, {"tm_alpha: static init", "tm_alpha: entry attach " + Path("tm_alpha.DLO"),
                      "tm_alpha: LibClassDesc 0", "tm_alpha: LibClassDesc 1", "tm_beta: static init"});
  // A module without LibClassDesc is opened but never started.
  EXPECT_THAT(log, HasSubstr("tm_no_classdesc: static init"));
  // Opening the module already runs its static constructors, so that line is expected in the log.
  // The missing entry line shows that the export is looked for before the entry point is called.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("tm_no_classdesc: entry")));
  // A refused version is detached again and never asked for classes.
  ExpectInOrder(log, {"tm_old_version: entry attach", "tm_old_version: entry detach"});
  EXPECT_THAT(log, ::testing::Not(HasSubstr("tm_old_version: LibClassDesc")));
  ExpectInOrder(log, {"tm_refuses: entry attach", "tm_refuses: entry detach"});
  // The throw comes from LibNumberClasses, after the attach has succeeded, so the loader still
  // owes the module its detach.
  ExpectInOrder(log, {"tm_throws: entry attach", "tm_throws: entry detach"});
  // A module without version information loads all the same, and the log
  // says it has none (the real modules' versions: tests/program_version_test).
  EXPECT_EQ(loader.Modules()[0].fileVersion, "");
  EXPECT_THAT(log, HasSubstr("Loaded plug-in module " + Path("tm_alpha.DLO") +
                             " (tm_alpha test module), no version information, host interface 0x07D00500, 2 classes"));

  // Cleared so that the detach lines found below can only come from UnloadAll.
  HostLogClear();
  loader.UnloadAll();
  EXPECT_TRUE(loader.Modules().empty());
  // Unloading runs backwards: beta was loaded last and is detached first.
  ExpectInOrder(HostLogText(), {"tm_beta: entry detach", "tm_alpha: entry detach"});
}

TEST_F(ModuleLoaderTest, ClassDirectoryAndListeners) {
  const std::string alpha = Add("tm_alpha.dlo", "tm_alpha.dlo");
  ModuleLoader loader;

  struct Event {
    // A copy of the text, not the descriptor's pointer: the name of a module's class lies in the
    // module and is gone once that is unloaded, while the events are read at the very end.
    std::string name;
    ClassEvent event;
    bool fromModule;
  };
  std::vector<Event> heard;
  // The third argument is null for a class the host brought itself, which is how the listener
  // tells the two sources apart.
  const int id = loader.AddClassListener([&](ClassDesc* d, ClassEvent e, const LoadedModule* m) {
    heard.push_back({d->ClassDisplayName(), e, m != nullptr});
  });

  class HostClass : public ClassDesc {
   public:
    int IsPublicClass() override { return 0; }
    void* CreateInstance(BOOL) override { return nullptr; }
    const char* ClassDisplayName() override { return "host image io"; }
    SClass_ID SuperClassIdentity() override { return BMM_IO_CLASS_ID; }
    Class_ID ClassIdentity() override { return Class_ID(0x1234, 0); }
    const char* CategoryName() override { return ""; }
  } hostClass;
  EXPECT_TRUE(loader.AddBuiltinClass(&hostClass));
  // The second registration of the same descriptor is refused and must not raise an event either;
  // the total of five events below depends on that.
  EXPECT_FALSE(loader.AddBuiltinClass(&hostClass));

  ASSERT_TRUE(loader.LoadModule(alpha));
  std::string error;
  EXPECT_FALSE(loader.LoadModule(alpha, &error));
  EXPECT_THAT(error, HasSubstr("already loaded"));

  const std::vector<ClassDesc*> io = loader.ClassesOfSuperClass(BMM_IO_CLASS_ID);
  ASSERT_EQ(io.size(), 2u);
  // Classes are listed in the order they became known, so the host's own class precedes the one
  // from the module loaded after it.
  EXPECT_EQ(io[0], &hostClass);
  EXPECT_STREQ(io[1]->ClassDisplayName(), "tm_alpha image io");
  ClassDesc* geom = loader.FindClass(GEOMOBJECT_CLASS_ID, Class_ID(0x7E570001, 1));
  ASSERT_NE(geom, nullptr);
  EXPECT_STREQ(geom->ClassDisplayName(), "tm_alpha object");
  // The same Class_ID that was just found under the geometric super class is not found here: a
  // lookup needs both identities to match.
  EXPECT_EQ(loader.FindClass(BMM_IO_CLASS_ID, Class_ID(0x7E570001, 1)), nullptr);

  // A listener that comes late hears what is already there.
  std::vector<std::string> late;
  // The replay happens inside this call. Nothing is loaded between it and the check below, so all
  // three names must have been delivered by then.
  loader.AddClassListener([&](ClassDesc* d, ClassEvent e, const LoadedModule*) {
    if (e == ClassEvent::kClassAdded) late.push_back(d->ClassDisplayName());
  });
  EXPECT_THAT(late, ElementsAre("host image io", "tm_alpha object", "tm_alpha image io"));

  loader.UnloadAll();
  loader.RemoveClassListener(id);
  // The module loads again after UnloadAll, so it no longer counts as already loaded. The first
  // listener is removed by now and must hear nothing of this second round.
  ASSERT_TRUE(loader.LoadModule(alpha));
  loader.UnloadAll();

  // One host class, two module classes added and the same two removed make five. UnloadAll sends
  // no removal for the host class, and a listener still registered in the second round would have
  // brought the count to nine.
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0].name, "host image io");
  EXPECT_FALSE(heard[0].fromModule);
  EXPECT_EQ(heard[1].name, "tm_alpha object");
  EXPECT_EQ(heard[1].event, ClassEvent::kClassAdded);
  EXPECT_TRUE(heard[1].fromModule);
  EXPECT_EQ(heard[2].name, "tm_alpha image io");
  // Removal is heard before the module closes, last class first.
  EXPECT_EQ(heard[3].name, "tm_alpha image io");
  EXPECT_EQ(heard[3].event, ClassEvent::kClassRemoved);
  EXPECT_EQ(heard[4].name, "tm_alpha object");
  EXPECT_EQ(heard[4].event, ClassEvent::kClassRemoved);
}

TEST_F(ModuleLoaderTest, NullAndDuplicateDescriptorsAreSkipped) {
  const std::string alpha = Add("tm_alpha.dlo", "tm_alpha.dlo");
  const std::string dup = Add("tm_duplicate.dlo", "tm_duplicate.dlo");
  const std::string nulls = Add("tm_null_class.dlo", "tm_null_class.dlo");
  ModuleLoader loader;
  // Alpha has to be loaded first: the duplicate is judged against the classes already known.
  ASSERT_TRUE(loader.LoadModule(alpha));
  ASSERT_TRUE(loader.LoadModule(dup));
  ASSERT_TRUE(loader.LoadModule(nulls));
  ASSERT_EQ(loader.Modules().size(), 3u);
  // A module whose classes are all turned down still loads and stays in the list, just without
  // classes.
  EXPECT_TRUE(loader.Modules()[1].classes.empty());
  EXPECT_EQ(loader.Modules()[2].classes.size(), 1u);
  // The class belongs to the module that brought it first.
  EXPECT_STREQ(loader.FindClass(GEOMOBJECT_CLASS_ID, Class_ID(0x7E570001, 1))->ClassDisplayName(), "tm_alpha object");
  // Two classes refused from the duplicate and one null descriptor make three. Class numbers in
  // the messages count from 0, so "class 1 of 2" is the second one.
  ASSERT_EQ(loader.Problems().size(), 3u);
  EXPECT_THAT(loader.Problems()[0], HasSubstr(dup + ": class 0"));
  EXPECT_THAT(loader.Problems()[0], HasSubstr("already known"));
  EXPECT_THAT(loader.Problems()[2], HasSubstr(nulls + ": class 1 of 2 has no descriptor"));
}

TEST_F(ModuleLoaderTest, UnloadingFreesSceneObjectsOfTheModuleFirst) {
  const std::string alpha = Add("tm_alpha.dlo", "tm_alpha.dlo");
  ModuleLoader loader;
  ASSERT_TRUE(loader.LoadModule(alpha));
  ClassDesc* desc = loader.FindClass(GEOMOBJECT_CLASS_ID, Class_ID(0x7E570001, 1));
  ASSERT_NE(desc, nullptr);
  Interface* ip = GetCOREInterface();
  // The scene is shared by the whole process, so nodes left by other tests have to go before this
  // one counts children.
  ip->ResetScene();
  ip->CreateObjectNode(static_cast<Object*>(static_cast<Animatable*>(desc->CreateInstance())), "from module");
  // A node without an object makes the scene check and the clean-up below pass over a null object
  // as well.
  ip->CreateObjectNode(nullptr, "plain");
  EXPECT_TRUE(ip->SceneHolds(loader.Modules()[0].classes));
  HostLogClear();
  loader.UnloadAll();
  // The object went before its code did.
  ExpectInOrder(HostLogText(), {"unloads while the scene holds its objects", "tm_alpha: object freed",
                                "tm_alpha: entry detach"});
  // The plain node is gone too, so unloading empties the scene and does not just pick out the
  // nodes with the module's objects.
  EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 0);
}

TEST_F(ModuleLoaderTest, MissingFolderIsReported) {
  ModuleLoader loader;
  EXPECT_EQ(loader.LoadFolder(Path("no_such_folder")), 0);
  // A folder that cannot be read gives one problem and a count of 0, the same count as a folder
  // without modules; only the problem list tells them apart.
  ASSERT_EQ(loader.Problems().size(), 1u);
  EXPECT_THAT(loader.Problems()[0], HasSubstr(Path("no_such_folder")));
}

}  // namespace
