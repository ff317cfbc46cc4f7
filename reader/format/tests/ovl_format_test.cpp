// The OVL container readers: header fields at their offsets, the acceptance
// test, the text line rules, the icon mesh, the preview, image location
// through the index tables (also beyond 4 GiB), and bad input.
#include "ovl_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "ovltest/ovl_content.h"
#include "jpeg_bridge.h"

namespace {

using namespace ovltest;

// 88 header bytes with a distinct value in every field, built by hand.
Bytes HandMadeHeader(std::uint32_t version, std::uint32_t kind) {
  Bytes b;
  auto add = [&b](const Bytes& v) { b.insert(b.end(), v.begin(), v.end()); };
  auto f64 = [](double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return Le64(bits);
  };
  add(Le32(version));
  add(Le32(kind));
  add(Le32(0xDEADBEEF));
  add(Le32(7));
  add(f64(0.5));
  add(f64(1.75));
  add(f64(-1.25));
  add(f64(1e300));
  add(Le32(static_cast<std::uint32_t>(-360)));
  add(Le32(101));
  add(Le64(0x0102030405060708ull));
  add(Le64(0x1112131415161718ull));
  add(Le64(0xF1F2F3F4F5F6F7F8ull));
  add(Le64(0x0000000100000000ull));
  return b;
}

TEST(OvlHeaderTest, FieldsDecodeLittleEndianAtTheirOffsets) {
  const Bytes b = HandMadeHeader(3, 1);
  ASSERT_EQ(b.size(), kOvlHeaderSize);
  const OvlHeader h = DecodeOvlHeader(b.data());
  EXPECT_EQ(h.version, 3u);
  EXPECT_EQ(h.kind, 1u);
  EXPECT_EQ(h.contentId1, 0xDEADBEEFu);
  EXPECT_EQ(h.contentId2, 7u);
  EXPECT_EQ(h.width, 0.5);
  EXPECT_EQ(h.height, 1.75);
  EXPECT_EQ(h.randomHeightMin, -1.25);
  EXPECT_EQ(h.randomHeightMax, 1e300);
  EXPECT_EQ(h.angleCount, -360);
  EXPECT_EQ(h.brightness, 101);
  EXPECT_EQ(h.meshOffset, 0x0102030405060708ull);
  EXPECT_EQ(h.previewOffset, 0x1112131415161718ull);
  EXPECT_EQ(h.colorTableOffset, 0xF1F2F3F4F5F6F7F8ull);
  EXPECT_EQ(h.alphaTableOffset, 0x0000000100000000ull);
}

TEST(OvlHeaderTest, WrittenFileReadsBackWithItsLayout) {
  TempDir dir;
  OvlLayout layout;
  const OvlContent content = SmallContent();
  const std::string path = WriteFixture(dir, "small.ovl", content, &layout);
  OvlHeader h;
  ASSERT_TRUE(ReadOvlHeader(path.c_str(), &h));
  EXPECT_EQ(h.version, 3u);
  EXPECT_EQ(h.contentId1, content.header.contentId1);
  EXPECT_EQ(h.contentId2, content.header.contentId2);
  EXPECT_EQ(h.height, content.header.height);
  EXPECT_EQ(h.angleCount, 4);
  EXPECT_EQ(h.meshOffset, layout.meshOffset);
  EXPECT_EQ(h.previewOffset, layout.previewOffset);
  EXPECT_EQ(h.colorTableOffset, layout.colorTableOffset);
  EXPECT_EQ(h.alphaTableOffset, layout.alphaTableOffset);
  // The loader's proxy test relies on the first two bytes being 3 and 0.
  const Bytes bytes = ReadBytes(path);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[1], 0);

  std::string error;
  WriteBytes(dir / "short.ovl", Bytes(bytes.begin(), bytes.begin() + 87));
  EXPECT_FALSE(ReadOvlHeader((dir / "short.ovl").c_str(), &h, &error));
  EXPECT_THAT(error, testing::HasSubstr("too short"));
  EXPECT_FALSE(ReadOvlHeader((dir / "missing.ovl").c_str(), &h, &error));
  EXPECT_THAT(error, testing::HasSubstr("missing.ovl"));
}

