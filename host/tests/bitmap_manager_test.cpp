// The bitmap manager with a small I/O plug-in of the test's own: a raw
// RGBA format with the extension "tst" ("TST1", 16-bit width and height,
// then four bytes a pixel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap.h"
#include "ovltest/files.h"
#include "module_loader.h"

namespace {

// What the test plug-in's objects were asked, in order, by object number.
std::vector<std::string> gCalls;
// Grows with each TstImageIO made and is not reset between tests, unlike gCalls. Read right after
// a manager call, it is the number of the newest object, which is how tests build the expected log
// lines.
int gObjects = 0;
// What the settings dialog of the test plug-in answers (1: OK, 0: Cancel).
int gControlPanelAnswer = 1;

// Moved in and out of the manager's untyped blocks with memcpy, so it must stay trivially
// copyable. LoadConfig refuses a block whose version is not 5.
struct TstConfig {
  std::int32_t version = 5;
  std::int32_t value = 0;
};

// Reads and writes the test format and logs the requests it gets under its own number. The
// variants below inherit its behaviour and override only what their test needs to differ.
class TstImageIO : public BitmapIO {
 public:
  TstImageIO() : id_(++gObjects) {}

  TstConfig config;

  int ExtensionCount() override { return 2; }
  // The upper case and the leading dot matter: lookups for "tst" and "x/y.tSx" must still find
  // this plug-in, which shows that the manager compares extensions without case or dot.
  const char* ExtensionText(int i) override { return i == 0 ? "TST" : ".tsx"; }
  const char* LongDescription() override { return "Test raster"; }
  const char* ShortDescription() override { return "TST"; }
  int CapabilityFlags() override { return BMMIO_READER | BMMIO_WRITER | BMMIO_EXTENSION; }

  DWORD ConfigSize() override { return sizeof(TstConfig); }
  int LoadConfig(void* block) override {
    // The block is copied into a local first, so a refused version leaves config as it was and
    // logs nothing.
    TstConfig in;
    std::memcpy(&in, block, sizeof in);
    if (in.version != 5) return 0;
    config = in;
    Log("LoadConfig " + std::to_string(config.value));
    return 1;
  }
  int SaveConfig(void* block) override {
    if (!block) return 0;
    std::memcpy(block, &config, sizeof config);
    return 1;
  }
  int ShowControlPanel(HWND, int) override {
    // The value changes whatever the answer is, so the configuration test can tell an edit that
    // was kept from one that Cancel threw away.
    config.value += 1;
    return gControlPanelAnswer;
  }

  BMMRES ReadImageInfo(BitmapInfo* info) override {
    Log("ReadImageInfo");
    std::FILE* f = std::fopen(info->Name(), "rb");
    if (!f) return ProcessImageIOError(info);
    unsigned char head[8];
    // A file shorter than eight bytes counts as a bad header, just like one with the wrong first
    // four bytes.
    const bool ok = std::fread(head, 1, 8, f) == 8 && std::memcmp(head, "TST1", 4) == 0;
    std::fclose(f);
    if (!ok) return ProcessImageIOError(info, BMMRES_BADFILEHEADER);
    // The low byte comes first: bytes 0x2C 0x01 give 0x2C | 0x01 << 8 = 300.
    info->SetWidth(static_cast<WORD>(head[4] | head[5] << 8));
    info->SetHeight(static_cast<WORD>(head[6] | head[7] << 8));
    info->SetType(BMM_TRUE_32);
    return BMMRES_SUCCESS;
  }

