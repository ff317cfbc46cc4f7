// The OVL writer: what it refuses, where it puts every block, and that a
// refused or failed write leaves an existing file as it was.
#include "ovl_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ovltest/ovl_content.h"

namespace {

using namespace ovltest;

TEST(OvlWriterTest, TextLimitsAndLineBreaksAreEnforced) {
  struct Case {
    const char* name;
    std::function<void(OvlContent&)> change;
    bool accepted;
    // A fragment the error must contain. It stays empty for accepted cases, whose error text is
    // not compared.
    const char* message;
  };
  // Positions in the messages count from 1: in "People\r" the carriage return follows six letters
  // and is reported at character 7, and in "An\nna" the line feed is at character 3.
  const std::vector<Case> cases = {
      {"line 1 of 49", [](OvlContent& c) { c.contentType = std::string(49, 'a'); }, true, ""},
      {"line 1 of 50", [](OvlContent& c) { c.contentType = std::string(50, 'a'); }, false, "content type (line 1) has 50"},
      {"line 2 of 50", [](OvlContent& c) { c.name = std::string(50, 'a'); }, false, "name (line 2) has 50"},
      {"line 4 of 50", [](OvlContent& c) { c.objectName = std::string(50, 'a'); }, false, "object name (line 4) has 50"},
      {"line 3 of 298", [](OvlContent& c) { c.line3 = std::string(298, 'a'); }, true, ""},
      {"line 3 of 299", [](OvlContent& c) { c.line3 = std::string(299, 'a'); }, false, "line 3 has 299"},
      {"empty texts", [](OvlContent& c) { c.contentType = c.name = c.line3 = c.objectName = ""; }, true, ""},
      {"carriage return in line 1", [](OvlContent& c) { c.contentType = "People\r"; }, false, "carriage return at character 7"},
      {"carriage return in line 3", [](OvlContent& c) { c.line3 = "a\rb"; }, false, "line 3 holds a carriage return"},
      {"line feed in line 2", [](OvlContent& c) { c.name = "An\nna"; }, false, "line feed at character 3"},
      {"line feed in line 4", [](OvlContent& c) { c.objectName = "x\n"; }, false, "line feed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one case's change cannot cause the next one's refusal.
    OvlContent content = SmallContent();
    c.change(content);
    std::string error;
    EXPECT_EQ(ValidateOvlContent(content, &error), c.accepted) << error;
    if (!c.accepted) {
      EXPECT_THAT(error, testing::HasSubstr(c.message));
    }
  }
}

TEST(OvlWriterTest, StructureIsChecked) {
  struct Case {
    const char* name;
    std::function<void(OvlContent&)> change;
    const char* message;
  };
  // Indexes count from 0. The content has two images, 0 and 1, so alpha entry 2 naming image 2 is
  // just past the end. The preview case drops a single byte, which shows that the size must match
  // exactly.
  const std::vector<Case> cases = {
      {"kind 2", [](OvlContent& c) { c.header.kind = 2; }, "kind 2"},
      {"kind 0", [](OvlContent& c) { c.header.kind = 0; }, "kind 0"},
      {"height 0", [](OvlContent& c) { c.header.height = 0; }, "height"},
      {"empty colour table", [](OvlContent& c) { c.colorTable.clear(); }, "colour table is empty"},
      {"entry names a missing image", [](OvlContent& c) { c.alphaTable[2] = 2; }, "alpha table entry 2 names image 2"},
      {"face names a missing point", [](OvlContent& c) { c.meshFaces[0].c = 3; }, "icon face 0"},
      {"preview of the wrong size", [](OvlContent& c) { c.preview.pop_back(); }, "preview holds 36455"},
      {"empty datastream", [](OvlContent& c) { c.images[1].clear(); }, "image 1 is empty"},
      {"tables inside the preview", [](OvlContent& c) { c.tablesStart = 1000; }, "before the end of the preview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvlContent content = SmallContent();
    c.change(content);
    std::string error;
    EXPECT_FALSE(ValidateOvlContent(content, &error));
    EXPECT_THAT(error, testing::HasSubstr(c.message));
  }
  // Fixtures of refused files can still be made on purpose.
  OvlContent content = SmallContent();
  // With this flag set, the kind 2 refused in the table above passes, along with version 4. The
  // null error pointer is allowed here as well.
  content.anyVersionAndKind = true;
  content.header.version = 4;
  content.header.kind = 2;
  EXPECT_TRUE(ValidateOvlContent(content, nullptr));
}

// Checks the layout the writer reports against the bytes on disk, then reads the colour table back
// through the readers' own functions.
TEST(OvlWriterTest, BlocksAreLaidOutWithoutOverlapAndImagesStoredOnce) {
  TempDir dir;
  OvlContent content = SmallContent();
  content.images.push_back(ReadBytes(TestJpeg("testprog.jpg")));
  // Images 0 and 2 are each named twice, so a writer that stored one copy per entry would make the
  // file longer than the size check below allows.
  content.colorTable = {0, 2, 2, 1, 0};
  OvlLayout layout;
  const std::string path = WriteFixture(dir, "layout.ovl", content, &layout);
  // Stops here if the write failed, since the offsets are indexed for every image below.
  ASSERT_EQ(layout.imageOffsets.size(), content.images.size()) << "the fixture was not written";
  const Bytes file = ReadBytes(path);
  ASSERT_EQ(file.size(), layout.fileSize);

  struct Block {
    const char* name;
    std::uint64_t start, size;
  };
  std::vector<Block> blocks = {
      {"header+texts", 0, layout.textEnd},
      {"mesh", layout.meshOffset, layout.meshSize},
      {"preview", layout.previewOffset, kPreviewBlockSize},
      {"colour table", layout.colorTableOffset, 8 * content.colorTable.size()},
      {"alpha table", layout.alphaTableOffset, 8 * content.alphaTable.size()},
  };
  // Counts each image once. The size check below adds this sum to the end of the alpha table, so
  // it also requires the images to come last with no padding between them.
  std::uint64_t imageBytes = 0;
  for (std::size_t i = 0; i < content.images.size(); ++i) {
    blocks.push_back({"image", layout.imageOffsets[i], content.images[i].size()});
    imageBytes += content.images[i].size();
    EXPECT_TRUE(std::equal(content.images[i].begin(), content.images[i].end(),
                           file.begin() + static_cast<std::ptrdiff_t>(layout.imageOffsets[i])));
  }
  // Once sorted by start, comparing neighbours is enough: if every block ends by the time the next
  // begins, no two blocks overlap. Blocks may touch or leave gaps.
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.start < b.start; });
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
    EXPECT_LE(blocks[i].start + blocks[i].size, blocks[i + 1].start)
        << blocks[i].name << " overlaps " << blocks[i + 1].name;
  EXPECT_LE(blocks.back().start + blocks.back().size, file.size());
  // Each datastream is stored once, however many entries name it.
  EXPECT_EQ(file.size(), layout.alphaTableOffset + 8 * content.alphaTable.size() + imageBytes);

  // The tables hold the datastreams' offsets, as the readers see them.
  OvlHeader h;
  ASSERT_TRUE(ReadOvlHeader(path.c_str(), &h));
  EXPECT_EQ(h.colorTableOffset, layout.colorTableOffset);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint64_t> table;
  // The 5 is the length of colorTable set above and must change with it. Entries 0, 2, 2, 1, 0
  // come back as the file offsets of those images.
  ASSERT_TRUE(ReadImageIndexTable(f, h.colorTableOffset, 5, &table));
  std::fclose(f);
  EXPECT_THAT(table, testing::ElementsAre(layout.imageOffsets[0], layout.imageOffsets[2],
                                          layout.imageOffsets[2], layout.imageOffsets[1],
                                          layout.imageOffsets[0]));
}

// The steps share one path and depend on their order: both refusals must leave the three old bytes
// in place before the last write replaces them. The folder is counted after all three, so a
// leftover from any of them would show.
TEST(OvlWriterTest, ExistingFilesAreKeptUnlessReplacedOnPurpose) {
  TempDir dir;
  const std::string path = dir / "out.ovl";
  WriteBytes(path, {'o', 'l', 'd'});
  std::string error;
  EXPECT_FALSE(WriteOvlFile(path.c_str(), SmallContent(), false, nullptr, &error));
  EXPECT_THAT(error, testing::HasSubstr("already exists"));
  EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));

  OvlContent bad = SmallContent();
  // 60 characters exceed the limit of 49. Replacing is allowed in this call, so only the content
  // can be the reason for the refusal.
  bad.name = std::string(60, 'x');
  EXPECT_FALSE(WriteOvlFile(path.c_str(), bad, true, nullptr, &error));
  EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));

  OvlLayout layout;
  ASSERT_TRUE(WriteOvlFile(path.c_str(), SmallContent(), true, &layout, &error)) << error;
  EXPECT_EQ(ReadBytes(path).size(), layout.fileSize);
  // Nothing but the output is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The parent folders do not exist, and the writer is expected to report that, not create them.
  EXPECT_FALSE(WriteOvlFile((dir / "no/such/dir.ovl").c_str(), SmallContent(), true, nullptr, &error));
  EXPECT_THAT(error, testing::HasSubstr("cannot create"));
}

}  // namespace