TEST(OvlHeaderTest, AcceptanceTakesVersion3WithKind1Or3Only) {
  struct Case {
    std::uint32_t version, kind;
    std::size_t keepBytes;  // the file is cut to this many header bytes
    bool accepted;
  };
  const Case cases[] = {
      {3, 1, 88, true}, {3, 3, 88, true}, {3, 2, 88, false}, {3, 0, 88, false},
      {3, 4, 88, false}, {2, 1, 88, false}, {4, 3, 88, false}, {0x00000103, 1, 88, false},
      // Only the two words are needed; one byte fewer and the file is refused.
      {3, 1, 8, true}, {3, 1, 7, false}, {3, 1, 0, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << "/" << c.kind << " in " << c.keepBytes << " bytes");
    Bytes b = HandMadeHeader(c.version, c.kind);
    b.resize(c.keepBytes);
    const std::string path = dir / "h.ovl";
    WriteBytes(path, b);
    EXPECT_EQ(IsOvlContentFile(path.c_str()), c.accepted);
    OvlHeader h;
    OvlTextLines lines;
    EXPECT_EQ(ReadOvlCatalogEntry(path.c_str(), &h, &lines), c.accepted);
  }
  // Whole files from the writer: kind 2 is refused, kind 1 and 3 accepted.
  for (std::uint32_t kind : {1u, 2u, 3u}) {
    SCOPED_TRACE(kind);
    OvlContent content = SmallContent();
    content.anyVersionAndKind = true;
    content.header.version = 3;
    content.header.kind = kind;
    const std::string path = WriteFixture(dir, "kind.ovl", content);
    EXPECT_EQ(IsOvlContentFile(path.c_str()), kind != 2);
    OvlHeader h;
    OvlTextLines lines;
    EXPECT_EQ(ReadOvlCatalogEntry(path.c_str(), &h, &lines), kind != 2);
    EXPECT_EQ(h.kind, kind);
  }
  EXPECT_FALSE(IsOvlContentFile((dir / "missing.ovl").c_str()));
  // A proxy file (a path as text) is not content.
  WriteBytes(dir / "proxy.ovl", Bytes{'/', 't', 'm', 'p', '/', 'x', '.', 'o', 'v', 'l'});
  EXPECT_FALSE(IsOvlContentFile((dir / "proxy.ovl").c_str()));
}

TEST(OvlHeaderTest, CatalogueReadsMissingHeaderValuesAsZero) {
  TempDir dir;
  Bytes b = HandMadeHeader(3, 3);
  b.resize(24);  // the two ids and width, then the file ends
  const std::string path = dir / "cut.ovl";
  WriteBytes(path, b);
  OvlHeader h;
  OvlTextLines lines;
  ASSERT_TRUE(ReadOvlCatalogEntry(path.c_str(), &h, &lines));
  EXPECT_EQ(h.contentId1, 0xDEADBEEFu);
  EXPECT_EQ(h.width, 0.5);
  EXPECT_EQ(h.height, 0.0);
  EXPECT_EQ(h.angleCount, 0);
  EXPECT_EQ(h.meshOffset, 0u);  // the catalogue never reads the offsets
  EXPECT_STREQ(lines.contentType, "");
  EXPECT_STREQ(lines.objectName, "");
}

