// The reader plug-in ovl.bmi, driven as the host drives it: the module is
// loaded through the host's module loader, images are requested through the
// bitmap manager or the reader object's operations, dialogs are answered by
// the responder. OVL fixtures are made with the OVL writer library.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "bitmap.h"
#include "debug.h"
#include "interface.h"
#include "jpeg_bridge.h"
#include "ovltest/descriptors.h"
#include "ovltest/files.h"
#include "ovltest/jpeg_streams.h"
#include "ovltest/ovl_builder.h"
#include "module_loader.h"
#include "ovl_resource_ids.h"
#include "ovl_writer.h"
#include "platform/controls.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/responder.h"
#include "platform/tempfile.h"
#include "platform/window.h"

namespace {

using namespace ovltest;
using ovltest::OpenDescriptorCount;

const std::string kModulePath = std::string(OVL_MODULE_DIR) + "/ovl.bmi";
const std::string kJpegDir = std::string(OVL_TESTDATA_DIR) + "/jpeg/";

const LoadedModule* OvlModule() {
  for (const LoadedModule& m : TheModuleLoader().Modules()) {
    if (m.path == kModulePath) return &m;
  }
  return nullptr;
}

ClassDesc* OvlClass() {
  const LoadedModule* m = OvlModule();
  return m != nullptr && !m->classes.empty() ? m->classes[0] : nullptr;
}

template <typename Fn>
Fn Export(const char* name) {
  const LoadedModule* m = OvlModule();
  return m != nullptr ? reinterpret_cast<Fn>(GetModuleExport(m->instance, name)) : nullptr;
}

class ModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(TheModuleLoader().LoadModule(kModulePath, &error)) << error;
  }
  void TearDown() override { TheModuleLoader().UnloadAll(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    }
    closedir(d);
  }
  return out;
}

struct IoDeleter {
  void operator()(BitmapIO* io) const { delete io; }
};
using IoPtr = std::unique_ptr<BitmapIO, IoDeleter>;

struct StorageDeleter {
  void operator()(BitmapStorage* s) const {
    if (s != nullptr) s->DeleteThis();
  }
};
using StoragePtr = std::unique_ptr<BitmapStorage, StorageDeleter>;

// A temporary folder per test, also the plug-in configuration directory; the
// test fails if a request left a descriptor open.
class OvlPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path().string();
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, dir_);
    ClearResponderAnswers();
    ClearResponderLog();
    TheManager->ClearLastError();
    ASSERT_NE(OvlClass(), nullptr);
    descriptors_ = OpenDescriptorCount();
  }
  void TearDown() override {
    EXPECT_EQ(OpenDescriptorCount(), descriptors_) << "a request left a file open";
    ClearResponderAnswers();
  }

  std::string Path(const std::string& leaf) const { return dir_ + "/" + leaf; }

  IoPtr NewIo() const { return IoPtr(static_cast<BitmapIO*>(OvlClass()->CreateInstance(FALSE))); }

  // Writes an OVL file whose colour and alpha tables have 181 entries, all
  // naming images[0] except those given in |colour| and |alpha| (index,
  // image).
  std::string WriteOvl(const std::string& leaf, const std::vector<Bytes>& images,
                       const std::vector<std::pair<int, int>>& colour,
                       const std::vector<std::pair<int, int>>& alpha) const {
    OvlContent content = ovltest::ImageContent(images);
    content.header.height = 180;
    content.header.width = 60;
    for (auto [i, image] : colour) ovltest::SetView(content, ImageSet::kColor, i, image);
    for (auto [i, image] : alpha) ovltest::SetView(content, ImageSet::kAlpha, i, image);
    std::string error;
    const std::string path = Path(leaf);
    EXPECT_TRUE(WriteOvlFile(path.c_str(), content, true, nullptr, &error)) << error;
    return path;
  }

  // An OVL file holding |datastream| as every image of both sets.
  std::string WriteSingleImageOvl(const std::string& leaf, const Bytes& datastream) const {
    return WriteOvl(leaf, {datastream}, {}, {});
  }

  std::string WriteProxy(const std::string& leaf, const std::string& target) const {
    const std::string path = Path(leaf);
    EXPECT_TRUE(WriteBytes(path, Bytes(target.begin(), target.end())));
    return path;
  }

  // Loads |name| through the bitmap manager.
  std::unique_ptr<Bitmap> Load(const std::string& name, BMMRES* status) {
    BitmapInfo info;
    info.SetName(name.c_str());
    return std::unique_ptr<Bitmap>(TheManager->Load(&info, status));
  }

  ovltest::TempDir tmp_{"ovl_plugin_test_"};
  std::string dir_;
  int descriptors_ = 0;
};

// The colour of pixel (x, y) of a bitmap, 8 bits a channel.
BMM_Color_64 PixelAt(const Bitmap& map, int x, int y) {
  BMM_Color_64 p;
  map.GetPixels(x, y, 1, &p);
  return p;
}

// ---- Module

TEST_F(OvlPluginTest, ExportsDescriptorAndDescriptiveAnswers) {
  auto libClassDesc = Export<LibClassDescFn>("LibClassDesc");
  auto libNumber = Export<LibNumberClassesFn>("LibNumberClasses");
  auto libDescription = Export<LibDescriptionFn>("LibDescription");
  auto libVersion = Export<LibVersionFn>("LibVersion");
  ASSERT_TRUE(libClassDesc && libNumber && libDescription && libVersion);
  EXPECT_EQ(libNumber(), 1);
  EXPECT_STREQ(libDescription(), "OVL File I/O DLL");
  EXPECT_EQ(libVersion(), 0x07D00500u);
  ClassDesc* desc = libClassDesc(0);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc, OvlClass());
  EXPECT_EQ(libClassDesc(1), nullptr);
  EXPECT_EQ(libClassDesc(-1), nullptr);

  EXPECT_EQ(desc->IsPublicClass(), 1);
  EXPECT_EQ(desc->SuperClassIdentity(), 0xB30u);
  EXPECT_EQ(desc->ClassIdentity(), Class_ID(0x23490DA2, 0x267063A7));
  EXPECT_STREQ(desc->ClassDisplayName(), "OVL");
  EXPECT_STREQ(desc->CategoryName(), "Bitmap I/O");
  EXPECT_EQ(TheManager->FindIOClassForName("/x/some.OVL"), desc);

  IoPtr io = NewIo();
  ASSERT_TRUE(io);
  EXPECT_EQ(io->ExtensionCount(), 1);
  EXPECT_STREQ(io->ExtensionText(0), "ovl");
  EXPECT_STREQ(io->ExtensionText(5), "ovl");
  EXPECT_EQ(io->VersionNumber(), 100u);
  EXPECT_EQ(io->CapabilityFlags(), 0x40000007);
  EXPECT_EQ(io->ConfigSize(), 12u);
  EXPECT_EQ(io->CloseOutput(0), 1);
  // One shared buffer: the second call overwrites the first's text.
  const char* shortText = io->ShortDescription();
  ASSERT_NE(shortText, nullptr);
  EXPECT_STREQ(shortText, "OVL");
  const char* longText = io->LongDescription();
  EXPECT_EQ(longText, shortText);
  EXPECT_STREQ(shortText, "OVL File");
}

