// What each plug-in module shows a process that opens it: exactly its entry
// point, the four Lib* exports and its resource table. The static libraries
// linked into a module (format readers, codec bridge) stay inside it, so two
// modules that both carry them cannot bind to each other's copies.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ovltest/elf_symbols.h"

namespace {

const std::set<std::string> kPluginExports = {"DllMain",          "LibDescription", "LibNumberClasses",
                                              "LibClassDesc",     "LibVersion",     "OvlModuleResources"};

TEST(ModuleExports, EachModuleDefinesExactlyThePluginExports) {
  for (const char* module : {"ovl.bmi", "ambrel.dlo"}) {
    SCOPED_TRACE(module);
    std::set<std::string> names;
    std::string error;
    ASSERT_TRUE(ovltest::DefinedDynamicSymbols(std::string(OVL_MODULE_DIR) + "/" + module, &names, &error)) << error;
    EXPECT_EQ(names, kPluginExports);
  }
}

TEST(ModuleExports, TheListingSeesWhatALibraryExports) {
  // The host library exports its whole surface: the listing must find
  // a well-known function there, or the module check above proves nothing.
  std::set<std::string> names;
  std::string error;
  ASSERT_TRUE(ovltest::DefinedDynamicSymbols(OVL_HOST_LIBRARY, &names, &error)) << error;
  EXPECT_GT(names.size(), 100u);
  EXPECT_EQ(names.count("_Z10DebugPrintPKcz"), 1u) << "DebugPrint(const char*, ...)";
  EXPECT_FALSE(ovltest::DefinedDynamicSymbols(std::string(OVL_TESTDATA_DIR) + "/jpeg/testorig.jpg", &names, &error));
}

}  // namespace
