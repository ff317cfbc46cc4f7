// The content tools: datastream scanning, the sample subjects and their view
// convention, and ovlpack / ovlinfo run as programs on files made at test
// time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <nlohmann/json.hpp>

#include "content_images.h"
#include "ovl_inspect.h"
#include "jpeg_bridge.h"
#include "jpeg_datastream.h"
#include "ovltest/ovl_content.h"
#include "png_codec.h"
#include "sample_subjects.h"

#include "tool_run.h"

namespace {

using namespace ovltest;

// The tools' quick commands here are stopped after 20 s.
RunResult RunQuickTool(const std::string& tool, const std::string& args) { return RunTool(tool, args, "", 20); }
using testing::HasSubstr;
using testing::Not;


struct StreamsResult {
  int status = -1;
  std::string out, err;
};

// Runs a tool with its two output streams kept apart, in files of |dir|.
StreamsResult RunToolStreams(const TempDir& dir, const std::string& tool, const std::string& args) {
  const std::string out = dir / "tool.out", err = dir / "tool.err";
  const std::string command = "timeout 20 " + std::string(OVL_BIN_DIR) + "/" + tool + " " + args + " >" + Q(out) +
                              " 2>" + Q(err) + " </dev/null";
  const int status = std::system(command.c_str());
  StreamsResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes o = ReadBytes(out), e = ReadBytes(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

TEST(JpegScanTest, MarkersAreWalkedToTheEndOfImage) {
  struct Case {
    const char* file;
    int frameMarker;
    bool ovlForm;
    const char* why;
  };
  const Case cases[] = {
      {"testorig.jpg", 0xC0, true, ""},
      {"testimgint.jpg", 0xC0, true, ""},
      {"testprog.jpg", 0xC2, true, ""},
      {"testimgari.jpg", 0xC9, false, "arithmetic-coded"},
      {"monkey12.jpg", 0xC1, false, "12-bit samples"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Bytes bytes = ReadBytes(TestJpeg(c.file));
    const JpegScan scan = ScanJpegBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(scan.ok) << scan.error;
    EXPECT_EQ(scan.length, bytes.size());
    EXPECT_EQ(scan.frameMarker, c.frameMarker);
    EXPECT_EQ(scan.components, 3);
    std::string why;
    EXPECT_EQ(IsOvlDatastreamForm(scan, &why), c.ovlForm);
    EXPECT_THAT(why, HasSubstr(c.why));
  }
  Bytes orig = ReadBytes(TestJpeg("testorig.jpg"));
  const JpegScan whole = ScanJpegBytes(orig.data(), orig.size());
  EXPECT_EQ(whole.width, 227);
  EXPECT_EQ(whole.height, 149);
  // What follows the end-of-image marker is not part of the datastream.
  Bytes trailing = orig;
  trailing.insert(trailing.end(), {0xFF, 0xD8, 1, 2, 3});
  EXPECT_EQ(ScanJpegBytes(trailing.data(), trailing.size()).length, orig.size());
  const JpegScan cut = ScanJpegBytes(orig.data(), orig.size() / 2);
  EXPECT_FALSE(cut.ok);
  EXPECT_THAT(cut.error, HasSubstr("ends inside entropy-coded data"));
  const Bytes text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_THAT(ScanJpegBytes(text.data(), text.size()).error, HasSubstr("no start-of-image"));
}

TEST(JpegCodecTest, EncodedImagesDecodeBackCloseToTheirPixels) {
  const int w = 35, h = 39;  // not a multiple of the block size
  Bytes rgb(std::size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 6);
      p[2] = 128;
    }
  Bytes jpeg;
  std::string error;
  ASSERT_TRUE(EncodeJpegBytes(rgb.data(), w, h, 95, &jpeg, &error)) << error;
  DecodedImage image;
  ASSERT_TRUE(DecodeJpegBytes(jpeg, &image, &error)) << error;
  ASSERT_EQ(image.width, w);
  ASSERT_EQ(image.height, h);
  ASSERT_EQ(image.components, 3);
  double total = 0;
  for (std::size_t i = 0; i < rgb.size(); ++i) total += std::abs(int(rgb[i]) - int(image.pixels[i]));
  EXPECT_LT(total / rgb.size(), 3.0);
  EXPECT_FALSE(EncodeJpegBytes(rgb.data(), 0, h, 95, &jpeg, &error));
  EXPECT_FALSE(DecodeJpegBytes({1, 2, 3}, &image, &error));
}

// The view convention: image i of M is seen from 450 - i * 360 / (M - 1)
// degrees, as the figure object maps directions to images; a ring of N steps
// has M = N + 1 images, the last at the first one's direction.
TEST(SampleSubjectTest, ViewsFollowTheConventionAndDifferOnEverySide) {
  EXPECT_EQ(ViewDirectionDegrees(0, 361), 90.0);     // back, from +Y
  EXPECT_EQ(ViewDirectionDegrees(180, 361), 270.0);  // front, from -Y
  EXPECT_EQ(ViewDirectionDegrees(90, 361), 0.0);     // from +X
  EXPECT_EQ(ViewDirectionDegrees(270, 361), 180.0);  // from -X
  EXPECT_EQ(ViewDirectionDegrees(360, 361), 90.0);   // the back again
  EXPECT_EQ(ViewDirectionDegrees(1, 5), 0.0);
  EXPECT_EQ(ViewDirectionDegrees(4, 9), 270.0);
  EXPECT_EQ(ViewDirectionDegrees(0, 1), 90.0);

  const int w = 64, h = 128;
  for (int subject = 0; subject < static_cast<int>(SampleSubjects().size()); ++subject) {
    SCOPED_TRACE(SampleSubjects()[subject].name);
    Picture colour[4], mask[4];  // from +Y (back), -Y (front), +X, -X
    const double directions[4] = {90, 270, 0, 180};
    for (int v = 0; v < 4; ++v) RenderSampleView(subject, directions[v], w, h, &colour[v], &mask[v]);
    auto mirroredDifference = [&](int a, int b) {
      int differ = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) differ += mask[a].at(x, y)[0] != mask[b].at(w - 1 - x, y)[0];
      return differ;
    };
    auto colourDifference = [&](int a, int b) {
      double sum = 0;
      for (std::size_t i = 0; i < colour[a].pixels.size(); ++i)
        sum += std::abs(int(colour[a].pixels[i]) - int(colour[b].pixels[i]));
      return sum / colour[a].pixels.size();
    };
    for (int v = 0; v < 4; ++v) {
      int covered = 0;
      for (std::uint8_t m : mask[v].pixels) {
        EXPECT_TRUE(m == 0 || m == 255);  // a clean mask
        covered += m == 255;
      }
      EXPECT_GT(covered, w * h / 20);
    }
    // Opposite views see the same outline mirrored, up to the light, ...
    EXPECT_LT(mirroredDifference(0, 1), w * h / 50);
    EXPECT_LT(mirroredDifference(2, 3), w * h / 50);
    // ... but every side looks plainly different.
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) EXPECT_GT(colourDifference(a, b), 4.0) << a << " vs " << b;
  }
}

TEST(SampleSubjectTest, LeftSleeveIsSeenFromPlusX) {
  // Anna's left sleeve is yellow (240, 210, 40) and on +X, since she faces -Y.
  auto yellow = [](const Picture& p) {
    int count = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const std::uint8_t* c = p.at(x, y);
        count += c[0] > 120 && c[1] > c[0] * 3 / 4 && c[2] < c[0] / 3;
      }
    return count;
  };
  Picture fromPlusX, fromMinusX, mask;
  RenderSampleView(0, 0, 64, 128, &fromPlusX, &mask);
  RenderSampleView(0, 180, 64, 128, &fromMinusX, &mask);
  EXPECT_GT(yellow(fromPlusX), 5 * std::max(1, yellow(fromMinusX)));
}