TEST_F(OvlPluginTest, EntryPointRefusesASecondAttach) {
  auto entry = Export<ModuleEntryPoint>(kModuleEntryPointName);
  ASSERT_NE(entry, nullptr);
  const HINSTANCE instance = OvlModule()->instance;
  EXPECT_EQ(entry(instance, DLL_PROCESS_ATTACH, nullptr), 0);
  EXPECT_EQ(entry(instance, DLL_THREAD_ATTACH, nullptr), 1);
  // Detach forgets the handle: strings are gone until the next attach.
  EXPECT_EQ(entry(instance, DLL_PROCESS_DETACH, nullptr), 1);
  IoPtr io = NewIo();
  EXPECT_EQ(io->ShortDescription(), nullptr);
  EXPECT_EQ(entry(instance, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_STREQ(io->ShortDescription(), "OVL");
}

TEST_F(OvlPluginTest, VersionInformation) {
  const HINSTANCE instance = OvlModule()->instance;
  const ResVersion* version = FindVersionInfo(instance);
  ASSERT_NE(version, nullptr);
  const WORD expected[4] = {1, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(version->fileVersion[i], expected[i]);
    EXPECT_EQ(version->productVersion[i], expected[i]);
  }
  const std::pair<const char*, const char*> values[] = {
      {"FileDescription", "OVL"}, {"InternalName", "OVL"}, {"OriginalFilename", "ovl.bmi"},
      {"FileVersion", "1.1"},     {"ProductVersion", "1.1"}};
  for (auto [name, value] : values) {
    const char* got = FindVersionValue(instance, name);
    ASSERT_NE(got, nullptr) << name;
    EXPECT_STREQ(got, value) << name;
  }
}

// Both dialog templates, control by control: what the user sees and where,
// and the names the code addresses them by.
TEST_F(OvlPluginTest, DialogTemplatesHoldTheirControlsAtTheirPlaces) {
  struct Control {
    int id;
    const char* name;  // null for an unnamed control
    ControlKind kind;
    const char* text;
    short x, y, cx, cy;
  };
  struct Dialog {
    UINT id;
    const char* caption;
    short cx, cy;
    std::vector<Control> controls;
  };
  using K = ControlKind;
  const Dialog dialogs[] = {
      {IDD_ABOUT, "About DWQ Image File I/O", 166, 74,
       {{IDOK, nullptr, K::DefPushButton, "OK", 109, 55, 50, 14},
        {-1, nullptr, K::RightText, "OVL File I/O Module", 37, 9, 118, 9},
        {-1, nullptr, K::RightText, "Version 1.0", 37, 19, 118, 9},
        {-1, nullptr, K::GroupBox, "", 33, 2, 126, 51},
        {-1, nullptr, K::GroupBox, "", 11, 29, 46, 40}}},
      {IDD_IMAGE_CONTROL, "OVL Image Control", 201, 159,
       {{IDOK, nullptr, K::DefPushButton, "OK", 37, 138, 50, 14},
        {IDCANCEL, nullptr, K::PushButton, "Cancel", 109, 138, 50, 14},
        {-1, nullptr, K::GroupBox, " Image Control ", 5, 6, 189, 125},
        {-1, nullptr, K::RightText, "Quality:", 76, 21, 30, 11},
        {IDC_QUALITY_LABEL, "IDC_QUALITY_LABEL", K::CenterText, "", 108, 22, 16, 8},
        {-1, nullptr, K::CenterText, "Worse", 12, 21, 23, 11},
        {-1, nullptr, K::CenterText, "Best", 165, 21, 18, 11},
        {IDC_QUALITY, "IDC_QUALITY", K::Trackbar, "", 16, 33, 166, 19},
        {-1, nullptr, K::CenterText, "File Size", 85, 56, 30, 11},
        {-1, nullptr, K::CenterText, "Large", 14, 53, 19, 11},
        {-1, nullptr, K::CenterText, "Small", 163, 54, 23, 11},
        {IDC_FILE_SIZE, "IDC_FILE_SIZE", K::Trackbar, "", 16, 66, 166, 19},
        {-1, nullptr, K::RightText, "Smoothing:", 67, 91, 48, 11},
        {IDC_SMOOTHING_LABEL, "IDC_SMOOTHING_LABEL", K::CenterText, "", 117, 92, 16, 8},
        {-1, nullptr, K::LeftText, "Normal", 12, 91, 23, 11},
        {-1, nullptr, K::LeftText, "Max", 168, 91, 15, 11},
        {IDC_SMOOTHING, "IDC_SMOOTHING", K::Trackbar, "", 17, 102, 166, 19}}},
  };
  const HINSTANCE instance = OvlModule()->instance;
  for (const Dialog& want : dialogs) {
    const ResDialog* got = FindDialogTemplate(instance, want.id);
    ASSERT_NE(got, nullptr) << want.id;
    EXPECT_STREQ(got->caption, want.caption) << want.id;
    EXPECT_EQ(got->cx, want.cx) << want.id;
    EXPECT_EQ(got->cy, want.cy) << want.id;
    EXPECT_EQ(got->pointSize, 8) << want.id;
    EXPECT_STREQ(got->font, "MS Sans Serif") << want.id;
    ASSERT_EQ(got->controlCount, want.controls.size()) << want.id;
    for (std::size_t i = 0; i < want.controls.size(); ++i) {
      const Control& w = want.controls[i];
      const ResControl& g = got->controls[i];
      const std::string where = std::to_string(want.id) + " \"" + w.text + "\"";
      EXPECT_EQ(g.id, w.id) << where;
      if (w.name == nullptr) {
        EXPECT_EQ(g.name, nullptr) << where;
      } else {
        EXPECT_STREQ(g.name, w.name) << where;
      }
      EXPECT_EQ(g.kind, w.kind) << where;
      EXPECT_STREQ(g.text, w.text) << where;
      EXPECT_EQ((std::vector<short>{g.x, g.y, g.cx, g.cy}), (std::vector<short>{w.x, w.y, w.cx, w.cy}))
          << where;
    }
  }
}

// ---- Loader: which image a name leads to

TEST_F(OvlPluginTest, NamesLeadToTheirSetAndImage) {
  // Each image a different flat colour, so the loaded pixel tells which one
  // the request found.
  const std::vector<Bytes> images = {
      Encode(Solid(16, 8, 0, 0, 0), 16, 8, 3, JCS_RGB),        // everything else
      Encode(Solid(16, 8, 250, 0, 0), 16, 8, 3, JCS_RGB),      // colour 180
      Encode(Solid(16, 8, 0, 250, 0), 16, 8, 3, JCS_RGB),      // colour 45
      Encode(Solid(16, 8, 0, 0, 250), 16, 8, 3, JCS_RGB),      // alpha 45
      Encode(Solid(16, 8, 250, 250, 0), 16, 8, 3, JCS_RGB),    // alpha 12
      Encode(Solid(16, 8, 250, 250, 250), 16, 8, 3, JCS_RGB),  // colour 7
  };
  const std::string ovl = WriteOvl("subject.ovl", images, {{180, 1}, {45, 2}, {7, 5}}, {{45, 3}, {12, 4}});
  struct Case {
    const char* leaf;  // "" : the OVL name itself
    int image;
  };
  const Case cases[] = {
      {"", 1},
      {"tmpAB12a045.ovl", 3},
      {"tmpAB120045.ovl", 2},
      {"tmpAB12A045.ovl", 2},  // only a lower-case "a" chooses the alpha set
      {"tmpAB12a12x.ovl", 4},  // a non-digit ends the number: 12
      {"tmpAB1200x7.ovl", 0},  // the number ends at once: image 0
      {"0007.ovl", 5},         // the set character is the leading "0": colour 7
  };
  const BMM_Color_64 expected[] = {{0, 0, 0, 0}, {250, 0, 0, 0}, {0, 250, 0, 0},
                                   {0, 0, 250, 0}, {250, 250, 0, 0}, {250, 250, 250, 0}};
  for (const Case& c : cases) {
    const std::string name = c.leaf[0] == '\0' ? ovl : WriteProxy(c.leaf, ovl);
    BMMRES status = 99;
    auto map = Load(name, &status);
    ASSERT_EQ(status, BMMRES_SUCCESS) << c.leaf << ": " << TheManager->LastErrorText();
    ASSERT_TRUE(map);
    const BMM_Color_64 p = PixelAt(*map, 8, 4);
    const BMM_Color_64& e = expected[c.image];
    for (auto [got, want] : {std::pair{p.r, e.r}, std::pair{p.g, e.g}, std::pair{p.b, e.b}}) {
      EXPECT_NEAR(got >> 8, want, 3) << c.leaf;
    }
    if (c.leaf[0] != '\0') std::remove(name.c_str());
  }
}

TEST_F(OvlPluginTest, UnresolvableAndBrokenNamesFailWithTheirReports) {
  const Bytes colour = Encode(Gradient(40, 30, 3), 40, 30, 3, JCS_RGB);
  const std::string ovl = WriteSingleImageOvl("subject.ovl", colour);
  // A proxy whose path ends in a line feed names no file: the proxy itself
  // is read as an OVL file and has no readable datastream.
  const std::string lineFeed = WriteProxy("tmpXYa045.ovl", ovl + "\n");
  // A table entry that leads to bytes that are no datastream.
  OvlContent content = ovltest::ImageContent({Bytes(600, 0x5A)});
  content.header.kind = 3;
  std::string error;
  const std::string garbage = Path("garbage.ovl");
  ASSERT_TRUE(WriteOvlFile(garbage.c_str(), content, true, nullptr, &error)) << error;
  // A file too short to hold the table offsets.
  const std::string tiny = Path("tiny.ovl");
  ASSERT_TRUE(WriteBytes(tiny, Bytes{3, 0, 0, 0, 1, 0, 0, 0}));

  struct Case {
    std::string name;
    BMMRES status;
  };
  const Case cases[] = {
      {Path("missing.ovl"), BMMRES_FILENOTFOUND},  // the null-text report
      {lineFeed, BMMRES_BADFILEHEADER},
      {garbage, BMMRES_BADFILEHEADER},
      {tiny, BMMRES_BADFILEHEADER},
  };
  for (const Case& c : cases) {
    TheManager->ClearLastError();
    BMMRES status = 0;
    EXPECT_FALSE(Load(c.name, &status)) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(TheManager->LastError().code, c.status) << c.name;
    IoPtr io = NewIo();
    BitmapInfo info;
    info.SetName(c.name.c_str());
    EXPECT_EQ(io->ReadImageInfo(&info), c.status) << c.name;
  }
}

TEST_F(OvlPluginTest, NoRequestWaitsOnAFifo) {
  // Once a hang: a FIFO named like content, a proxy whose first line names a
  // FIFO, or a FIFO with a proxy's name was opened the ordinary way, and the
  // request waited in the open for a writer that never came. Only regular
  // files are content; a folder is none either.
  const std::string ovl = WriteSingleImageOvl("subject.ovl", Encode(Gradient(40, 30, 3), 40, 30, 3, JCS_RGB));
  const std::string fifo = Path("waiting.ovl");
  const std::string fifoProxy = Path("tmpXYa045.ovl");
  ASSERT_TRUE(ovltest::MakeFifo(fifo));
  ASSERT_TRUE(ovltest::MakeFifo(fifoProxy));
  ASSERT_EQ(mkdir(Path("folder.ovl").c_str(), 0700), 0);
  struct Case {
    const char* label;
    std::string name;
    BMMRES status;
  };
  const Case cases[] = {
      {"FIFO named like content", fifo, BMMRES_FILENOTFOUND},
      {"FIFO with a proxy's name", fifoProxy, BMMRES_FILENOTFOUND},
      // The proxy names no content, so it is read as an OVL file itself.
      {"proxy naming a FIFO", WriteProxy("tmpXYc045.ovl", fifo), BMMRES_BADFILEHEADER},
      {"folder named like content", Path("folder.ovl"), BMMRES_FILENOTFOUND},
      {"proxy naming a folder", WriteProxy("tmpXYc046.ovl", Path("folder.ovl")), BMMRES_BADFILEHEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BMMRES loaded = 0, described = 0;
    bool made = true;
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { made = Load(c.name, &loaded) != nullptr; }));
    EXPECT_FALSE(made);
    EXPECT_EQ(loaded, c.status);
    IoPtr io = NewIo();
    BitmapInfo info;
    info.SetName(c.name.c_str());
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { described = io->ReadImageInfo(&info); }));
    EXPECT_EQ(described, c.status);
  }
  // The proxy to real content still leads there.
  BMMRES status = 0;
  EXPECT_TRUE(Load(WriteProxy("tmpXYc047.ovl", ovl), &status));
  EXPECT_EQ(status, BMMRES_SUCCESS);
}