  BitmapStorage* LoadImage(BitmapInfo* info, Bitmap* target, BMMRES* status) override {
    // Logged before the nested ReadImageInfo call, so one load leaves two log lines in this order.
    // The nested call also fills in the width and height used below.
    Log("LoadImage");
    *status = ReadImageInfo(info);
    if (*status != BMMRES_SUCCESS) return nullptr;
    std::FILE* f = std::fopen(info->Name(), "rb");
    if (!f) {
      *status = ProcessImageIOError(info);
      return nullptr;
    }
    std::fseek(f, 8, SEEK_SET);
    const int w = info->Width(), h = info->Height();
    // The cast comes before the multiplications because a 16-bit width and height times four can
    // exceed an int.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h * 4);
    // An image without pixels skips the read and succeeds; otherwise a file with too few bytes is
    // a failure, while extra bytes at the end are ignored.
    const bool ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok) {
      *status = ProcessImageIOError(info, "short pixel data");
      return nullptr;
    }
    BitmapStorage* s = BMMCreateStorage(target->Manager(), BMM_TRUE_32);
    s->Allocate(info, target->Manager(), BMM_OPEN_R);
    std::vector<BMM_Color_64> row(w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 4];
        // Eight bits become sixteen by a shift alone: 200 becomes 51200 and 0xFF becomes 0xFF00,
        // not 0xFFFF. The round-trip test expects exactly these values.
        row[x] = BMM_Color_64{static_cast<WORD>(p[0] << 8), static_cast<WORD>(p[1] << 8),
                              static_cast<WORD>(p[2] << 8), static_cast<WORD>(p[3] << 8)};
      }
      s->PutStorageRow(0, y, w, row.data());
    }
    s->bi.CopyImageInfo(info);
    *status = BMMRES_SUCCESS;
    return s;
  }

  BMMRES OpenForOutput(BitmapInfo* info, Bitmap* target) override {
    // Logged before the check, so a refused open still leaves one line in gCalls.
    Log("OpenForOutput");
    if (openMode != BMM_NOT_OPEN || !target) return ProcessImageIOError(info, BMMRES_INTERNALERROR);
    bi.CopyImageInfo(info);
    // WriteFrame reads its size from this borrowed pointer, so the bitmap must outlive the output.
    // The name comes from bi, copied just above.
    map = target;
    openMode = BMM_OPEN_W;
    return BMMRES_SUCCESS;
  }

  // A single frame goes to the name as given; any other number is worked into it, so frame 7 of
  // "frame.tst" is written to "frame0007.tst".
  BMMRES WriteFrame(int frame) override {
    Log("WriteFrame " + std::to_string(frame));
    char name[kMaxPath];
    if (frame == BMM_SINGLEFRAME_NUMBER) {
      std::strcpy(name, bi.Name());
    } else if (!BMMCreateNumberedFilename(bi.Name(), frame, name)) {
      return ProcessImageIOError(&bi, BMMRES_NUMBEREDFILENAMEERROR);
    }
    const int w = map->Width(), h = map->Height();
    std::vector<BMM_Color_32> row(w);
    std::FILE* f = std::fopen(name, "wb");
    if (!f) return ProcessImageIOError(&bi);
    // The same layout ReadImageInfo parses, low byte first, so a file written here can be loaded
    // again.
    const unsigned char head[8] = {'T', 'S', 'T', '1', static_cast<unsigned char>(w),
                                   static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(h),
                                   static_cast<unsigned char>(h >> 8)};
    std::fwrite(head, 1, 8, f);
    for (int y = 0; y < h; ++y) {
      // Rows come back as 8-bit pixels, four bytes each, which is also the layout of the file, so
      // a row is written without conversion.
      GetDitheredOutputPixels(0, y, w, row.data());
      if (w > 0) std::fwrite(row.data(), 4, row.size(), f);
    }
    std::fclose(f);
    return BMMRES_SUCCESS;
  }

  int CloseOutput(int flag) override {
    Log("CloseOutput " + std::to_string(flag));
    return 1;
  }

 private:
  // A line is the object's number, a space and the request, such as "3 WriteFrame 7". The number
  // lets a test see that several requests went to one object.
  void Log(const std::string& what) { gCalls.push_back(std::to_string(id_) + " " + what); }
  int id_;
};