class ToolsTest : public testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ToolsTest, SampleFilesPassTheCheck) {
  const std::string out = dir_ / "content";
  RunResult r = RunQuickTool("ovlpack", "sample -o " + Q(out) + " --angles 12 --size 32x64");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 4u);
  std::string args;
  for (const auto& f : files) args += " " + Q(f);

  r = RunQuickTool("ovlinfo", "--check" + args);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, Not(HasSubstr("table entry")));

  r = RunQuickTool("ovlinfo", "--json" + args);
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json all = nlohmann::json::parse(r.output);
  ASSERT_EQ(all.size(), files.size());
  std::set<std::string> types;
  std::set<std::pair<std::uint32_t, std::uint32_t>> ids;
  for (const auto& j : all) {
    types.insert(j["texts"]["contentType"].get<std::string>());
    ids.insert({j["header"]["contentId1"].get<std::uint32_t>(), j["header"]["contentId2"].get<std::uint32_t>()});
    EXPECT_EQ(j["header"]["angleCount"], 12);
    EXPECT_GT(j["iconMesh"]["points"].get<int>(), 8);
    EXPECT_EQ(j["preview"], "complete");
    // Entries 12 to 180 all show the front view, image 6.
    const auto& colour = j["colour"];
    ASSERT_EQ(colour.size(), 181u);
    EXPECT_EQ(colour[180]["offset"], colour[6]["offset"]);
    EXPECT_NE(colour[5]["offset"], colour[6]["offset"]);
    EXPECT_EQ(colour[0]["width"], 32);
    EXPECT_EQ(colour[0]["height"], 64);
  }
  EXPECT_GE(types.size(), 2u);
  EXPECT_EQ(ids.size(), files.size());

  // The text listing names the texts and each entry.
  r = RunQuickTool("ovlinfo", Q(files[0]));
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.output, HasSubstr("angleCount 12"));
  EXPECT_THAT(r.output, HasSubstr("180: @"));

  // An existing sample is not replaced without --force.
  r = RunQuickTool("ovlpack", "sample -o " + Q(out) + " --angles 4 --size 16x32");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("already exists"));
}