TEST_F(OvlPluginTest, ImageInformationOfAColourImage) {
  const std::string ovl =
      WriteSingleImageOvl("vga.ovl", Encode(Gradient(640, 480, 3), 640, 480, 3, JCS_RGB, 75));
  IoPtr io = NewIo();
  BitmapInfo info;
  info.SetName(ovl.c_str());
  info.SetAspect(2.5f);
  info.SetFirstFrame(4);
  info.SetLastFrame(9);
  info.SetFlags(2 | 8);
  ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
  EXPECT_EQ(info.Width(), 640);
  EXPECT_EQ(info.Height(), 480);
  EXPECT_EQ(info.Type(), BMM_TRUE_24);
  EXPECT_EQ(info.Aspect(), 1.0f);
  EXPECT_EQ(info.FirstFrame(), 0);
  EXPECT_EQ(info.LastFrame(), 0);
  EXPECT_EQ(info.Flags(), 8u) << "only flag 2 is cleared";
}

// Every stored pixel against the bridge's own decoding of the datastream:
// v * 256 per channel; alpha the fourth byte, or 0 where there is none.
TEST_F(OvlPluginTest, StoredPixelsByComponentCount) {
  struct Case {
    int components;
    J_COLOR_SPACE space;
    int type;  // reported storage type
  };
  const Case cases[] = {{1, JCS_GRAYSCALE, BMM_GRAY_8}, {3, JCS_RGB, BMM_TRUE_24}, {4, JCS_CMYK, BMM_TRUE_32}};
  for (const Case& c : cases) {
    const int w = 35, h = 39;
    const Bytes stream = Encode(Gradient(w, h, c.components), w, h, c.components, c.space);
    const std::string ovl = WriteSingleImageOvl("c" + std::to_string(c.components) + ".ovl", stream);

    std::FILE* f = std::fopen(ovl.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(LocateImage(f, ImageSet::kColor, 180));
    Bytes reference(static_cast<std::size_t>(w) * h * c.components);
    CodecJob job{};
    job.inputFile = f;
    job.width = w;
    job.height = h;
    job.components = c.components;
    job.pixels = reference.data();
    DecodeJpeg(&job);
    std::fclose(f);
    ASSERT_EQ(job.failed, 0);

    BitmapInfo info;
    info.SetName(ovl.c_str());
    IoPtr io = NewIo();
    ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
    EXPECT_EQ(info.Type(), c.type);
    Bitmap target(TheManager);
    BMMRES status = 99;
    StoragePtr storage(io->LoadImage(&info, &target, &status));
    ASSERT_EQ(status, BMMRES_SUCCESS) << c.components;
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->Type(), BMM_TRUE_32);
    EXPECT_EQ(storage->Width(), w);
    EXPECT_EQ(storage->Height(), h);
    EXPECT_STREQ(storage->bi.Name(), ovl.c_str());
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(w));
    int mismatches = 0;
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(storage->GetStorageRow(0, y, w, row.data()), 1);
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* v = &reference[(static_cast<std::size_t>(y) * w + x) * c.components];
        const BMM_Color_64& p = row[static_cast<std::size_t>(x)];
        const int r = v[0] << 8;
        const int g = (c.components == 1 ? v[0] : v[1]) << 8;
        const int b = (c.components == 1 ? v[0] : v[2]) << 8;
        const int a = c.components == 4 ? v[3] << 8 : 0;
        if (p.r != r || p.g != g || p.b != b || p.a != a) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.components << " components";
  }
}