// A descriptor whose objects are made by |make|, so one test class can play
// several plug-ins.
class TestDesc : public ClassDesc {
 public:
  TestDesc(Class_ID id, SClass_ID super, BitmapIO* (*make)()) : id_(id), super_(super), make_(make) {}
  int IsPublicClass() override { return 1; }
  // The void pointer is made from a BitmapIO*, so whoever receives it must cast it back to
  // BitmapIO* before going to a derived class.
  void* CreateInstance(BOOL) override { return make_(); }
  const char* ClassDisplayName() override { return "test I/O"; }
  SClass_ID SuperClassIdentity() override { return super_; }
  Class_ID ClassIdentity() override { return id_; }
  const char* CategoryName() override { return "Bitmap I/O"; }

 private:
  Class_ID id_;
  SClass_ID super_;
  BitmapIO* (*make_)();
};

BitmapIO* MakeTst() { return new TstImageIO; }

// Inherits working write methods but does not claim the writer flag, so a refused write can only
// come from the manager looking at the flags.
class ReadOnlyIO : public TstImageIO {
 public:
  int ExtensionCount() override { return 1; }
  const char* ExtensionText(int) override { return "rdo"; }
  const char* ShortDescription() override { return "read only"; }
  int CapabilityFlags() override { return BMMIO_READER; }
};
BitmapIO* MakeReadOnly() { return new ReadOnlyIO; }

// A plug-in that fails without reporting through ProcessImageIOError.
class SilentFailIO : public TstImageIO {
 public:
  int ExtensionCount() override { return 1; }
  const char* ExtensionText(int) override { return "slf"; }
  BMMRES ReadImageInfo(BitmapInfo*) override { return BMMRES_CORRUPTFILE; }
};
BitmapIO* MakeSilentFail() { return new SilentFailIO; }

class NoExtensionIO : public TstImageIO {
 public:
  int ExtensionCount() override { return 1; }
  const char* ExtensionText(int) override { return ""; }
};
BitmapIO* MakeNoExtension() { return new NoExtensionIO; }

// Stands for a plug-in whose CreateInstance yields no object, which registration has to refuse.
BitmapIO* MakeNothing() { return nullptr; }