Bytes LeDouble(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return Le64(bits);
}

// A valid 4-view file (tables padded to 181) that the cases below damage.
std::string CheckFixture(const TempDir& dir, OvlLayout* layout) {
  OvlContent c = SmallContent();
  const Bytes a = ReadBytes(TestJpeg("testorig.jpg")), b = ReadBytes(TestJpeg("testprog.jpg"));
  AssignViewImages({a, b, a, b}, {b, a, b, a}, &c);
  return WriteFixture(dir, "fixture.ovl", c, layout);
}

TEST_F(ToolsTest, CheckNamesEachProblem) {
  OvlLayout layout;
  const std::string path = CheckFixture(dir_, &layout);
  RunResult r = RunQuickTool("ovlinfo", "--check " + Q(path));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, path + ": ok\n");
  const Bytes original = ReadBytes(path);
  const std::uint64_t colour = layout.colorTableOffset;
  struct Case {
    const char* name;
    std::uint64_t at;
    Bytes bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"entry into the preview", colour + 8 * 3, Le64(layout.previewOffset + 100),
       "colour table entry 3 (offset"},
      {"entry past the end", colour + 8 * 7, Le64(original.size() + 5),
       "colour table entry 7 (offset"},
      {"entry into a datastream's middle", layout.alphaTableOffset + 8 * 2, Le64(layout.imageOffsets[0] + 1),
       "alpha table entry 2"},
      {"version 2", 0, Le32(2), "version is 2, must be 3"},
      {"kind 2", 4, Le32(2), "kind is 2, must be 1 or 3"},
      {"carriage return in the name", 88 + 7 + 5, {'\r'}, "text line 2 (name) holds a carriage return"},
      {"tables overlap", kAlphaTableOffsetField, Le64(colour + 8), "overlaps the colour table"},
      {"preview past the end", kPreviewOffsetField, Le64(original.size()), "preview: "},
      {"icon mesh too big", layout.meshOffset, Le32(0x7FFFFFFF), "icon mesh: "},
      {"angleCount beyond the file", 48, Le32(100000), "does not fit"},
      // Sizes that are not numbers pass every comparison the readers make.
      {"height NaN", 24, LeDouble(std::nan("")), "height is NaN, must be a number"},
      {"width +infinity", 16, LeDouble(HUGE_VAL), "width is +infinity, must be a number"},
      {"randomHeightMin -infinity", 32, LeDouble(-HUGE_VAL), "randomHeightMin is -infinity"},
      {"randomHeightMax NaN", 40, LeDouble(-std::nan("")), "randomHeightMax is NaN"},
      {"height 0", 24, LeDouble(0.0), "height is 0"},
      {"icon scale +infinity", layout.meshOffset + 8, LeDouble(HUGE_VAL),
       "icon mesh: scale is +infinity, must be a number"},
      {"icon scale NaN", layout.meshOffset + 8, LeDouble(std::nan("")), "icon mesh: scale is NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, original);
    PatchBytes(path, c.at, c.bytes);
    r = RunQuickTool("ovlinfo", "--check " + Q(path));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output, HasSubstr(path + ": " ));
    EXPECT_THAT(r.output, HasSubstr(c.message)) << r.output;
  }

  // A table that holds only angleCount entries lacks the plain-name image.
  OvlContent shortTables = SmallContent();  // angleCount 4, tables of 4
  const std::string shortPath = WriteFixture(dir_, "short.ovl", shortTables);
  r = RunQuickTool("ovlinfo", "--check " + Q(shortPath));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("the colour table (181 entries needed for the plain-name image 180)"));

  // Arithmetic-coded and 12-bit datastreams are refused by name.
  OvlContent odd = SmallContent();
  odd.images = {ReadBytes(TestJpeg("testimgari.jpg")), ReadBytes(TestJpeg("monkey12.jpg"))};
  AssignViewImages({odd.images[0], odd.images[1]}, {odd.images[0], odd.images[1]}, &odd);
  const std::string oddPath = WriteFixture(dir_, "odd.ovl", odd);
  r = RunQuickTool("ovlinfo", "--check " + Q(oddPath));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("colour table entry 0 (offset"));
  EXPECT_THAT(r.output, HasSubstr("arithmetic-coded"));
  EXPECT_THAT(r.output, HasSubstr("12-bit samples"));

  r = RunQuickTool("ovlinfo", "--check " + Q(dir_ / "missing.ovl"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("cannot open"));
}