TEST_F(OvlPluginTest, TwoComponentImagePassesInformationAndFailsTheLoad) {
  const std::string ovl =
      WriteSingleImageOvl("two.ovl", Encode(Gradient(20, 10, 2), 20, 10, 2, JCS_UNKNOWN));
  IoPtr io = NewIo();
  BitmapInfo info;
  info.SetName(ovl.c_str());
  ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
  EXPECT_EQ(info.Type(), BMM_NO_TYPE);
  EXPECT_EQ(info.Width(), 20);
  Bitmap target(TheManager);
  BMMRES status = 0;
  EXPECT_EQ(io->LoadImage(&info, &target, &status), nullptr);
  EXPECT_EQ(status, BMMRES_BADFILEHEADER);
}

// The last SOF segment of a datastream made by the codec (after the JFIF
// header), its offset and length, so that fixtures can forge it.
std::size_t FrameSegment(const Bytes& s) {
  for (std::size_t i = 2; i + 4 < s.size();) {
    if (s[i] == 0xFF && s[i + 1] == 0xC0) return i;
    i += 2 + ((s[i + 2] << 8) | s[i + 3]);
  }
  return 0;
}

TEST_F(OvlPluginTest, DecodeFailureAfterAGoodHeaderReportsTheReadErrorText) {
  // The header and every row are fine, but a second frame header follows
  // the scan: the codec stops with a fatal error only at the end.
  Bytes stream = Encode(Gradient(24, 16, 3), 24, 16, 3, JCS_RGB);
  const std::size_t sof = FrameSegment(stream);
  ASSERT_GT(sof, 0u);
  const std::size_t sofLength = 2 + ((stream[sof + 2] << 8) | stream[sof + 3]);
  const Bytes frame(stream.begin() + static_cast<long>(sof), stream.begin() + static_cast<long>(sof + sofLength));
  stream.resize(stream.size() - 2);  // drop the end-of-image marker
  stream.insert(stream.end(), frame.begin(), frame.end());
  stream.insert(stream.end(), {0xFF, 0xD9});
  const std::string ovl = WriteSingleImageOvl("late.ovl", stream);

  BMMRES status = 0;
  EXPECT_FALSE(Load(ovl, &status));
  EXPECT_EQ(status, BMMRES_ERRORTAKENCARE);
  EXPECT_EQ(TheManager->LastError().message, "Error Reading OVL File");
}