// TheManager is shared by all tests while tst_ belongs to one fixture object, so each test
// registers its descriptor at the start and takes it out again before the fixture is destroyed.
class BitmapManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    ASSERT_TRUE(TheManager->RegisterIOClass(&tst_));
    // Cleared after registering, so whatever the manager asks of the plug-in during registration
    // is not counted by the test.
    gCalls.clear();
    TheManager->ClearLastError();
  }
  void TearDown() override {
    // Some tests have already unregistered tst_ by now, so this call must also accept a class that
    // is not registered.
    TheManager->UnregisterIOClass(&tst_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The high bytes of both sizes are fixed at zero, so width and height must stay below 256. The
  // pixel count is not compared with w * h * 4.
  void WriteTst(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const unsigned char head[8] = {'T', 'S', 'T', '1', static_cast<unsigned char>(w), 0,
                                   static_cast<unsigned char>(h), 0};
    std::fwrite(head, 1, 8, f);
    if (!rgba.empty()) std::fwrite(rgba.data(), 1, rgba.size(), f);
    std::fclose(f);
  }

  TestDesc tst_{Class_ID(0x7e570001, 1), BMM_IO_CLASS_ID, MakeTst};
  ovltest::TempDir tmp_{"bmm_manager_"};
  std::string dir_;
};

TEST_F(BitmapManagerTest, LoadsThroughThePluginOwningTheExtensionWhateverItsCase) {
  std::vector<unsigned char> rgba;
  // The 24 bytes run 0, 10, 20 up to 230, so each channel of each pixel has its own value and a
  // swapped row or channel would show.
  for (int i = 0; i < 3 * 2 * 4; ++i) rgba.push_back(static_cast<unsigned char>(i * 10));
  WriteTst(Path("pic.TsT"), 3, 2, rgba);
  EXPECT_EQ(TheManager->FindIOClassForName("x/y.tSx"), &tst_) << "second extension, dot dropped";
  // The dot belongs to the folder, not to the file name, so there is no extension to look up.
  EXPECT_EQ(TheManager->FindIOClassForName("dir.tst/noext"), nullptr);

  BitmapInfo bi;
  bi.SetName(Path("pic.TsT").c_str());
  // Starts at a value no case here expects, so the success checked below must have been stored by
  // Load.
  BMMRES status = 77;
  std::unique_ptr<Bitmap> bm(TheManager->Load(&bi, &status));
  ASSERT_NE(bm, nullptr) << TheManager->LastErrorText();
  EXPECT_EQ(status, BMMRES_SUCCESS);
  EXPECT_EQ(bm->Manager(), TheManager);
  ASSERT_EQ(bm->Width(), 3);
  ASSERT_EQ(bm->Height(), 2);
  EXPECT_EQ(bm->Storage()->bi.Width(), 3);
  BMM_Color_64 row[3];
  ASSERT_EQ(bm->GetPixels(0, 1, 3, row), 1);
  // Pixel 2 of row 1 starts at byte (1 * 3 + 2) * 4 = 20, which holds 200; its alpha is byte 23,
  // which holds 230.
  EXPECT_EQ(row[2].r, 200 << 8);
  EXPECT_EQ(row[2].a, 230 << 8);
  // One object, one request: the load, which describes the image itself.
  EXPECT_EQ(gCalls, (std::vector<std::string>{
                        std::to_string(gObjects) + " LoadImage",
                        std::to_string(gObjects) + " ReadImageInfo"}));
}

TEST_F(BitmapManagerTest, UnknownOrMissingExtensionFailsWithAClearMessage) {
  struct Case {
    const char* name;
    const char* mentions;
  };
  for (Case c : {Case{"/maps/pic.xyz", "\"xyz\""}, Case{"/maps.tst/noext", "no extension"}}) {
    TheManager->ClearLastError();
    BitmapInfo bi;
    bi.SetName(c.name);
    BMMRES status = BMMRES_SUCCESS;
    EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
    EXPECT_EQ(status, BMMRES_NODRIVER);
    const std::string text = TheManager->LastErrorText();
    EXPECT_NE(text.find(c.name), std::string::npos) << text;
    EXPECT_NE(text.find(c.mentions), std::string::npos) << text;
    // The extension is looked up before the bitmap is examined: a null bitmap with a known
    // extension gives BMMRES_INTERNALERROR instead, as the write test shows.
    EXPECT_EQ(TheManager->Write(nullptr, &bi), BMMRES_NODRIVER);
  }
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(BitmapManagerTest, PluginReportsBecomeTheLoadResult) {
  WriteTst(Path("bad.tst"), 0, 0, {});
  // Opened for update so that only the first four bytes change; the sizes after them stay valid
  // and the signature alone causes the failure.
  std::FILE* f = std::fopen(Path("bad.tst").c_str(), "r+b");
  std::fputs("XXXX", f);
  std::fclose(f);
  struct Case {
    std::string name;
    BMMRES code;
    const char* message;
  };
  for (const Case& c : {Case{Path("missing.tst"), BMMRES_FILENOTFOUND, "cannot open file"},
                        Case{Path("bad.tst"), BMMRES_BADFILEHEADER, "bad file header"}}) {
    BitmapInfo bi;
    bi.SetName(c.name.c_str());
    BMMRES status = BMMRES_SUCCESS;
    EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
    EXPECT_EQ(status, c.code);
    EXPECT_EQ(TheManager->LastError().code, c.code);
    EXPECT_EQ(TheManager->LastError().file, c.name);
    EXPECT_EQ(TheManager->LastError().message, c.message);
    // Asking only for the image information must fail with the same code as a full load.
    EXPECT_EQ(TheManager->GetImageInfo(&bi), c.code);
  }
}

TEST_F(BitmapManagerTest, EvalMatchComparesTheLastExtensionWithoutCase) {
  TstImageIO io;
  struct Case {
    const char* name;
    BOOL match;
  };
  // Only the text after the last dot of the file name counts: "pic.tst.bak" ends in "bak", "tst"
  // has no dot and "x.tst/pic" has its dot in the folder. A null name answers FALSE.
  for (Case c : {Case{"a/b.TSX", TRUE}, Case{"pic.tst", TRUE}, Case{"pic.tst.bak", FALSE}, Case{"tst", FALSE},
                 Case{"x.tst/pic", FALSE}, Case{"", FALSE}, Case{nullptr, FALSE}}) {
    EXPECT_EQ(io.EvalMatch(c.name), c.match) << (c.name ? c.name : "(null)");
  }
}

TEST_F(BitmapManagerTest, ProcessImageIOErrorRecordsAndAnswersAFailureCode) {
  TstImageIO io;
  BitmapInfo bi;
  bi.SetName("/out/f.tst");
  struct Case {
    int code;
    const char* text;
    // Selects the overload to call. A null text is a case of its own, which the pointer alone
    // could not tell apart from a row that tests a code.
    bool useText;
    BMMRES answer;
    const char* message;
  };
  const Case cases[] = {
      {3, nullptr, false, 3, "out of memory"},
      {11, nullptr, false, 11, "cannot build the numbered file name"},
      {13, nullptr, false, 13, "bad file header"},
      {0, nullptr, false, BMMRES_INTERNALERROR, "internal error"},
      {-5, nullptr, false, BMMRES_INTERNALERROR, "internal error"},
      {0x10000, nullptr, false, BMMRES_INTERNALERROR, "internal error"},
      {0, "Error Reading OVL File", true, BMMRES_ERRORTAKENCARE, "Error Reading OVL File"},
      {0, nullptr, true, BMMRES_FILENOTFOUND, "cannot open file"},
  };
  // Codes 3, 11 and 13 are answered unchanged, while 0, -5 and 0x10000 become
  // BMMRES_INTERNALERROR. The recorded code must equal the answer, not the code passed in.
  for (const Case& c : cases) {
    TheManager->ClearLastError();
    const BMMRES answer =
        c.useText ? io.ProcessImageIOError(&bi, c.text) : io.ProcessImageIOError(&bi, c.code);
    EXPECT_EQ(answer, c.answer) << c.code;
    EXPECT_EQ(TheManager->LastError().code, c.answer);
    EXPECT_EQ(TheManager->LastError().message, c.message);
    EXPECT_EQ(TheManager->LastError().file, "/out/f.tst");
  }
  // Without a second argument the failure counts as a file that could not be opened, which the
  // plug-in relies on after a failed fopen.
  EXPECT_EQ(io.ProcessImageIOError(&bi), BMMRES_FILENOTFOUND);
  EXPECT_EQ(TheManager->LastErrorText(), "/out/f.tst: cannot open file (code 2)");
  TheManager->ClearLastError();
  EXPECT_EQ(TheManager->LastErrorText(), "");
}

TEST_F(BitmapManagerTest, WriteRunsOpenWriteCloseAndTheFileLoadsBack) {
  Bitmap bm(TheManager);
  bm.SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
  BitmapInfo size;
  size.SetWidth(2);
  size.SetHeight(1);
  ASSERT_EQ(bm.Storage()->Allocate(&size, TheManager, BMM_OPEN_W), 1);
  // Chosen for the trip through 8 bits: 0x2200 survives, 0xFFFF comes back as 0xFF00 and 0x8080 as
  // 0x8000.
  const BMM_Color_64 px[2] = {{0x1100, 0x2200, 0x3300, 0x4400}, {0xFFFF, 0, 0x8080, 0xFF00}};
  ASSERT_EQ(bm.PutPixels(0, 0, 2, px), 1);

  BitmapInfo out;
  out.SetName(Path("frame.tst").c_str());
  ASSERT_EQ(TheManager->Write(&bm, &out, 7), BMMRES_SUCCESS) << TheManager->LastErrorText();
  // Read after Write, so it names the object that did the writing; the three log lines must all
  // carry this one number.
  const std::string id = std::to_string(gObjects);
  EXPECT_EQ(gCalls, (std::vector<std::string>{id + " OpenForOutput", id + " WriteFrame 7",
                                              id + " CloseOutput 0"}));

  BitmapInfo in;
  in.SetName(Path("frame0007.tst").c_str());
  std::unique_ptr<Bitmap> back(TheManager->Load(&in, nullptr));
  ASSERT_NE(back, nullptr) << TheManager->LastErrorText();
  BMM_Color_64 row[2];
  ASSERT_EQ(back->GetPixels(0, 0, 2, row), 1);
  EXPECT_EQ(row[0].g, 0x2200);
  EXPECT_EQ(row[1].r, 0xFF00);
  EXPECT_EQ(row[1].b, 0x8000);

  // Opening fails without a bitmap: nothing is written, nothing is closed.
  gCalls.clear();
  EXPECT_EQ(TheManager->Write(nullptr, &out), BMMRES_INTERNALERROR);
  // The one call is OpenForOutput, which returns BMMRES_INTERNALERROR for the null bitmap before
  // WriteFrame or CloseOutput is asked for.
  EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(BitmapManagerTest, CapabilitiesDecideWhatAPluginIsAskedFor) {
  TestDesc readOnly(Class_ID(0x7e570002, 1), BMM_IO_CLASS_ID, MakeReadOnly);
  ASSERT_TRUE(TheManager->RegisterIOClass(&readOnly));
  Bitmap bm(TheManager);
  BitmapInfo out;
  out.SetName(Path("x.rdo").c_str());
  // The bitmap has no storage, so the answer must come from the capability flags before any pixel
  // is needed.
  EXPECT_EQ(TheManager->Write(&bm, &out), BMMRES_INVALIDUSAGE);
  EXPECT_NE(TheManager->LastErrorText().find("\"read only\" cannot write"), std::string::npos)
      << TheManager->LastErrorText();
  EXPECT_TRUE(gCalls.empty()) << "nothing asked of a reader for writing";
  // The descriptor is local, so it has to leave the manager before the test returns. The checks
  // after registration are EXPECT, not ASSERT, so a failed one still reaches this line.
  TheManager->UnregisterIOClass(&readOnly);
}

TEST_F(BitmapManagerTest, AWriteAliasRoutesWritesOnlyAndNeverOverAnOwnedExtension) {
  Bitmap bm(TheManager);
  bm.SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
  BitmapInfo size;
  size.SetWidth(3);
  size.SetHeight(2);
  ASSERT_EQ(bm.Storage()->Allocate(&size, TheManager, BMM_OPEN_W), 1);
  EXPECT_FALSE(TheManager->AddWriteAlias("", "tst"));
  ASSERT_TRUE(TheManager->AddWriteAlias(".Al1", "tst"));
  // "tsx" is the test plug-in's own: an alias to another plug-in changes nothing.
  ASSERT_TRUE(TheManager->AddWriteAlias("tsx", "nowhere"));
  // An alias is accepted although no plug-in owns its target; the failure appears only when
  // something is written through it.
  ASSERT_TRUE(TheManager->AddWriteAlias("al2", "nowhere"));

  BitmapInfo out;
  out.SetName(Path("frame.AL1").c_str());
  ASSERT_EQ(TheManager->Write(&bm, &out, 3), BMMRES_SUCCESS) << TheManager->LastErrorText();
  // The header takes 8 bytes and the 3 by 2 pixels take 24, so the file has 32. The extension
  // keeps the case of the requested name even though the alias was matched without it.
  EXPECT_EQ(ovltest::ReadBytes(Path("frame0003.AL1")).size(), 8u + 3 * 2 * 4) << "the tst writer wrote it";
  out.SetName(Path("frame.tsx").c_str());
  EXPECT_EQ(TheManager->Write(&bm, &out), BMMRES_SUCCESS) << TheManager->LastErrorText();

  // Reading an alias is not routed, and an alias to an extension nobody owns
  // writes nothing.
  BitmapInfo in;
  in.SetName(Path("frame0003.AL1").c_str());
  BMMRES status = BMMRES_SUCCESS;
  EXPECT_EQ(TheManager->Load(&in, &status), nullptr);
  EXPECT_EQ(status, BMMRES_NODRIVER);
  EXPECT_NE(TheManager->LastErrorText().find("no image I/O plug-in reads the extension \"al1\""), std::string::npos)
      << TheManager->LastErrorText();
  EXPECT_EQ(TheManager->GetImageInfo(&in), BMMRES_NODRIVER);
  out.SetName(Path("frame.al2").c_str());
  EXPECT_EQ(TheManager->Write(&bm, &out), BMMRES_NODRIVER);
  EXPECT_NE(TheManager->LastErrorText().find("writes the extension \"al2\""), std::string::npos);
  // The write must fail before a file is created, not leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(Path("frame.al2")));
}

TEST_F(BitmapManagerTest, AFailureThePluginDidNotReportIsStillOnRecord) {
  TestDesc silent(Class_ID(0x7e570003, 1), BMM_IO_CLASS_ID, MakeSilentFail);
  ASSERT_TRUE(TheManager->RegisterIOClass(&silent));
  BitmapInfo bi;
  bi.SetName("/maps/a.slf");
  BMMRES status = BMMRES_SUCCESS;
  // LoadImage is inherited and calls the overridden ReadImageInfo, so the plug-in returns null
  // with BMMRES_CORRUPTFILE and records nothing. The text checked below must therefore come from
  // the manager.
  EXPECT_EQ(TheManager->Load(&bi, &status), nullptr);
  EXPECT_EQ(status, BMMRES_CORRUPTFILE);
  EXPECT_EQ(TheManager->LastErrorText(), "/maps/a.slf: corrupt file (code 7)");
  TheManager->UnregisterIOClass(&silent);
}

TEST_F(BitmapManagerTest, RegistrationTakesOnlyImageIOClassesWithExtensions) {
  // Makes proper image I/O objects but announces another super class, so only that can be the
  // reason for its refusal.
  TestDesc other(Class_ID(0x7e570004, 1), GEOMOBJECT_CLASS_ID, MakeTst);
  TestDesc none(Class_ID(0x7e570005, 1), BMM_IO_CLASS_ID, MakeNothing);
  TestDesc empty(Class_ID(0x7e570006, 1), BMM_IO_CLASS_ID, MakeNoExtension);
  // A different class with the same two extensions as tst_, refused while tst_ holds them and
  // accepted once they are released.
  TestDesc rival(Class_ID(0x7e570007, 1), BMM_IO_CLASS_ID, MakeTst);
  EXPECT_FALSE(TheManager->RegisterIOClass(nullptr));
  EXPECT_FALSE(TheManager->RegisterIOClass(&other));
  EXPECT_FALSE(TheManager->RegisterIOClass(&none));
  EXPECT_FALSE(TheManager->RegisterIOClass(&empty));
  EXPECT_FALSE(TheManager->RegisterIOClass(&rival)) << "both extensions are taken";
  EXPECT_TRUE(TheManager->RegisterIOClass(&tst_)) << "a second registration changes nothing";
  EXPECT_EQ(TheManager->FindIOClassForExtension("tst"), &tst_);

  const std::vector<std::string> exts = TheManager->Extensions();
  // The repeated registration of tst_ and the refused rival must not have added a second entry.
  EXPECT_EQ(std::count(exts.begin(), exts.end(), "tst"), 1);
  EXPECT_EQ(std::count(exts.begin(), exts.end(), "png"), 1) << "the host's own PNG I/O";

  TheManager->UnregisterIOClass(&tst_);
  EXPECT_EQ(TheManager->FindIOClassForExtension("tsx"), nullptr);
  EXPECT_TRUE(TheManager->RegisterIOClass(&rival)) << "free again";
  EXPECT_EQ(TheManager->FindIOClassForExtension("TST"), &rival);
  TheManager->UnregisterIOClass(&rival);
}

TEST_F(BitmapManagerTest, ClassesAnnouncedByTheModuleLoaderAreRegistered) {
  // A host class lives as long as the loader, so this descriptor does too.
  static TestDesc announced(Class_ID(0x7e570008, 1), BMM_IO_CLASS_ID, [] {
    struct AnnouncedIO : TstImageIO {
      int ExtensionCount() override { return 1; }
      const char* ExtensionText(int) override { return "ann"; }
    };
    // The cast fixes the lambda's return type as BitmapIO*; with AnnouncedIO* it would not convert
    // to the function pointer TestDesc takes.
    return static_cast<BitmapIO*>(new AnnouncedIO);
  });
  // Nothing here calls RegisterIOClass: adding the class to the module loader must be enough for
  // the manager to find it.
  ASSERT_TRUE(TheModuleLoader().AddBuiltinClass(&announced));
  EXPECT_EQ(TheManager->FindIOClassForName("/a/b.ANN"), &announced);
}

TEST_F(BitmapManagerTest, ConfigurationBlockIsKeptBetweenInstances) {
  EXPECT_EQ(TheManager->KeptConfig(&tst_), nullptr);
  {
    // The inner scope destroys this instance before the next one is made, so the 42 found later
    // can come only from the block the manager kept.
    std::unique_ptr<BitmapIO> first(TheManager->CreateIOInstance(&tst_));
    static_cast<TstImageIO*>(first.get())->config.value = 42;
    ASSERT_TRUE(TheManager->SaveIOConfig(&tst_, first.get()));
  }
  ASSERT_NE(TheManager->KeptConfig(&tst_), nullptr);
  EXPECT_EQ(TheManager->KeptConfig(&tst_)->size(), sizeof(TstConfig));
  gCalls.clear();
  std::unique_ptr<BitmapIO> second(TheManager->CreateIOInstance(&tst_));
  EXPECT_EQ(static_cast<TstImageIO*>(second.get())->config.value, 42);
  // A new instance is handed the kept block once, and nothing else is asked of it.
  EXPECT_EQ(gCalls, std::vector<std::string>{std::to_string(gObjects) + " LoadConfig 42"});

  // The settings dialog: OK keeps the edited block, Cancel keeps the old one.
  EXPECT_EQ(TheManager->ShowControlPanel("tst", nullptr), 1);
  // This global also answers later dialogs, so it is set back to 1 straight after the Cancel case.
  gControlPanelAnswer = 0;
  EXPECT_EQ(TheManager->ShowControlPanel("TST", nullptr), 0);
  gControlPanelAnswer = 1;
  std::unique_ptr<BitmapIO> third(TheManager->CreateIOInstance(&tst_));
  // The first dialog starts from 42 and its OK keeps 43. The second raises its own copy to 44, but
  // Cancel drops that, so a new instance still gets 43.
  EXPECT_EQ(static_cast<TstImageIO*>(third.get())->config.value, 43);
  EXPECT_EQ(TheManager->ShowControlPanel("nope", nullptr), 0);

  // Unregistering forgets the block.
  TheManager->UnregisterIOClass(&tst_);
  EXPECT_EQ(TheManager->KeptConfig(&tst_), nullptr);
  TheManager->RegisterIOClass(&tst_);
}

}  // namespace