// Text lines: a header and then the raw text bytes, so that the fixtures can
// hold what the writer refuses (carriage returns, long lines).
TEST(OvlTextLinesTest, LineRules) {
  const std::string t49(49, 'T'), n49(49, 'N'), o49(49, 'O');
  struct Case {
    const char* name;
    std::string text;
    std::string contentType, lineName, objectName;
  };
  const std::vector<Case> cases = {
      {"plain", "People\nAnna\nnotes\nAnna01\n", "People", "Anna", "Anna01"},
      {"49 characters read whole", t49 + "\n" + n49 + "\nx\n" + o49 + "\n", t49, n49, o49},
      {"empty texts", "\n\n\n\n", "", "", ""},
      {"carriage return stays", "People\r\nAnna\r\nx\r\nAnna01\r\n", "People\r", "Anna\r", "Anna01\r"},
      {"line 3 of 298 characters", "P\nN\n" + std::string(298, '3') + "\nO\n", "P", "N", "O"},
      // The content type is cut at 49; the name is read after stepping over
      // line 1 with the wide room, so it is not disturbed.
      {"long content type", std::string(60, 'c') + "\nN\n3\nO\n", std::string(49, 'c'), "N", "O"},
      // A name over 49 characters is cut, and its rest is read as line 3:
      // line 4 then reads what was written as line 3.
      {"long name shifts", "P\n" + std::string(55, 'n') + "\nthird\nfourth\n", "P",
       std::string(49, 'n'), "third"},
      {"file ends after line 2", "People\nAnna\n", "People", "Anna", ""},
      {"no text area", "", "", "", ""},
      // Only the last character is removed, also when it is not a line feed.
      {"last line without line feed", "P\nN\n3\nObj", "P", "N", "Ob"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = HandMadeHeader(3, 1);
    b.insert(b.end(), c.text.begin(), c.text.end());
    const std::string path = dir / "t.ovl";
    WriteBytes(path, b);
    OvlTextLines lines;
    ASSERT_TRUE(ReadOvlTextLines(path.c_str(), &lines));
    EXPECT_EQ(std::string(lines.contentType), c.contentType);
    EXPECT_EQ(std::string(lines.name), c.lineName);
    EXPECT_EQ(std::string(lines.objectName), c.objectName);
  }
  OvlTextLines lines;
  EXPECT_FALSE(ReadOvlTextLines((dir / "missing.ovl").c_str(), &lines));
}

TEST(OvlTextLinesTest, WrittenTextsReadBack) {
  TempDir dir;
  OvlContent content = SmallContent();
  content.contentType = std::string(49, 'k');
  content.line3 = std::string(298, '-');
  content.objectName = "x";
  const std::string path = WriteFixture(dir, "texts.ovl", content);
  OvlHeader h;
  OvlTextLines lines;
  ASSERT_TRUE(ReadOvlCatalogEntry(path.c_str(), &h, &lines));
  EXPECT_EQ(std::string(lines.contentType), content.contentType);
  EXPECT_EQ(std::string(lines.name), content.name);
  EXPECT_EQ(std::string(lines.objectName), "x");
  EXPECT_EQ(h.brightness, 63);
}

IconMesh ReadMesh(const OvlContent& content, const char* name = "mesh.ovl") {
  TempDir dir;
  const std::string path = WriteFixture(dir, name, content);
  IconMesh mesh;
  std::string error;
  EXPECT_TRUE(ReadIconMeshBlock(path.c_str(), &mesh, &error)) << error;
  return mesh;
}

TEST(IconMeshTest, ScaleDividesThePointsThroughA32BitFactor) {
  OvlContent content = SmallContent();
  content.meshPoints = {{1.5, -3, 10}, {0.1, 7, -2}};
  content.meshFaces = {{0, 1, 1, {true, false, true}}, {1, 0, 0, {false, true, false}}};
  content.centreRecord = {-130.5, 99, 98};
  struct Case {
    double scale;
    float factor;
  };
  for (const Case& c : {Case{0, 1.0f}, Case{1, 1.0f}, Case{2, 0.5f},
                        Case{3, static_cast<float>(1.0 / 3)}, Case{-4, -0.25f}}) {
    SCOPED_TRACE(c.scale);
    content.meshScale = c.scale;
    const IconMesh mesh = ReadMesh(content);
    ASSERT_EQ(mesh.points.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(mesh.points[i].x, static_cast<float>(content.meshPoints[i][0] * c.factor));
      EXPECT_EQ(mesh.points[i].y, static_cast<float>(content.meshPoints[i][1] * c.factor));
      EXPECT_EQ(mesh.points[i].z, static_cast<float>(content.meshPoints[i][2] * c.factor));
    }
    // The centre offset is never scaled.
    EXPECT_EQ(mesh.centerOffset, -130.5);
    EXPECT_EQ(mesh.scale, c.scale);
  }
  const IconMesh mesh = ReadMesh(content);
  ASSERT_EQ(mesh.faces.size(), 2u);
  EXPECT_EQ(mesh.faces[0].a, 0u);
  EXPECT_EQ(mesh.faces[0].b, 1u);
  EXPECT_EQ(mesh.faces[1].a, 1u);
  EXPECT_THAT(mesh.faces[0].edgeVisible, testing::ElementsAre(true, false, true));
  EXPECT_THAT(mesh.faces[1].edgeVisible, testing::ElementsAre(false, true, false));
}

TEST(IconMeshTest, PointCountOneGivesNoVerticesButTheCentreOffset) {
  OvlContent content = SmallContent();
  content.meshPoints.clear();
  content.meshFaces.clear();
  content.centreRecord = {42.25, 1, 2};
  const IconMesh mesh = ReadMesh(content);
  EXPECT_TRUE(mesh.points.empty());
  EXPECT_TRUE(mesh.faces.empty());
  EXPECT_EQ(mesh.centerOffset, 42.25);
}

TEST(IconMeshTest, BadBlocksAreRefusedBeforeAllocating) {
  TempDir dir;
  OvlContent content = SmallContent();  // 3 points + centre, 1 face
  OvlLayout layout;
  const std::string good = WriteFixture(dir, "good.ovl", content, &layout);
  const Bytes original = ReadBytes(good);
  const std::uint64_t mesh = layout.meshOffset;
  // The most face records the rest of the file could hold after the four
  // point records.
  const std::uint64_t roomForFaces = (original.size() - mesh - 16) / 24 - 4;
  struct Case {
    const char* name;
    std::uint64_t at;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"pointCount 2^31-1", mesh, Le32(INT32_MAX), "needs"},
      {"faceCount 2^31-1", mesh + 4, Le32(INT32_MAX), "needs"},
      {"one face more than the file holds", mesh + 4,
       Le32(static_cast<std::uint32_t>(roomForFaces + 1)), "needs"},
      {"pointCount 0", mesh, Le32(0), "not valid"},
      {"negative pointCount", mesh, Le32(static_cast<std::uint32_t>(-5)), "not valid"},
      {"negative faceCount", mesh + 4, Le32(static_cast<std::uint32_t>(-1)), "not valid"},
      {"meshOffset past the end", kMeshOffsetField, Le64(original.size() + 10), "past the end"},
      {"meshOffset 2^64-1", kMeshOffsetField, Le64(~0ull), "past the end"},
      {"fixed part cut by the end", kMeshOffsetField, Le64(original.size() - 15), "past the end"},
      // Face 0 names vertex 3, but the block has vertices 0 to 2 only.
      {"face names a missing vertex", mesh + 16 + 4 * 24 + 8, Le32(3), "names vertex 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "bad.ovl";
    WriteBytes(path, original);
    PatchBytes(path, c.at, c.bytes);
    IconMesh out;
    out.centerOffset = 5;
    std::string error;
    EXPECT_FALSE(ReadIconMeshBlock(path.c_str(), &out, &error));
    EXPECT_THAT(error, testing::HasSubstr(c.message));
    EXPECT_TRUE(out.points.empty());
    EXPECT_EQ(out.centerOffset, 0);
  }

  // The fault the size check guards against: a 200-byte file that claims
  // 2^31-1 points must not make the reader allocate for them.
  Bytes tiny = HandMadeHeader(3, 1);
  const std::size_t meshAt = tiny.size();
  for (const Bytes& v : {Le32(INT32_MAX), Le32(0), Le64(0)}) tiny.insert(tiny.end(), v.begin(), v.end());
  tiny.resize(200, 0);
  std::memcpy(&tiny[kMeshOffsetField], Le64(meshAt).data(), 8);
  WriteBytes(dir / "tiny.ovl", tiny);
  IconMesh out;
  std::string error;
  EXPECT_FALSE(ReadIconMeshBlock((dir / "tiny.ovl").c_str(), &out, &error));
  EXPECT_THAT(error, testing::HasSubstr("2147483647 points"));

  WriteBytes(dir / "nooffset.ovl", Bytes(60, 0));
  EXPECT_FALSE(ReadIconMeshBlock((dir / "nooffset.ovl").c_str(), &out, &error));
  EXPECT_FALSE(ReadIconMeshBlock((dir / "missing.ovl").c_str(), &out, &error));
}

TEST(PreviewTest, BlockIsReadAsStoredTopLeftPixelFirst) {
  TempDir dir;
  OvlContent content = SmallContent();
  // Top-left pixel: blue 10, green 20, red 30; bottom-right: 200, 210, 220.
  content.preview[0] = 10;
  content.preview[1] = 20;
  content.preview[2] = 30;
  content.preview[kPreviewBlockSize - 3] = 200;
  content.preview[kPreviewBlockSize - 2] = 210;
  content.preview[kPreviewBlockSize - 1] = 220;
  const std::string path = WriteFixture(dir, "p.ovl", content);
  Bytes out(kPreviewBlockSize, 0xEE);
  ASSERT_EQ(ReadPreviewBlock(path.c_str(), out.data()), PreviewRead::kComplete);
  EXPECT_EQ(out, content.preview);
}

TEST(PreviewTest, CutShortBlockKeepsWhatIsThereAndIsBlackElsewhere) {
  TempDir dir;
  OvlLayout layout;
  const OvlContent content = SmallContent();
  const std::string path = WriteFixture(dir, "p.ovl", content, &layout);
  const Bytes original = ReadBytes(path);
  // Point the preview at the last 1000 bytes of the file.
  PatchBytes(path, kPreviewOffsetField, Le64(original.size() - 1000));
  Bytes out(kPreviewBlockSize, 0xEE);
  std::string error;
  ASSERT_EQ(ReadPreviewBlock(path.c_str(), out.data(), &error), PreviewRead::kPartial);
  EXPECT_THAT(error, testing::HasSubstr("holds 1000 of 36456"));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, original.end() - 1000));
  EXPECT_TRUE(std::all_of(out.begin() + 1000, out.end(), [](std::uint8_t v) { return v == 0; }));

  for (std::uint64_t offset : {std::uint64_t(original.size()), std::uint64_t(1) << 62, ~std::uint64_t(0)}) {
    SCOPED_TRACE(offset);
    PatchBytes(path, kPreviewOffsetField, Le64(offset));
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(ReadPreviewBlock(path.c_str(), out.data()), PreviewRead::kPartial);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0; }));
  }
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(ReadPreviewBlock((dir / "missing.ovl").c_str(), out.data()), PreviewRead::kNoFile);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 0; }));
}

