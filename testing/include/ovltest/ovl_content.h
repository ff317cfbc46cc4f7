// OVL test content made at test time with the writer library: the one
// builder every folder's tests, the tools' fixtures and the benchmarks start
// from, and the helpers that write and patch such files inside a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ovl_writer.h"
#include "ovltest/files.h"
#include "ovltest/ovl_builder.h"

namespace ovltest {

namespace fs = std::filesystem;
using ovltest::Bytes;
using ovltest::ReadBytes;
using ovltest::WriteBytes;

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

// The path of one of the project's test pictures (testing/data/jpeg).
inline std::string TestJpeg(const char* name) {
  return std::string(OVL_TESTDATA_DIR) + "/jpeg/" + name;
}

// A valid small content: angleCount 4, two real datastreams (testorig and
// testimgint) shared between the tables, a three-point icon with one face, and
// a preview whose every byte differs from its neighbours.
inline OvlContent SmallContent() {
  OvlContent c = ImageContent({ReadBytes(TestJpeg("testorig.jpg")), ReadBytes(TestJpeg("testimgint.jpg"))}, 4, 4,
                              "Walker");
  c.header.contentId1 = 0x11223344;
  c.header.contentId2 = 0xA1B2C3D4;
  c.header.width = 0.75;
  c.header.randomHeightMin = 1.6;
  c.header.randomHeightMax = 1.95;
  c.header.brightness = 63;
  c.line3 = "made by the tests";
  c.objectName = "Walker01";
  c.meshScale = 2;
  c.meshPoints = {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}};
  c.centreRecord = {12.5, 0, 0};
  c.meshFaces = {{0, 1, 2, {true, false, true}}};
  for (std::size_t i = 0; i < c.preview.size(); ++i) c.preview[i] = static_cast<std::uint8_t>(i * 7 + i / 372);
  c.colorTable = {0, 1, 1, 0};
  c.alphaTable = {1, 0, 0, 1};
  return c;
}

// Writes |content| to |dir|/|name| and returns the path; fails the test on error.
inline std::string WriteFixture(const TempDir& dir, const std::string& name, const OvlContent& content,
                                OvlLayout* layout = nullptr) {
  const std::string path = dir / name;
  std::string error;
  EXPECT_TRUE(WriteOvlFile(path.c_str(), content, true, layout, &error)) << error;
  return path;
}

}  // namespace ovltest
