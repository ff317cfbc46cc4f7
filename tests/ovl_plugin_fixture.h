// The fixture of the ovl.bmi tests: the module loaded once per test program
// through the host's module loader, a folder per test that is also the
// plug-in configuration directory, OVL fixtures made with the OVL writer
// library, and the check that no request left a descriptor open.
#pragma once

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

namespace ovl_plugin_test {


using namespace ovltest;
using ovltest::OpenDescriptorCount;

const std::string kModulePath = std::string(OVL_MODULE_DIR) + "/ovl.bmi";
const std::string kJpegDir = std::string(OVL_TESTDATA_DIR) + "/jpeg/";

inline const LoadedModule* OvlModule() {
  for (const LoadedModule& m : TheModuleLoader().Modules()) {
    if (m.path == kModulePath) return &m;
  }
  return nullptr;
}

inline ClassDesc* OvlClass() {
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

// Registered once in each test program that includes this header.
inline const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

inline std::vector<std::string> FolderEntries(const std::string& dir) {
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
inline BMM_Color_64 PixelAt(const Bitmap& map, int x, int y) {
  BMM_Color_64 p;
  map.GetPixels(x, y, 1, &p);
  return p;
}

// A bitmap of |rgb|, with alpha that the written file must drop.
inline std::unique_ptr<Bitmap> FrameOf(int w, int h, const Bytes& rgb) {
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
inline std::unique_ptr<Bitmap> RenderedFrame(int w, int h, Bytes* rgb) {
  *rgb = Gradient(w, h, 3);
  return FrameOf(w, h, *rgb);
}

}  // namespace ovl_plugin_test