// Decodes the datastream at the file's current position through the bridge,
// the way the loader does: header first, then back to the same position.
struct Decoded {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  Bytes pixels;
};
Decoded DecodeHere(std::FILE* file) {
  Decoded d;
  const off_t at = ftello(file);
  CodecJob job{};
  job.inputFile = file;
  ReadJpegHeader(&job);
  if (job.failed) return d;
  d.width = job.width;
  d.height = job.height;
  d.components = job.components;
  d.pixels.resize(std::size_t(job.width) * job.height * job.components);
  fseeko(file, at, SEEK_SET);
  job.pixels = d.pixels.data();
  DecodeJpeg(&job);
  d.ok = !job.failed;
  return d;
}

class LocateImageTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = WriteFixture(dir_, "small.ovl", SmallContent(), &layout_);
    file_ = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    if (file_) std::fclose(file_);
  }
  std::uint64_t PositionOf(ImageSet set, int index) {
    if (!LocateImage(file_, set, index)) return ~0ull;
    return static_cast<std::uint64_t>(ftello(file_));
  }

  TempDir dir_;
  std::string path_;
  OvlLayout layout_;
  std::FILE* file_ = nullptr;
};

TEST_F(LocateImageTest, EntriesLeadToTheirDatastreams) {
  // Colour table {0, 1, 1, 0}, alpha table {1, 0, 0, 1} over two images.
  const std::uint64_t first = layout_.imageOffsets[0], second = layout_.imageOffsets[1];
  EXPECT_EQ(PositionOf(ImageSet::kColor, 0), first);
  EXPECT_EQ(PositionOf(ImageSet::kColor, 1), second);
  EXPECT_EQ(PositionOf(ImageSet::kColor, 2), second);
  EXPECT_EQ(PositionOf(ImageSet::kColor, 3), first);
  EXPECT_EQ(PositionOf(ImageSet::kAlpha, 0), second);
  EXPECT_EQ(PositionOf(ImageSet::kAlpha, 2), first);

  // Two entries with the same offset show the same image; the other entry a
  // different one. The first image decodes like the reference decoding.
  ASSERT_TRUE(LocateImage(file_, ImageSet::kColor, 0));
  const Decoded a = DecodeHere(file_);
  ASSERT_TRUE(LocateImage(file_, ImageSet::kColor, 3));
  const Decoded b = DecodeHere(file_);
  ASSERT_TRUE(LocateImage(file_, ImageSet::kColor, 1));
  const Decoded c = DecodeHere(file_);
  ASSERT_TRUE(a.ok && b.ok && c.ok);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_NE(a.pixels, c.pixels);
  EXPECT_EQ(a.width, 227);
  EXPECT_EQ(a.height, 149);
  EXPECT_EQ(a.components, 3);
  const Bytes ppm = ReadBytes(TestJpeg("testorig.decoded.ppm"));
  ASSERT_GT(ppm.size(), a.pixels.size());
  EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.end(), ppm.end() - a.pixels.size()));
}