TEST_F(OvlPluginTest, PixelBudgetRefusesHugeDatastreamsBeforeAllocating) {
  // A real 32 x 16 datastream whose frame header claims 65000 x 65000: the
  // information request passes, the load must not try to allocate 12 GB.
  Bytes stream = Encode(Gradient(32, 16, 3), 32, 16, 3, JCS_RGB);
  const std::size_t sof = FrameSegment(stream);
  ASSERT_GT(sof, 0u);
  for (std::size_t at : {sof + 5, sof + 7}) {  // height, then width
    stream[at] = 65000 >> 8;
    stream[at + 1] = 65000 & 0xFF;
  }
  const std::string forged = WriteSingleImageOvl("forged.ovl", stream);
  IoPtr io = NewIo();
  BitmapInfo info;
  info.SetName(forged.c_str());
  ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
  EXPECT_EQ(info.Width(), 65000);
  BMMRES status = 0;
  EXPECT_FALSE(Load(forged, &status));
  EXPECT_EQ(status, BMMRES_MEMORYERROR);

  // The budget is configurable and counts pixels, not samples (it once
  // counted the three samples of a colour pixel, so a colour image got a
  // third of it): 640 x 480 colour pixels pass a budget of exactly that many
  // and fail one pixel less.
  const std::string vga =
      WriteSingleImageOvl("vga.ovl", Encode(Gradient(640, 480, 3), 640, 480, 3, JCS_RGB, 75));
  setenv("OVL_READER_PIXEL_BUDGET", "307200", 1);
  EXPECT_TRUE(Load(vga, &status));
  EXPECT_EQ(status, BMMRES_SUCCESS);
  setenv("OVL_READER_PIXEL_BUDGET", "307199", 1);
  EXPECT_FALSE(Load(vga, &status));
  EXPECT_EQ(status, BMMRES_MEMORYERROR);
  unsetenv("OVL_READER_PIXEL_BUDGET");
}

// A datastream of several scans (progressive, or a scan per component) is
// decoded whole into the codec's buffers when its header is read, so a small
// file claiming a huge image once made the information request take
// gigabytes. One beyond the load's pixel budget, or with more scans than the
// bridge takes, is refused there as an unreadable header is (code 13); a
// datastream of one scan keeps its answer and fails the load with code 3.
TEST_F(OvlPluginTest, SeveralScansBeyondTheBudgetAreRefusedByTheInformationRequest) {
  const Bytes progressive = ReadBytes(kJpegDir + "testprog.jpg");  // 227 x 149: 33823 pixels
  const Bytes baseline = ReadBytes(kJpegDir + "testorig.jpg");
  ASSERT_FALSE(progressive.empty());
  ASSERT_FALSE(baseline.empty());
  const Bytes arithmetic =
      WithFrameSize(EncodeScanPerComponent(Gradient(40, 24, 3), 40, 24, 3, true), 64784, 63734);
  const std::string ovl = WriteOvl("scans.ovl",
                                   {progressive, WithFrameSize(progressive, 60000, 60000),
                                    WithEmptyScans(progressive, 4000), baseline, arithmetic},
                                   {{1, 1}, {2, 2}, {3, 3}}, {{45, 4}});
  struct Case {
    const char* label;
    std::string leaf;       // a proxy of the file, or "" for the file's own name
    const char* budget;     // OVL_READER_PIXEL_BUDGET, or null for the default
    BMMRES info, load;
    int width;
  };
  const Case cases[] = {
      {"progressive", "", nullptr, BMMRES_SUCCESS, BMMRES_SUCCESS, 227},
      {"progressive at a budget of its pixels", "tmpAB120000.ovl", "33823", BMMRES_SUCCESS, BMMRES_SUCCESS, 227},
      {"progressive one pixel over the budget", "tmpAB120000.ovl", "33822", BMMRES_BADFILEHEADER,
       BMMRES_BADFILEHEADER, 0},
      {"progressive claiming 60000 x 60000", "tmpAB120001.ovl", nullptr, BMMRES_BADFILEHEADER,
       BMMRES_BADFILEHEADER, 0},
      {"4000 scans", "tmpAB120002.ovl", nullptr, BMMRES_BADFILEHEADER, BMMRES_BADFILEHEADER, 0},
      {"baseline over the budget", "tmpAB120003.ovl", "33822", BMMRES_SUCCESS, BMMRES_MEMORYERROR, 227},
      {"arithmetic, a scan per component, claiming 64784 x 63734, as alpha", "tmpAB12a045.ovl", nullptr,
       BMMRES_BADFILEHEADER, BMMRES_BADFILEHEADER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = c.leaf.empty() ? ovl : WriteProxy(c.leaf, ovl);
    if (c.budget != nullptr) setenv("OVL_READER_PIXEL_BUDGET", c.budget, 1);
    IoPtr io = NewIo();
    BitmapInfo info;
    info.SetName(name.c_str());
    TheManager->ClearLastError();
    EXPECT_EQ(io->ReadImageInfo(&info), c.info);
    if (c.info == BMMRES_SUCCESS) {
      EXPECT_EQ(info.Width(), c.width);
      EXPECT_EQ(info.Type(), BMM_TRUE_24);
    } else {
      EXPECT_EQ(TheManager->LastError().code, c.info);
    }
    BMMRES status = 0;
    EXPECT_EQ(Load(name, &status) != nullptr, c.load == BMMRES_SUCCESS);
    EXPECT_EQ(status, c.load);
    unsetenv("OVL_READER_PIXEL_BUDGET");
  }
}

TEST_F(OvlPluginTest, StorageTheHostCannotAllocateFailsWithCode3) {
  // Headers of 12000 x 12000 (144 M pixels) fit the default decode budget of
  // 256 Mi pixels but not the host's storage limit: the load decodes, then
  // the storage refuses, and everything the request made is released. The
  // colour case is 432 M samples, which a budget counted in samples refused.
  const struct {
    const char* label;
    int components;
    J_COLOR_SPACE space;
  } cases[] = {{"grey", 1, JCS_GRAYSCALE}, {"colour", 3, JCS_RGB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes stream = Encode(Gradient(16, 16, c.components), 16, 16, c.components, c.space, 50);
    const std::size_t sof = FrameSegment(stream);
    ASSERT_GT(sof, 0u);
    for (std::size_t at : {sof + 5, sof + 7}) {
      stream[at] = 12000 >> 8;
      stream[at + 1] = 12000 & 0xFF;
    }
    const std::string ovl = WriteSingleImageOvl(std::string("wide_") + c.label + ".ovl", stream);
    HostLogClear();
    BMMRES status = 0;
    EXPECT_FALSE(Load(ovl, &status));
    EXPECT_EQ(status, BMMRES_MEMORYERROR);
    // It got as far as decoding: the refusal is the storage's.
    EXPECT_NE(HostLogText().find("Loading... " + ovl), std::string::npos);
    EXPECT_EQ(HostLogText().find("Loaded... "), std::string::npos);
  }
}

TEST_F(OvlPluginTest, ProgressWhileLoading) {
  const std::string ovl = WriteSingleImageOvl("p.ovl", Encode(Gradient(12, 98, 3), 12, 98, 3, JCS_RGB));
  std::vector<std::pair<WPARAM, LPARAM>> calls;
  HWND window = CreateHandlerWindow([&](HWND, UINT message, WPARAM w, LPARAM l) -> LRESULT {
    if (message == kProgressMessage) calls.emplace_back(w, l);
    return 0;
  });
  BitmapInfo info;
  info.SetName(ovl.c_str());
  info.SetUpdateWindow(window);
  BMMRES status = 0;
  std::unique_ptr<Bitmap> map(TheManager->Load(&info, &status));
  DestroyHandlerWindow(window);
  ASSERT_EQ(status, BMMRES_SUCCESS);
  ASSERT_EQ(calls.size(), 98u);
  EXPECT_EQ(calls.front().first, 1u);
  EXPECT_EQ(calls.back().first, 98u);
  EXPECT_EQ(calls.back().second, 98);
  const std::string log = HostLogText();
  EXPECT_NE(log.find("Loading... " + ovl + "   ...  Frame 180\n"), std::string::npos);
  EXPECT_NE(log.find("Loaded... " + ovl + "   ...  Frame 180\n"), std::string::npos);
}

// ---- Writer

// A bitmap of |rgb|, with alpha that the written file must drop.
std::unique_ptr<Bitmap> FrameOf(int w, int h, const Bytes& rgb) {
  auto map = std::make_unique<Bitmap>(TheManager);
  BitmapStorage* storage = BMMCreateStorage(TheManager, BMM_TRUE_32);
  BitmapInfo info;
  info.SetWidth(static_cast<WORD>(w));
  info.SetHeight(static_cast<WORD>(h));
  storage->Allocate(&info, TheManager, BMM_OPEN_W);
  map->SetStorage(storage);
  std::vector<BMM_Color_64> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* v = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      row[static_cast<std::size_t>(x)] = {static_cast<WORD>(v[0] << 8), static_cast<WORD>(v[1] << 8),
                                          static_cast<WORD>(v[2] << 8), 0x1234};
    }
    map->PutPixels(0, y, w, row.data());
  }
  return map;
}

