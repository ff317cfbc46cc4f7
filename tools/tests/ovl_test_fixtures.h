// Small OVL fixtures made at test time with the writer library, shared by the
// container tests (reader/tests) and the tools' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ovl_writer.h"

namespace ovltest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites bytes of an existing file in place.
inline void PatchBytes(const std::string& path, std::uint64_t offset, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_TRUE(SeekOvlFile(f, offset));
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

inline Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
inline Bytes Le64(std::uint64_t v) {
  Bytes out = Le32(static_cast<std::uint32_t>(v));
  Bytes high = Le32(static_cast<std::uint32_t>(v >> 32));
  out.insert(out.end(), high.begin(), high.end());
  return out;
}

inline std::string TestJpeg(const char* name) {
  return std::string(OVL_TESTDATA_DIR) + "/jpeg/" + name;
}

// A valid small content: angleCount 4, two real datastreams (testorig and
// testimgint) shared between the tables, a three-point icon with one face, and
// a preview whose every byte differs from its neighbours.
inline OvlContent SmallContent() {
  OvlContent c;
  c.header.kind = 1;
  c.header.contentId1 = 0x11223344;
  c.header.contentId2 = 0xA1B2C3D4;
  c.header.width = 0.75;
  c.header.height = 1.8;
  c.header.randomHeightMin = 1.6;
  c.header.randomHeightMax = 1.95;
  c.header.angleCount = 4;
  c.header.brightness = 63;
  c.contentType = "People";
  c.name = "Walker";
  c.line3 = "made by the tests";
  c.objectName = "Walker01";
  c.meshScale = 2;
  c.meshPoints = {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}};
  c.centreRecord = {12.5, 0, 0};
  c.meshFaces = {{0, 1, 2, {true, false, true}}};
  for (std::size_t i = 0; i < c.preview.size(); ++i) c.preview[i] = static_cast<std::uint8_t>(i * 7 + i / 372);
  c.images = {ReadBytes(TestJpeg("testorig.jpg")), ReadBytes(TestJpeg("testimgint.jpg"))};
  c.colorTable = {0, 1, 1, 0};
  c.alphaTable = {1, 0, 0, 1};
  return c;
}

// A fresh folder per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            (std::string("ovltest_") + std::to_string(::getpid()) + "_" + info->test_suite_name() +
             "_" + info->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes |content| to |dir|/|name| and returns the path; fails the test on error.
inline std::string WriteFixture(const TempDir& dir, const std::string& name, const OvlContent& content,
                                OvlLayout* layout = nullptr) {
  const std::string path = dir / name;
  std::string error;
  EXPECT_TRUE(WriteOvlFile(path.c_str(), content, true, layout, &error)) << error;
  return path;
}

}  // namespace ovltest