// Every prefix of a valid file is reported, and only the whole file passes:
// each byte of it belongs to some block that a cut damages.
TEST_F(ToolsTest, CheckFlagsEveryTruncation) {
  OvlContent content;
  std::string error;
  SampleOptions options;
  options.angleCount = 4;
  options.width = 16;
  options.height = 32;
  ASSERT_TRUE(MakeSampleContent(3, options, &content, &error)) << error;
  const std::string path = WriteFixture(dir_, "whole.ovl", content);
  const std::uint64_t size = fs::file_size(path);
  EXPECT_TRUE(InspectOvlFile(path, true).problems.empty());
  for (std::uint64_t length = size - 1; length > 0; length -= length > 400 ? std::min<std::uint64_t>(97, length - 400) : 1) {
    SCOPED_TRACE(length);
    fs::resize_file(path, length);
    const OvlInspection in = InspectOvlFile(path, true);
    ASSERT_FALSE(in.problems.empty());
    EXPECT_EQ(in.headerRead, length >= kOvlHeaderSize);
  }
  fs::resize_file(path, 0);
  EXPECT_THAT(InspectOvlFile(path, true).problems, testing::ElementsAre(HasSubstr("too short")));
}

// |jpeg| with its frame header claiming |width| x |height|.
Bytes WithFrameSize(Bytes jpeg, int width, int height) {
  for (std::size_t i = 2; i + 8 < jpeg.size() && jpeg[i] == 0xFF;) {
    const int m = jpeg[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      const Bytes size = {static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                          static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)};
      std::copy(size.begin(), size.end(), jpeg.begin() + static_cast<long>(i + 5));
      return jpeg;
    }
    i += 2 + static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  return {};
}