// A smooth made-up frame.
std::unique_ptr<Bitmap> RenderedFrame(int w, int h, Bytes* rgb) {
  *rgb = Gradient(w, h, 3);
  return FrameOf(w, h, *rgb);
}

TEST_F(OvlPluginTest, WrittenFrameIsAJfifFileThatAnotherDecoderReads) {
  // A photograph as the rendered frame.
  const Ppm photo = ReadPpm(std::string(OVL_TESTDATA_DIR) + "/jpeg/testorig.ppm");
  ASSERT_EQ(photo.width, 227);
  ASSERT_EQ(photo.height, 149);
  const Bytes& source = photo.pixels;
  auto map = FrameOf(227, 149, source);
  const std::string out = Path("x.ovl");
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(227);
  info.SetHeight(149);
  ASSERT_EQ(TheManager->Write(map.get(), &info), BMMRES_SUCCESS) << TheManager->LastErrorText();
  const Bytes written = ReadBytes(out);
  ASSERT_GT(written.size(), 20u);
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xD8);
  EXPECT_EQ(std::memcmp(&written[6], "JFIF", 5), 0);

  const std::string ppm = Path("x.ppm");
  const std::string command = "djpeg -ppm -outfile '" + ppm + "' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Ppm decoded = ReadPpm(ppm);
  EXPECT_EQ(decoded.width, 227);
  EXPECT_EQ(decoded.height, 149);
  const double psnr = Psnr(decoded.pixels, source);
  RecordProperty("psnr_db", std::to_string(psnr));
  std::printf("written frame at quality 75: PSNR %.2f dB against the rendered pixels\n", psnr);
  EXPECT_GT(psnr, 30.0);
}

TEST_F(OvlPluginTest, NumberedFramesAndOutputErrors) {
  Bytes source;
  auto map = RenderedFrame(32, 24, &source);
  const std::string out = Path("seq.ovl");
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(32);
  info.SetHeight(24);

  IoPtr io = NewIo();
  EXPECT_EQ(io->WriteFrame(BMM_SINGLEFRAME_NUMBER), BMMRES_INTERNALERROR) << "before OpenForOutput";
  EXPECT_EQ(io->OpenForOutput(&info, nullptr), BMMRES_INTERNALERROR) << "no bitmap";
  ASSERT_EQ(io->OpenForOutput(&info, map.get()), BMMRES_SUCCESS);
  EXPECT_EQ(io->OpenForOutput(&info, map.get()), BMMRES_INTERNALERROR) << "already open";
  BMMRES status = 0;
  EXPECT_EQ(io->LoadImage(&info, map.get(), &status), nullptr);
  EXPECT_EQ(status, BMMRES_INTERNALERROR) << "load while open for output";
  ASSERT_EQ(io->WriteFrame(7), BMMRES_SUCCESS);
  char numbered[kMaxPath];
  ASSERT_TRUE(BMMCreateNumberedFilename(out.c_str(), 7, numbered));
  EXPECT_EQ(ReadBytes(numbered).size() > 2, true) << numbered;
  EXPECT_TRUE(ReadBytes(out).empty()) << "frame 7 must not go to the name itself";
  EXPECT_EQ(io->WriteFrame(-3), BMMRES_NUMBEREDFILENAMEERROR);
  EXPECT_EQ(io->CloseOutput(BMM_CLOSE_COMPLETE), 1);

  // An output that cannot be opened: the null-text report.
  IoPtr other = NewIo();
  BitmapInfo nowhere = info;
  const std::string unreachable = Path("no/such/folder/y.ovl");
  nowhere.SetName(unreachable.c_str());
  ASSERT_EQ(other->OpenForOutput(&nowhere, map.get()), BMMRES_SUCCESS);
  EXPECT_EQ(other->WriteFrame(BMM_SINGLEFRAME_NUMBER), BMMRES_FILENOTFOUND);
}

TEST_F(OvlPluginTest, ArithmeticCodingInALoadedBlockFailsTheWriteAndKeepsTheFile) {
  Bytes source;
  auto map = RenderedFrame(32, 24, &source);
  const std::string out = Path("keep.ovl");
  const Bytes before = {'u', 's', 'e', 'r'};
  ASSERT_TRUE(WriteBytes(out, before));
  IoPtr io = NewIo();
  std::uint8_t block[12] = {100, 0, 0, 0, 75, 0, 1, 0, 1, 0, 0, 0};
  ASSERT_EQ(io->LoadConfig(block), 1);
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(32);
  info.SetHeight(24);
  ASSERT_EQ(io->OpenForOutput(&info, map.get()), BMMRES_SUCCESS);
  TheManager->ClearLastError();
  EXPECT_EQ(io->WriteFrame(BMM_SINGLEFRAME_NUMBER), BMMRES_ERRORTAKENCARE);
  EXPECT_EQ(TheManager->LastError().message, "Error Writing OVL File");
  EXPECT_EQ(ReadBytes(out), before);
}