TEST_F(LocateImageTest, IndexIsNotCheckedAgainstAngleCount) {
  // angleCount is 4, but the colour table is followed by the alpha table:
  // colour entry 4 is alpha entry 0 and is followed like any entry. Only the
  // file's end limits an index.
  EXPECT_EQ(PositionOf(ImageSet::kColor, 4), layout_.imageOffsets[1]);
  EXPECT_EQ(PositionOf(ImageSet::kColor, 6), layout_.imageOffsets[0]);
  EXPECT_EQ(PositionOf(ImageSet::kColor, 7), layout_.imageOffsets[1]);
  // Colour entry 8 reads the first 8 bytes of the first datastream as an
  // offset, far past the end: refused.
  EXPECT_FALSE(LocateImage(file_, ImageSet::kColor, 8));
  std::uint64_t entry = 0;
  EXPECT_TRUE(ReadImageTableEntry(file_, ImageSet::kColor, 8, &entry));
  EXPECT_GT(entry, layout_.fileSize);
}

TEST_F(LocateImageTest, AKnownFileSizeBoundsTheDatastreamAsTheFileWould) {
  const std::int64_t size = static_cast<std::int64_t>(layout_.fileSize);
  const std::int64_t second = static_cast<std::int64_t>(layout_.imageOffsets[1]);
  const Bytes bytes = ReadBytes(path_);
  // The table is read at its places whatever the stream's position, through
  // the descriptor or, for a stream in memory that has none, the stream.
  std::FILE* inMemory = fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb");
  ASSERT_NE(inMemory, nullptr);
  struct Case {
    std::int64_t size;
    bool located;
  } cases[] = {{size, true}, {-1, true}, {second + 1, true}, {second, false}, {0, false}};
  for (std::FILE* f : {file_, inMemory}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.size) + (f == inMemory ? " in memory" : " on disk"));
      ASSERT_EQ(std::fseek(f, 100, SEEK_SET), 0);
      ASSERT_EQ(std::fgetc(f), bytes[100]);
      EXPECT_EQ(LocateImage(f, ImageSet::kColor, 1, c.size), c.located);
      if (c.located) {
        EXPECT_EQ(ftello(f), second);
        EXPECT_EQ(std::fgetc(f), bytes[static_cast<std::size_t>(second)]);
      }
    }
  }
  std::fclose(inMemory);
}