// The segments of |jpeg| before its first scan, then that scan's header
// |count| times with no coded data, then the end of the image.
Bytes WithEmptyScans(const Bytes& jpeg, int count) {
  std::size_t i = 2;
  while (i + 3 < jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA)
    i += 2 + static_cast<std::size_t>(jpeg[i + 2] << 8 | jpeg[i + 3]);
  if (i + 3 >= jpeg.size()) return {};
  const auto scan = jpeg.begin() + static_cast<long>(i);
  const auto scanEnd = scan + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  Bytes out(jpeg.begin(), scan);
  for (int k = 0; k < count; ++k) out.insert(out.end(), scan, scanEnd);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Datastreams the readers refuse at their header for their scans (a
// progressive image above the readers' pixel limit, more scans than they
// take) once made the check decode them for seconds, or allocate gigabytes.
// The check names them from the walk of their markers, and --extract is
// refused by the decoder's header step.
TEST_F(ToolsTest, CheckNamesDatastreamsTheReadersRefuseForTheirScans) {
  const Bytes progressive = ReadBytes(TestJpeg("testprog.jpg"));
  const Bytes huge = WithFrameSize(progressive, 60000, 60000);
  const Bytes manyScans = WithEmptyScans(progressive, kMaxJpegScans + 1);
  const Bytes enoughScans = WithEmptyScans(progressive, kMaxJpegScans);
  ASSERT_FALSE(huge.empty() || manyScans.empty() || enoughScans.empty());
  OvlContent c = SmallContent();
  AssignViewImages({huge, manyScans, enoughScans, progressive}, {progressive, progressive, progressive, progressive},
                   &c);
  const std::string path = WriteFixture(dir_, "scans.ovl", c);
  RunResult r = RunQuickTool("ovlinfo", "--check " + Q(path));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("colour table entry 0 (offset"));
  EXPECT_THAT(r.output, HasSubstr("progressive image of 60000 x 60000; the readers decode at most 268435456 "
                                  "pixels from a datastream of several scans"));
  EXPECT_THAT(r.output, HasSubstr("colour table entry 1 (offset"));
  EXPECT_THAT(r.output, HasSubstr("257 scans; the readers decode at most 256"));
  EXPECT_THAT(r.output, Not(HasSubstr("colour table entry 2 ")));
  EXPECT_THAT(r.output, Not(HasSubstr("alpha table entry")));

  for (const char* index : {"0", "1"}) {
    SCOPED_TRACE(index);
    r = RunQuickTool("ovlinfo", std::string("--extract colour ") + index + " -o " + Q(dir_ / "out.png") + " " + Q(path));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output, HasSubstr("the decoder cannot read its header"));
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
  }
  r = RunQuickTool("ovlinfo", "--extract colour 2 -o " + Q(dir_ / "out.png") + " " + Q(path));
  EXPECT_EQ(r.status, 0) << r.output;
}

// Scans times pixels beyond what the readers take (each scan is a pass over
// the image) are named from the markers, as the readers refuse them.
TEST(JpegScanTest, PassesOverTheImageBeyondTheReadersLimitAreNamed) {
  const Bytes progressive = ReadBytes(TestJpeg("testprog.jpg"));
  const struct {
    int side;
    bool ovlForm;
  } cases[] = {{2896, true}, {2897, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    const Bytes stream = WithFrameSize(WithEmptyScans(progressive, 256), c.side, c.side);
    ASSERT_FALSE(stream.empty());
    const JpegScan scan = ScanJpegBytes(stream.data(), stream.size());
    ASSERT_TRUE(scan.ok) << scan.error;
    std::string why;
    EXPECT_EQ(IsOvlDatastreamForm(scan, &why), c.ovlForm);
    if (!c.ovlForm) {
      EXPECT_EQ(why, "256 scans of 2897 x 2897; the readers decode at most 2147483648 pixels over all scans");
    }
  }
}

// Bytes this process has read from files so far (the kernel's count, page
// cache included), or -1 where it is not known.
long long BytesReadSoFar() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (!io) return -1;
  long long value = -1;
  char key[64];
  long long number = 0;
  while (std::fscanf(io, "%63s %lld", key, &number) == 2)
    if (std::string(key) == "rchar:") value = number;
  std::fclose(io);
  return value;
}