// ---- Settings

Bytes SettingsBytes(BitmapIO& io) {
  Bytes block(12);
  EXPECT_EQ(io.SaveConfig(block.data()), 1);
  return block;
}

// Opens |io| for an 8 x 8 output named |out| and returns the settings it then
// holds; empty when it did not open.
Bytes SettingsAfterOpeningForOutput(BitmapIO& io, Bitmap* map, const std::string& out) {
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(8);
  info.SetHeight(8);
  const BMMRES opened = io.OpenForOutput(&info, map);
  EXPECT_EQ(opened, BMMRES_SUCCESS);
  return opened == BMMRES_SUCCESS ? SettingsBytes(io) : Bytes{};
}

TEST_F(OvlPluginTest, SettingsFileIsReadWhenTheObjectOpensForOutput) {
  struct Case {
    const char* label;
    Bytes file;  // empty: no file
    int quality, smoothing;
  };
  const Case cases[] = {
      {"no file", {}, 75, 0},
      {"version 100", {100, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0}, 40, 10},
      {"longer file", {100, 0, 0, 0, 41, 11, 0, 0, 1, 0, 0, 0, 9, 9}, 41, 11},
      {"version 99", {99, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0}, 75, 0},
      {"short file", {100, 0, 0, 0, 40, 10, 0, 0}, 75, 0},
  };
  Bytes source;
  auto map = RenderedFrame(8, 8, &source);
  for (const Case& c : cases) {
    const std::string cfg = Path("jpeg.cfg");
    std::remove(cfg.c_str());
    if (!c.file.empty()) {
      ASSERT_TRUE(WriteBytes(cfg, c.file));
    }
    IoPtr io = NewIo();
    const Bytes block = SettingsAfterOpeningForOutput(*io, map.get(), Path("s.ovl"));
    ASSERT_EQ(block.size(), 12u) << c.label;
    EXPECT_EQ(block[4], c.quality) << c.label;
    EXPECT_EQ(block[5], c.smoothing) << c.label;
    EXPECT_EQ(block[0], 100) << c.label;
  }
}

// Settings taken from a block that was never saved (saved 0) are read over
// from "jpeg.cfg" when the object opens for output: a file that is missing or
// empty leaves them, a file that is refused resets them to the defaults.
TEST_F(OvlPluginTest, UnusableSettingsFileKeepsOrResetsTheSettings) {
  struct Case {
    const char* label;
    bool present;
    Bytes file;
    int quality, smoothing;
  };
  const Case cases[] = {
      {"no file", false, {}, 40, 10},
      {"empty file", true, {}, 40, 10},
      {"short file", true, {100, 0, 0, 0, 50, 5, 0, 0}, 75, 0},
      {"version 99", true, {99, 0, 0, 0, 50, 5, 0, 0, 0, 0, 0, 0}, 75, 0},
  };
  Bytes source;
  auto map = RenderedFrame(8, 8, &source);
  const std::string cfg = Path("jpeg.cfg");
  for (const Case& c : cases) {
    std::remove(cfg.c_str());
    if (c.present) {
      ASSERT_TRUE(WriteBytes(cfg, c.file));
    }
    IoPtr io = NewIo();
    std::uint8_t unsaved[12] = {100, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(io->LoadConfig(unsaved), 1);
    const Bytes block = SettingsAfterOpeningForOutput(*io, map.get(), Path("s.ovl"));
    ASSERT_EQ(block.size(), 12u) << c.label;
    EXPECT_EQ(block[4], c.quality) << c.label;
    EXPECT_EQ(block[5], c.smoothing) << c.label;
  }
}

TEST_F(OvlPluginTest, SettingsFileThatIsNoRegularFileIsNotWaitedOn) {
  // Once a hang: a FIFO named "jpeg.cfg" was opened the ordinary way when
  // the object opened for output, and the open waited for a writer. It
  // counts as no file now, as a folder of that name does.
  Bytes source;
  auto map = RenderedFrame(8, 8, &source);
  const std::string cfg = Path("jpeg.cfg");
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    ASSERT_TRUE(fifo ? ovltest::MakeFifo(cfg) : mkdir(cfg.c_str(), 0700) == 0);
    IoPtr io = NewIo();
    std::uint8_t unsaved[12] = {100, 0, 0, 0, 40, 10, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(io->LoadConfig(unsaved), 1);
    Bytes block;
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting(
        [&] { block = SettingsAfterOpeningForOutput(*io, map.get(), Path("s.ovl")); }));
    ASSERT_EQ(block.size(), 12u);
    EXPECT_EQ(block[4], 40) << "the settings stay as with no file";
    EXPECT_EQ(block[5], 10);
    ASSERT_EQ(remove(cfg.c_str()), 0);
  }
}