TEST_F(LocateImageTest, OffsetsOutsideTheFileFailCleanly) {
  EXPECT_FALSE(LocateImage(file_, ImageSet::kColor, -1));
  EXPECT_FALSE(LocateImage(file_, ImageSet::kColor, INT_MAX));
  std::fclose(file_);
  file_ = nullptr;
  struct Case {
    const char* name;
    std::uint64_t at;
    Bytes bytes;
  };
  const Bytes original = ReadBytes(path_);
  const std::vector<Case> cases = {
      {"table offset at the end", kColorTableOffsetField, Le64(original.size())},
      {"table offset 2^64-8", kColorTableOffsetField, Le64(~0ull - 7)},
      {"table offset 2^63", kColorTableOffsetField, Le64(1ull << 63)},
      {"entry at the end", layout_.colorTableOffset, Le64(original.size())},
      {"entry 2^64-1", layout_.colorTableOffset, Le64(~0ull)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path_, original);
    PatchBytes(path_, c.at, c.bytes);
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(LocateImage(f, ImageSet::kColor, 0));
    std::fclose(f);
  }
  // A file that ends inside the header.
  WriteBytes(path_, Bytes(original.begin(), original.begin() + 76));
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  EXPECT_FALSE(LocateImage(f, ImageSet::kColor, 0));
  std::string error;
  std::uint64_t entry;
  EXPECT_FALSE(ReadImageTableEntry(f, ImageSet::kColor, 0, &entry, &error));
  EXPECT_THAT(error, testing::HasSubstr("colour table offset"));
  std::fclose(f);
}