// Once every table entry's datastream was walked again, even when all entries
// named the same one: 16,384 entries naming one datastream that runs to the
// end of the file without an end marker read the file 16,384 times (seconds
// for a file of a few hundred KiB, minutes for one of a MiB). Each distinct
// datastream is walked once.
TEST_F(ToolsTest, InspectionWalksEachDistinctDatastreamOnce) {
  constexpr int kEntries = 16384;
  OvlContent c = SmallContent();
  c.header.angleCount = kEntries;
  Bytes endless = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  endless.resize(endless.size() + 64 * 1024, 0x5A);  // entropy-coded bytes, no marker follows
  c.images = {endless};
  c.colorTable.assign(kEntries, 0);
  c.alphaTable.assign(kEntries, 0);
  OvlLayout layout;
  const std::string path = WriteFixture(dir_, "endless.ovl", c, &layout);
  const std::uint64_t size = fs::file_size(path);

  const long long before = BytesReadSoFar();
  const OvlInspection in = InspectOvlFile(path, true);
  const long long after = BytesReadSoFar();
  ASSERT_EQ(in.colour.size(), std::size_t{kEntries});
  ASSERT_EQ(in.alpha.size(), std::size_t{kEntries});
  for (const TableEntryInfo* e : {&in.colour.front(), &in.colour.back(), &in.alpha.back()}) {
    EXPECT_EQ(e->offset, layout.imageOffsets[0]);
    EXPECT_FALSE(e->scan.ok);
    EXPECT_THAT(e->scan.error, HasSubstr("ends inside entropy-coded data"));
  }
  EXPECT_THAT(in.problems, testing::Contains(HasSubstr("and " + std::to_string(kEntries - 10) +
                                                       " more bad entries in the alpha table")));
  if (before < 0 || after < 0) GTEST_SKIP() << "the system does not count the bytes read";
  EXPECT_LT(static_cast<std::uint64_t>(after - before), 4 * size)
      << "the inspection read " << (after - before) << " bytes of a file of " << size;
}

TEST_F(ToolsTest, AFifoNamedLikeContentIsRefusedAtOnce) {
  // Opening a FIFO for reading would wait for a writer; the tools take only
  // regular files. `timeout` ends a tool that waits all the same.
  const std::string fifo = dir_ / "pipe.ovl";
  ASSERT_TRUE(ovltest::MakeFifo(fifo));
  for (const std::string& args : {"--check " + Q(fifo), Q(fifo), "--json " + Q(fifo),
                                  "--extract colour 0 -o " + Q(dir_ / "x.png") + " " + Q(fifo)}) {
    SCOPED_TRACE(args);
    const RunResult r = RunQuickTool("ovlinfo", args);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_THAT(r.output, HasSubstr("not a regular file"));
  }
}