TEST_F(OvlPluginTest, ConfigBlocksAreTakenOnlyWithVersion100) {
  IoPtr io = NewIo();
  std::uint8_t refused[12] = {99, 0, 0, 0, 10, 20, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(io->LoadConfig(refused), 0);
  EXPECT_EQ(io->LoadConfig(nullptr), 0);
  EXPECT_EQ(io->SaveConfig(nullptr), 0);
  EXPECT_EQ(SettingsBytes(*io), (Bytes{100, 0, 0, 0, 75, 0, 0, 0, 1, 0, 0, 0}));
  std::uint8_t accepted[12] = {100, 0, 0, 0, 10, 20, 0x34, 0x12, 0, 0, 0, 0};
  EXPECT_EQ(io->LoadConfig(accepted), 1);
  EXPECT_EQ(SettingsBytes(*io), (Bytes{100, 0, 0, 0, 10, 20, 0x34, 0x12, 1, 0, 0, 0}));
}

// The responder's words for moving control |id| to |value|.
std::string Set(int id, int value) { return "set " + std::to_string(id) + "=" + std::to_string(value) + "; "; }

// Shows the control dialog with |answer| and returns its result.
int RunControlDialog(BitmapIO& io, const std::string& answer) {
  ResponderAnswer parsed;
  std::string error;
  EXPECT_TRUE(ParseResponderAnswer(answer, &parsed, &error)) << error;
  QueueResponderAnswer(parsed);
  HWND parent = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  const int result = io.ShowControlPanel(parent, 0);
  DestroyHandlerWindow(parent);
  return result;
}

TEST_F(OvlPluginTest, ControlDialogOkWritesTheSettingsFileCancelWritesNothing) {
  const std::string cfg = Path("jpeg.cfg");
  {
    IoPtr io = NewIo();
    const int initialised = CommonControlsInitCount();
    EXPECT_EQ(RunControlDialog(*io, Set(IDC_QUALITY, 30) + Set(IDC_SMOOTHING, 10) + "Cancel"), 0);
    EXPECT_EQ(CommonControlsInitCount(), initialised + 1);
    EXPECT_TRUE(FolderEntries(dir_).empty()) << "Cancel wrote a file";
    EXPECT_EQ(SettingsBytes(*io)[4], 75);
  }
  {
    // A directory text that already ends in the separator gets no second one.
    GetCOREInterface()->SetDir(APP_PLUGCFG_DIR, dir_ + "/");
    IoPtr io = NewIo();
    EXPECT_EQ(RunControlDialog(*io, Set(IDC_QUALITY, 30) + Set(IDC_SMOOTHING, 10) + "OK"), 1);
    EXPECT_EQ(ReadBytes(cfg), (Bytes{100, 0, 0, 0, 30, 10, 0, 0, 1, 0, 0, 0}));
    // What the user saw when pressing OK: moving quality to 30 moved the
    // file-size trackbar to 71 and the labels to the new positions.
    std::map<int, ControlSnapshot> shown;
    for (const ControlSnapshot& c : GetResponderLog().back().answeredState) shown[c.id] = c;
    ASSERT_TRUE(shown.count(IDC_QUALITY) && shown.count(IDC_FILE_SIZE) && shown.count(IDC_QUALITY_LABEL) &&
                shown.count(IDC_SMOOTHING_LABEL));
    EXPECT_EQ(shown[IDC_QUALITY].value, 30);
    EXPECT_EQ(shown[IDC_FILE_SIZE].value, 71);
    EXPECT_EQ(shown[IDC_QUALITY_LABEL].text, "30");
    EXPECT_EQ(shown[IDC_SMOOTHING_LABEL].text, "10");
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"jpeg.cfg"}) << "a temporary file was left";
  }
  {
    // The file-size trackbar is the quality trackbar mirrored: 71 is
    // quality 30. A new object reads the file when the dialog opens and
    // shows its values in the labels.
    IoPtr io = NewIo();
    EXPECT_EQ(RunControlDialog(*io, Set(IDC_QUALITY, 90) + Set(IDC_FILE_SIZE, 71) + "OK"), 1);
    EXPECT_EQ(ReadBytes(cfg)[4], 30);
    const ResponderRecord& record = GetResponderLog().back();
    EXPECT_EQ(record.caption, "OVL Image Control");
    EXPECT_EQ(record.type, IDD_IMAGE_CONTROL);
    EXPECT_NE(record.text.find("| 30 |"), std::string::npos) << record.text;
    EXPECT_NE(record.text.find("| 10 |"), std::string::npos) << record.text;
  }
}

// Every claim of a new file fails: each name the temporary-name service
// hands out leads into a folder that does not exist. Stands for a folder
// that takes no new file (one whose write permission is gone, which does not
// stop the root user these tests may run as).
std::string NameThatCannotBeMade() { return "/no such folder/"; }

TEST_F(OvlPluginTest, SettingsFileIsWrittenThroughItsLinkWithItsModeAndInPlaceWhereNeeded) {
  // Once: OK replaced a "jpeg.cfg" that is a link by a plain file (the
  // linked file kept the old settings), gave the file the mode 0600, and in
  // a folder that takes no new file saved nothing, silently.
  const Bytes saved = {100, 0, 0, 0, 30, 10, 0, 0, 1, 0, 0, 0};
  const Bytes old = {100, 0, 0, 0, 75, 0, 0, 0, 1, 0, 0, 0};
  const std::string cfg = Path("jpeg.cfg");
  auto okWith30And10 = [&] {
    IoPtr io = NewIo();
    EXPECT_EQ(RunControlDialog(*io, "set 1003=30; set 1005=10; OK"), 1);
  };
  auto modeOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  {
    SCOPED_TRACE("a link to the settings elsewhere");
    ASSERT_EQ(mkdir(Path("dotfiles").c_str(), 0700), 0);
    const std::string real = Path("dotfiles/jpeg.cfg");
    ASSERT_TRUE(WriteBytes(real, old));
    ASSERT_EQ(symlink("dotfiles/jpeg.cfg", cfg.c_str()), 0);
    okWith30And10();
    struct stat st {};
    ASSERT_EQ(lstat(cfg.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(ReadBytes(real), saved);
    EXPECT_EQ(FolderEntries(Path("dotfiles")), std::vector<std::string>{"jpeg.cfg"});
    ASSERT_EQ(remove(cfg.c_str()), 0);
    ASSERT_EQ(remove(real.c_str()), 0);
    ASSERT_EQ(remove(Path("dotfiles").c_str()), 0);
  }
  {
    SCOPED_TRACE("an existing file's mode");
    ASSERT_TRUE(WriteBytes(cfg, old));
    ASSERT_EQ(chmod(cfg.c_str(), 0644), 0);
    okWith30And10();
    EXPECT_EQ(ReadBytes(cfg), saved);
    EXPECT_EQ(modeOf(cfg), 0644u);
  }
  {
    SCOPED_TRACE("a folder that takes no new file");
    ASSERT_TRUE(WriteBytes(cfg, old));
    SetTempNameGenerator(&NameThatCannotBeMade);
    okWith30And10();
    SetTempNameGenerator(nullptr);
    EXPECT_EQ(ReadBytes(cfg), saved) << "written in place";
    EXPECT_EQ(modeOf(cfg), 0644u);
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"jpeg.cfg"});
    ASSERT_EQ(remove(cfg.c_str()), 0);
  }
  {
    SCOPED_TRACE("a new file");
    okWith30And10();
    EXPECT_EQ(ReadBytes(cfg), saved);
    EXPECT_EQ(modeOf(cfg), 0600u) << "the copy is the user's own";
  }
}

TEST_F(OvlPluginTest, AboutBox) {
  IoPtr io = NewIo();
  HWND parent = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  QueueResponderAnswer(ResponderAnswer{{}, IDOK, {}});
  EXPECT_EQ(io->ShowAboutBox(parent), 1);
  QueueResponderAnswer(ResponderAnswer{{}, IDCANCEL, {}});
  EXPECT_EQ(io->ShowAboutBox(parent), 0);
  DestroyHandlerWindow(parent);
  ASSERT_EQ(GetResponderLog().size(), 2u);
  EXPECT_EQ(GetResponderLog()[0].caption, "About DWQ Image File I/O");
  EXPECT_NE(GetResponderLog()[0].text.find("OVL File I/O Module"), std::string::npos);
}

}  // namespace
