// The bitmap manager with a real I/O plug-in module (ovl.bmi): its class is
// registered when the module loader loads it and forgotten when it unloads,
// and requests go through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap.h"
#include "ovltest/files.h"
#include "interface.h"
#include "module_loader.h"
#include "ovl_writer.h"
#include "ovltest/jpeg_encode.h"
#include "ovltest/ovl_builder.h"
#include "platform/window.h"

namespace {

// The manager and the module loader outlive a single test, so each test starts with no recorded
// error and ends with the modules unloaded.
class BitmapModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    // The plug-in keeps its settings file in the configuration directory.
    GetCOREInterface()->SetDir(9, dir_);
    TheManager->ClearLastError();
  }
  // Runs even after a failed ASSERT, so no ovl class is left over to break the first check of the
  // next test. Bitmaps are locals of the test bodies, so they are deleted while the module is
  // still loaded.
  void TearDown() override {
    TheModuleLoader().UnloadAll();
  }

  ovltest::TempDir tmp_{"bmm_module_"};
  std::string dir_;
};

TEST_F(BitmapModuleTest, ModuleClassesComeAndGoWithTheModule) {
  ASSERT_EQ(TheManager->FindIOClassForExtension("ovl"), nullptr);
  std::string error;
  ASSERT_TRUE(TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/ovl.bmi", &error)) << error;
  // The upper-case extension must lead to the class too; the test never creates this file.
  ClassDesc* cd = TheManager->FindIOClassForName("/maps/Person.OVL");
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->SuperClassIdentity(), BMM_IO_CLASS_ID);
  EXPECT_STREQ(TheManager->GetDir(9), dir_.c_str()) << "the core interface's directory";

  // A missing file: the plug-in's report names it, the request fails.
  const std::string missing = dir_ + "/missing.ovl";
  BitmapInfo bi;
  bi.SetName(missing.c_str());
  // Starts as success, so the check below shows that Load itself set the failure.
  BMMRES status = BMMRES_SUCCESS;
  EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
  EXPECT_NE(status, BMMRES_SUCCESS);
  EXPECT_EQ(TheManager->LastError().file, missing);

  TheModuleLoader().UnloadAll();
  EXPECT_EQ(TheManager->FindIOClassForExtension("ovl"), nullptr);
  TheManager->ClearLastError();
  // The same description as before, but with the class gone the request ends in NODRIVER.
  EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
  EXPECT_EQ(status, BMMRES_NODRIVER);
}

TEST_F(BitmapModuleTest, AFrameIsWrittenThroughThePluginChosenByTheOutputName) {
  std::string error;
  ASSERT_TRUE(TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/ovl.bmi", &error)) << error;
  Bitmap bm(TheManager);
  bm.SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
  BitmapInfo size;
  size.SetWidth(35);
  size.SetHeight(39);
  ASSERT_EQ(bm.Storage()->Allocate(&size, TheManager, BMM_OPEN_W), 1);

  BitmapInfo out;
  const std::string name = dir_ + "/frame.ovl";
  out.SetName(name.c_str());
  // Frame 7 goes into the name as four digits before the extension: frame.ovl becomes
  // frame0007.ovl.
  ASSERT_EQ(TheManager->Write(&bm, &out, 7), BMMRES_SUCCESS) << TheManager->LastErrorText();
  std::FILE* f = std::fopen((dir_ + "/frame0007.ovl").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char soi[2] = {0, 0};
  EXPECT_EQ(std::fread(soi, 1, 2, f), 2u);
  std::fclose(f);
  // FF D8 is the JPEG start-of-image marker: the written frame begins as a JPEG datastream despite
  // its extension.
  EXPECT_EQ(soi[0], 0xFF);
  EXPECT_EQ(soi[1], 0xD8);
}

TEST_F(BitmapModuleTest, LoadsWithoutAWindowOfTheirOwnReportToTheManagersProgressWindow) {
  std::string error;
  ASSERT_TRUE(TheModuleLoader().LoadModule(std::string(OVL_MODULE_DIR) + "/ovl.bmi", &error)) << error;
  const int rows = 39;
  const std::vector<std::uint8_t> pixels(35 * rows * 3, 128);
  // All 181 entries of both tables name this one picture, so whichever view the plain name selects
  // has 39 rows, the message count expected below.
  OvlContent content = ovltest::ImageContent({ovltest::Encode(pixels, 35, rows, 3, JCS_RGB)});
  const std::string path = dir_ + "/subject.ovl";
  ASSERT_TRUE(WriteOvlFile(path.c_str(), content, true, nullptr, &error)) << error;

  int messages = 0;
  // The handler counts into a local by reference, so it must not be called once the test body has
  // ended.
  HWND window = CreateHandlerWindow([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    messages += message == 1312;
    return 0;
  });
  TheManager->SetProgressWindow(window);
  BitmapInfo bi;
  bi.SetName(path.c_str());
  BMMRES status = BMMRES_SUCCESS;
  std::unique_ptr<Bitmap> map(TheManager->Load(&bi, &status));
  ASSERT_NE(map, nullptr) << TheManager->LastErrorText();
  EXPECT_EQ(messages, rows) << "one message a decoded row";
  EXPECT_EQ(bi.GetUpdateWindow(), nullptr) << "the window was lent for the load only";

  // A description that names its own window keeps it.
  HWND own = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  messages = 0;
  BitmapInfo named;
  named.SetName(path.c_str());
  named.SetUpdateWindow(own);
  // The second load finishes before reset deletes the first bitmap, so both exist for a moment.
  map.reset(TheManager->Load(&named, &status));
  EXPECT_EQ(messages, 0);
  // The manager has to let go of the window before its handle is destroyed, as later tests use the
  // same manager.
  TheManager->SetProgressWindow(nullptr);
  DestroyHandlerWindow(own);
  DestroyHandlerWindow(window);
}

}  // namespace