TEST_F(ToolsTest, PackTakesJpegAsIsAndEncodesPng) {
  // Colour views: testorig.jpg as it is, and rendered PNGs of its size (all
  // photographs of a subject have one size); masks as PNG.
  const int n = 4, w = 227, ht = 149;
  for (int i = 0; i < n; ++i) {
    Picture colour, mask;
    RenderSampleView(1, ViewDirectionDegrees(i, n + 1), w, ht, &colour, &mask);
    std::string error;
    ASSERT_TRUE(WritePngFile((dir_ / ("colour_" + std::to_string(i) + ".png")).c_str(),
                             colour.pixels.data(), w, ht, 3, &error)) << error;
    Bytes rgb(mask.pixels.size() * 3);
    for (std::size_t p = 0; p < mask.pixels.size(); ++p) rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = mask.pixels[p];
    ASSERT_TRUE(WritePngFile((dir_ / ("alpha_" + std::to_string(i) + ".png")).c_str(), rgb.data(), w, ht, 3,
                             &error)) << error;
  }
  const std::string manifest = dir_ / "manifest.json";
  {
    nlohmann::json m = {{"colour", {"colour_0.png", TestJpeg("testorig.jpg"), "colour_2.png", "colour_3.png"}},
                        {"alpha", {"alpha_0.png", "alpha_1.png", "alpha_2.png", "alpha_3.png"}},
                        {"type", "People"},
                        {"height", 1.8}};
    const std::string text = m.dump();
    WriteBytes(manifest, Bytes(text.begin(), text.end()));
  }
  const std::string out = dir_ / "packed.ovl";
  RunResult r = RunQuickTool("ovlpack", "--name Packed --brightness 40 -o " + Q(out) + " " + Q(manifest));
  ASSERT_EQ(r.status, 0) << r.output;
  r = RunQuickTool("ovlinfo", "--check " + Q(out));
  EXPECT_EQ(r.status, 0) << r.output;

  OvlHeader h;
  OvlTextLines texts;
  ASSERT_TRUE(ReadOvlCatalogEntry(out.c_str(), &h, &texts));
  EXPECT_STREQ(texts.name, "Packed");
  EXPECT_STREQ(texts.objectName, "Packed");
  EXPECT_EQ(h.brightness, 40);
  EXPECT_EQ(h.height, 1.8);
  EXPECT_EQ(h.angleCount, n + 1);  // the ring's last image repeats the first
  EXPECT_DOUBLE_EQ(h.width, 1.8 * w / ht);  // from the front view's aspect

  // The JPEG view is stored byte for byte; extracting it gives the file back.
  r = RunQuickTool("ovlinfo", "--extract colour 1 -o " + Q(dir_ / "view1.jpg") + " " + Q(out));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadBytes(dir_ / "view1.jpg"), ReadBytes(TestJpeg("testorig.jpg")));
  // Decoded to PNG it equals the reference decoding.
  r = RunQuickTool("ovlinfo", "--extract colour 1 -o " + Q(dir_ / "view1.png") + " " + Q(out));
  ASSERT_EQ(r.status, 0) << r.output;
  PngImage png;
  std::string error;
  ASSERT_TRUE(ReadPngFile((dir_ / "view1.png").c_str(), &png, &error)) << error;
  const Bytes ppm = ReadBytes(TestJpeg("testorig.decoded.ppm"));
  ASSERT_EQ(png.width, 227u);
  const std::size_t pixels = std::size_t{png.width} * png.height;
  const std::size_t ppmStart = ppm.size() - pixels * 3;
  for (std::size_t p = 0; p < pixels; ++p)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(png.rgba[p * 4 + c], ppm[ppmStart + p * 3 + c]) << p;
  // The front view's mask is white on the subject, black around it.
  r = RunQuickTool("ovlinfo", "--extract alpha 2 -o " + Q(dir_ / "mask2.png") + " " + Q(out));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(ReadPngFile((dir_ / "mask2.png").c_str(), &png, &error)) << error;
  EXPECT_LT(png.rgba[0], 16);                                // a corner
  EXPECT_GT(png.rgba[(std::size_t(ht / 2) * w + w / 2) * 4], 240);  // the middle of the body

  // Refusals: an existing output, a bad index, a text over its limit.
  r = RunQuickTool("ovlinfo", "--extract colour 1 -o " + Q(dir_ / "view1.jpg") + " " + Q(out));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("already exists"));
  r = RunQuickTool("ovlinfo", "--extract alpha 5000 -o " + Q(dir_ / "x.png") + " " + Q(out));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("alpha 5000"));
  EXPECT_FALSE(fs::exists(dir_ / "x.png"));
  const Bytes before = ReadBytes(out);
  r = RunQuickTool("ovlpack", "--force --name " + std::string(50, 'n') + " -o " + Q(out) + " " + Q(manifest));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("name (line 2) has 50 characters"));
  EXPECT_EQ(ReadBytes(out), before);
  r = RunQuickTool("ovlpack", "-o " + Q(out) + " " + Q(manifest));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, HasSubstr("already exists"));
}