TEST(ImageIndexTableTest, TableReadIsCheckedAgainstTheFileSize) {
  TempDir dir;
  OvlLayout layout;
  const std::string path = WriteFixture(dir, "t.ovl", SmallContent(), &layout);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint64_t> table;
  ASSERT_TRUE(ReadImageIndexTable(f, layout.colorTableOffset, 4, &table));
  EXPECT_THAT(table, testing::ElementsAre(layout.imageOffsets[0], layout.imageOffsets[1],
                                          layout.imageOffsets[1], layout.imageOffsets[0]));
  std::string error;
  EXPECT_FALSE(ReadImageIndexTable(f, layout.colorTableOffset, UINT32_MAX, &table, &error));
  EXPECT_THAT(error, testing::HasSubstr("does not fit"));
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(ReadImageIndexTable(f, ~0ull, 1, &table));
  std::fclose(f);
}

// Every reader on every prefix of a valid file: each succeeds exactly when
// the bytes it needs are there, and fails cleanly otherwise (the sanitizer
// build catches any read outside what a reader holds).
TEST(TruncatedFileTest, ReadersSucceedExactlyWhenTheirBytesArePresent) {
  TempDir dir;
  OvlLayout layout;
  const std::string path = WriteFixture(dir, "cut.ovl", SmallContent(), &layout);
  const std::uint64_t meshEnd = layout.meshOffset + layout.meshSize;
  const std::uint64_t previewEnd = layout.previewOffset + kPreviewBlockSize;
  const std::uint64_t colourEntry1 = layout.colorTableOffset + 8;
  std::vector<std::uint64_t> lengths;
  for (std::uint64_t n = layout.fileSize; n > meshEnd + 40; n -= n > previewEnd + 40 ? 53 : 401) lengths.push_back(n);
  for (std::uint64_t n = meshEnd + 40; n > 0; --n) lengths.push_back(n);
  lengths.push_back(0);
  for (std::uint64_t length : lengths) {
    SCOPED_TRACE(length);
    fs::resize_file(path, length);
    OvlHeader h;
    EXPECT_EQ(ReadOvlHeader(path.c_str(), &h), length >= kOvlHeaderSize);
    EXPECT_EQ(IsOvlContentFile(path.c_str()), length >= 8);
    OvlTextLines lines;
    ReadOvlCatalogEntry(path.c_str(), &h, &lines);
    EXPECT_EQ(std::string(lines.objectName) == "Walker01", length >= layout.textEnd);
    IconMesh mesh;
    EXPECT_EQ(ReadIconMeshBlock(path.c_str(), &mesh), length >= meshEnd);
    Bytes preview(kPreviewBlockSize);
    EXPECT_EQ(ReadPreviewBlock(path.c_str(), preview.data()) == PreviewRead::kComplete, length >= previewEnd);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Colour entry 1 names the second datastream; it is located when the
    // entry is there and the datastream starts inside the file.
    EXPECT_EQ(LocateImage(f, ImageSet::kColor, 1, static_cast<std::int64_t>(length)),
              length >= colourEntry1 + 8 && length > layout.imageOffsets[1]);
    EXPECT_EQ(LocateImage(f, ImageSet::kColor, 1),
              length >= colourEntry1 + 8 && length > layout.imageOffsets[1]);
    if (length >= colourEntry1 + 8 && length > layout.imageOffsets[1]) {
      // A datastream cut after its headers decodes with the codec's own
      // filling; one cut inside them is refused. Either way, cleanly.
      const Decoded d = DecodeHere(f);
      if (d.ok) {
        EXPECT_EQ(d.width, 227);
      }
      if (length == layout.fileSize) {
        EXPECT_TRUE(d.ok);
      }
    }
    std::fclose(f);
  }
}