TEST_F(ToolsTest, PackReadsAFolderWithMasksFromPngAlpha) {
  const std::string views = dir_ / "views";
  fs::create_directories(views);
  for (int i = 0; i < 2; ++i) {
    Picture colour, mask;
    RenderSampleView(2, ViewDirectionDegrees(i, 2), 32, 64, &colour, &mask);
    Bytes rgba(mask.pixels.size() * 4);
    for (std::size_t p = 0; p < mask.pixels.size(); ++p) {
      for (int c = 0; c < 3; ++c) rgba[4 * p + c] = colour.pixels[3 * p + c];
      rgba[4 * p + 3] = mask.pixels[p];
    }
    std::string error;
    const std::string png = views + "/colour_00" + std::to_string(i) + ".png";
    ASSERT_TRUE(WritePngFile(png.c_str(), rgba.data(), 32, 64,
                             4, &error)) << error;
  }
  const std::string out = dir_ / "folder.ovl";
  RunResult r = RunQuickTool("ovlpack", "--type Trees --mesh " + Q(dir_ / "none.obj") + " -o " + Q(out) + " " + Q(views));
  EXPECT_EQ(r.status, 2);  // an input file that cannot be read
  EXPECT_THAT(r.output, HasSubstr("none.obj"));
  const std::string obj = dir_ / "icon.obj";
  const std::string objText = "v 0 0 10\nv 1 0 10\nv 1 0 14\nv 0 0 14\nf 1 2 3 4\n";
  WriteBytes(obj, Bytes(objText.begin(), objText.end()));
  r = RunQuickTool("ovlpack", "--type Trees --mesh " + Q(obj) + " -o " + Q(out) + " " + Q(views));
  ASSERT_EQ(r.status, 0) << r.output;
  r = RunQuickTool("ovlinfo", "--check " + Q(out));
  EXPECT_EQ(r.status, 0) << r.output;
  IconMesh mesh;
  ASSERT_TRUE(ReadIconMeshBlock(out.c_str(), &mesh));
  OvlHeader h;
  OvlTextLines texts;
  ASSERT_TRUE(ReadOvlCatalogEntry(out.c_str(), &h, &texts));
  EXPECT_STREQ(texts.contentType, "Trees");
  EXPECT_STREQ(texts.name, "views");  // the folder's name
  // The OBJ quad, moved to stand on z 0 and scaled to one unit high, as two
  // triangles that hide their shared edge.
  ASSERT_EQ(mesh.points.size(), 4u);
  EXPECT_EQ(mesh.scale, 4.0);
  EXPECT_FLOAT_EQ(mesh.points[2].x, 0.25f);
  EXPECT_FLOAT_EQ(mesh.points[2].z, 1.0f);
  EXPECT_FLOAT_EQ(mesh.points[0].z, 0.0f);
  ASSERT_EQ(mesh.faces.size(), 2u);
  EXPECT_THAT(mesh.faces[0].edgeVisible, testing::ElementsAre(true, true, false));
  EXPECT_THAT(mesh.faces[1].edgeVisible, testing::ElementsAre(false, true, true));
}

// What was asked for goes to standard output, every error to standard
// error: a file that cannot be opened (or, outside --check, read as far as
// its header) is named on standard error in every mode, a usage error too.
TEST_F(ToolsTest, ErrorsGoToStandardErrorAndResultsToStandardOutput) {
  const std::string good = CheckFixture(dir_, nullptr);
  const std::string missing = dir_ / "missing.ovl";
  const std::string stub = dir_ / "stub.ovl";
  WriteBytes(stub, Bytes{3, 0, 0});
  struct Case {
    const char* tool;
    std::string args;
    int status;
    const char* out;  // what standard output must hold ("" for nothing)
    const char* err;  // what standard error must hold ("" for nothing)
  };
  const std::vector<Case> cases = {
      {"ovlinfo", Q(good), 0, "angleCount 4", ""},
      {"ovlinfo", Q(missing), 1, "", "missing.ovl: cannot open the file"},
      {"ovlinfo", Q(good) + " " + Q(missing), 1, "angleCount 4", "missing.ovl: cannot open the file"},
      {"ovlinfo", Q(stub), 1, "", "stub.ovl: too short for the header (3 bytes)"},
      {"ovlinfo", "--check " + Q(good), 0, "fixture.ovl: ok", ""},
      {"ovlinfo", "--check " + Q(missing), 1, "", "missing.ovl: cannot open the file"},
      // A file that is there but damaged is a finding of the check.
      {"ovlinfo", "--check " + Q(stub), 1, "stub.ovl: too short for the header", ""},
      {"ovlinfo", "--json " + Q(missing), 1, "\"openError\"", "missing.ovl: cannot open the file"},
      {"ovlinfo", "--bogus", 2, "", "unknown option --bogus"},
      {"ovlinfo", "", 2, "", "no FILE given"},
      {"ovlinfo", "--help", 0, "usage: ovlinfo", ""},
      {"ovlpack", "--bogus", 2, "", "unknown option --bogus"},
      // A source that cannot be read is bad input, as every wrong input file.
      {"ovlpack", "-o " + Q(dir_ / "x.ovl") + " " + Q(dir_ / "none.json"), 2, "", "cannot open"},
      {"ovlpack", "--help", 0, "usage: ovlpack", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args);
    const StreamsResult r = RunToolStreams(dir_, c.tool, c.args);
    EXPECT_EQ(r.status, c.status);
    if (*c.out == '\0') {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_THAT(r.out, HasSubstr(c.out));
    }
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.err));
      EXPECT_THAT(r.out, Not(HasSubstr(c.err)));
    }
  }
}

}  // namespace