TEST(NotARegularFileTest, PathReadersRefuseAFifoWithoutWaitingOnIt) {
  // Once a hang: a FIFO named like content was opened the ordinary way, and
  // the open waited for a writer that never came. A folder is no content
  // either.
  TempDir dir;
  const std::string fifo = dir / "waiting.ovl";
  ASSERT_TRUE(ovltest::MakeFifo(fifo));
  const std::string folder = dir.path().string();
  for (const std::string& path : {fifo, folder}) {
    const char* p = path.c_str();
    OvlHeader h;
    OvlTextLines lines;
    IconMesh mesh;
    Bytes preview(kPreviewBlockSize, 7);
    const struct {
      const char* reader;
      std::function<bool()> read;
    } cases[] = {
        {"IsOvlContentFile", [&] { return IsOvlContentFile(p); }},
        {"ReadOvlHeader", [&] { return ReadOvlHeader(p, &h); }},
        {"ReadOvlTextLines", [&] { return ReadOvlTextLines(p, &lines); }},
        {"ReadOvlCatalogEntry", [&] { return ReadOvlCatalogEntry(p, &h, &lines); }},
        {"ReadIconMeshBlock", [&] { return ReadIconMeshBlock(p, &mesh); }},
        {"ReadPreviewBlock", [&] { return ReadPreviewBlock(p, preview.data()) != PreviewRead::kNoFile; }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(path + ": " + c.reader);
      bool answer = true;
      EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { answer = c.read(); })) << "waited on the FIFO";
      EXPECT_FALSE(answer);
    }
    EXPECT_EQ(preview, Bytes(kPreviewBlockSize, 0)) << "a preview that cannot be read is black";
  }
}

// Blocks beyond 4 GiB: the tables and datastreams start at 5 GiB, behind a
// hole that costs no disk space. Offsets, the table sum and the seeks must all
// be 64-bit for this to read.
TEST(LargeFileTest, BlocksBeyond4GiBAreFound) {
  TempDir dir;
  OvlContent content = SmallContent();
  content.tablesStart = 5ull << 30;
  OvlLayout layout;
  const std::string path = dir / "large.ovl";
  std::string error;
  if (!WriteOvlFile(path.c_str(), content, true, &layout, &error))
    GTEST_SKIP() << "this file system cannot hold a 5 GiB sparse file: " << error;
  ASSERT_GT(layout.colorTableOffset, 1ull << 32);
  OvlHeader h;
  ASSERT_TRUE(ReadOvlHeader(path.c_str(), &h));
  EXPECT_EQ(h.colorTableOffset, 5ull << 30);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(LocateImage(f, ImageSet::kAlpha, 3));
  EXPECT_EQ(static_cast<std::uint64_t>(ftello(f)), layout.imageOffsets[1]);
  const Decoded d = DecodeHere(f);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.width, 227);
  std::fclose(f);
  IconMesh mesh;
  EXPECT_TRUE(ReadIconMeshBlock(path.c_str(), &mesh));
}

}  // namespace
