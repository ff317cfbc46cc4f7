// The image commands of minihost, end to end: the built minihost loads the
// reader plug-in from the build's module folder and answers requests on OVL
// files packed here with ovlpack.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "minihost_test_support.h"
#include "ovl_writer.h"
#include "ovltest/ovl_builder.h"
#include "png_codec.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

struct Rgb {
  int r, g, b;
};

// Solid colours that tell the images of the marked content apart.
constexpr Rgb kFiller = {128, 128, 128};
constexpr Rgb kColour180 = {200, 40, 40};
constexpr Rgb kColour45 = {40, 200, 40};
constexpr Rgb kAlpha45 = {40, 40, 200};
constexpr int kAngles = 360;
constexpr int kMarkedWidth = 24;
constexpr int kMarkedHeight = 10;

// Packs an OVL file with ovlpack from a manifest: |images| are the distinct
// datastreams, stored as they are; view i of each set is the image numbered
// by entry i of |colourViews| and |alphaViews|.
std::string Pack(const TempDir& dir, const std::string& name, const std::vector<Bytes>& images,
                 const std::vector<int>& colourViews, const std::vector<int>& alphaViews) {
  const std::string folder = dir / (name + ".views");
  fs::create_directories(folder);
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::ofstream(folder + "/" + std::to_string(i) + ".jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(images[i].data()), static_cast<std::streamsize>(images[i].size()));
  }
  json manifest = {{"type", "People"}, {"name", name}, {"colour", json::array()}, {"alpha", json::array()}};
  for (int v : colourViews) manifest["colour"].push_back(std::to_string(v) + ".jpg");
  for (int v : alphaViews) manifest["alpha"].push_back(std::to_string(v) + ".jpg");
  WriteText(folder + "/manifest.json", manifest.dump());
  const std::string out = dir / (name + ".ovl");
  const RunResult r = RunProgram(dir, BinPath("ovlpack"), {"-o", out, folder + "/manifest.json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return out;
}

// 360 views; every image of both sets is the filler, except colour 180,
// colour 45 and alpha 45, each of its own colour.
std::string PackMarked(const TempDir& dir) {
  auto jpeg = [](Rgb v) { return EncodeSolidJpeg(kMarkedWidth, kMarkedHeight, 3, {v.r, v.g, v.b}); };
  std::vector<int> colour(kAngles, 0), alpha(kAngles, 0);
  colour[180] = 1;
  colour[45] = 2;
  alpha[45] = 3;
  return Pack(dir, "marked", {jpeg(kFiller), jpeg(kColour180), jpeg(kColour45), jpeg(kAlpha45)}, colour, alpha);
}

// One view whose image is |datastream| in both sets (ovlpack names the front
// view in every further entry up to 180).
std::string PackSingle(const TempDir& dir, const std::string& name, const Bytes& datastream) {
  return Pack(dir, name, {datastream}, {0}, {0});
}

// An OVL file of one view whose image is |datastream|, laid out with the OVL
// writer library itself: ovlpack refuses datastreams it cannot decode.
std::string WriteRawOvl(const TempDir& dir, const std::string& name, const Bytes& datastream) {
  OvlContent c = ovltest::ImageContent({datastream}, 1, 181, name);
  c.header.height = 1.75;
  c.header.randomHeightMax = 1.8;
  c.meshPoints = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  c.meshFaces = {{0, 1, 2, {true, true, true}}};
  c.alphaTable.assign(1, 0);
  const std::string path = dir / (name + ".ovl");
  std::string error;
  EXPECT_TRUE(WriteOvlFile(path.c_str(), c, true, nullptr, &error)) << error;
  return path;
}

// |jpeg| with a second scan in front of its end marker, which a datastream
// of one sequential scan cannot have: the header and the rows read, and the
// decoder stops with a fatal error at the end.
Bytes WithStraySecondScan(const Bytes& jpeg) {
  Bytes out(jpeg.begin(), jpeg.end() - 2);  // up to the end-of-image marker
  const Bytes scan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
  out.insert(out.end(), scan.begin(), scan.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

class MinihostImage : public ::testing::Test {
 protected:
  RunResult Minihost(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home_});
    return RunProgram(dir_, kMinihost, args);
  }

  // Loads |name| through minihost into a PNG and reads it back.
  PngImage Load(const std::string& name, bool opaque = false) {
    const std::string png = dir_ / "loaded.png";
    fs::remove(png);
    std::vector<std::string> args = {"image", "load", name, "-o", png};
    if (opaque) args.push_back("--opaque");
    const RunResult r = Minihost(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    PngImage image;
    std::string error;
    EXPECT_TRUE(ReadPngFile(png.c_str(), &image, &error)) << error;
    return image;
  }

  TempDir dir_;
  const std::string home_ = dir_ / "home";
};

// Every pixel of |image| is within |tolerance| of |rgba|.
void ExpectSolid(const PngImage& image, const std::vector<int>& rgba, int tolerance, const std::string& what) {
  ASSERT_FALSE(image.rgba.empty()) << what;
  int worst = 0;
  for (std::size_t i = 0; i < image.rgba.size(); ++i) {
    worst = std::max(worst, std::abs(image.rgba[i] - rgba[i % 4]));
  }
  EXPECT_LE(worst, tolerance) << what << ": first pixel " << int(image.rgba[0]) << ","
                              << int(image.rgba[1]) << "," << int(image.rgba[2]) << ","
                              << int(image.rgba[3]);
}

TEST_F(MinihostImage, NamesSelectTheImage) {
  const std::string ovl = PackMarked(dir_);
  // Proxy files as the figure object writes them: the OVL path, no line end.
  struct Case {
    std::string name;  // "" for the OVL file itself
    Rgb expected;
  };
  const std::vector<Case> cases = {
      {"", kColour180},
      {"proxya045.ovl", kAlpha45},
      {"proxy0045.ovl", kColour45},
      {"proxyA045.ovl", kColour45},  // only a lower-case "a" selects the alpha set
  };
  for (const Case& c : cases) {
    std::string name = ovl;
    if (!c.name.empty()) {
      name = dir_ / c.name;
      WriteText(name, ovl);
    }
    const PngImage image = Load(name);
    EXPECT_EQ(image.width, static_cast<std::uint32_t>(kMarkedWidth)) << name;
    EXPECT_EQ(image.height, static_cast<std::uint32_t>(kMarkedHeight)) << name;
    // The loader stores colour without alpha: alpha stays 0.
    ExpectSolid(image, {c.expected.r, c.expected.g, c.expected.b, 0}, 3, name);
  }
  // --opaque makes the picture viewable: the same colours at full alpha.
  ExpectSolid(Load(ovl, true), {kColour180.r, kColour180.g, kColour180.b, 255}, 3, "--opaque");
}

TEST_F(MinihostImage, VerboseEchoesTheHostLog) {
  const std::string ovl = PackMarked(dir_);
  const std::string png = dir_ / "out.png";
  RunResult r = Minihost({"image", "load", ovl, "-o", png});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  r = Minihost({"-v", "image", "load", ovl, "-o", png});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Loading... " + ovl + "   ...  Frame 180\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Loaded... " + ovl + "   ...  Frame 180\n"), std::string::npos) << r.err;
}

TEST_F(MinihostImage, FailedRequestsReportTheRecordedError) {
  const std::string ovl = PackMarked(dir_);
  // A line feed after the path is part of the path: the proxy itself is then
  // read as an OVL file and its datastream header cannot be read.
  const std::string lineFeedProxy = dir_ / "lfa045.ovl";
  WriteText(lineFeedProxy, ovl + "\n");
  const std::string missing = dir_ / "missing0045.ovl";
  const std::string undecodable = WriteRawOvl(dir_, "strayscan", WithStraySecondScan(EncodeSolidJpeg(8, 8, 3, {1, 2, 3})));
  struct Case {
    std::vector<std::string> command;
    std::string file;
    std::string report;
  };
  const std::vector<Case> cases = {
      {{"image", "info", lineFeedProxy}, lineFeedProxy, "(code 13)"},
      {{"image", "load", lineFeedProxy, "-o", dir_ / "x.png"}, lineFeedProxy, "(code 13)"},
      // A null text is reported as "cannot open file".
      {{"image", "info", missing}, missing, "cannot open file (code 2)"},
      {{"image", "load", missing, "-o", dir_ / "x.png"}, missing, "cannot open file (code 2)"},
      // A text the plug-in reports is shown as it stands.
      {{"image", "load", undecodable, "-o", dir_ / "x.png"}, undecodable, "Error Reading OVL File"},
  };
  for (const Case& c : cases) {
    const RunResult r = Minihost(c.command);
    EXPECT_EQ(r.exitCode, 1) << c.command[1] << " " << c.file;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "x.png"));
  }
}

TEST_F(MinihostImage, InfoReportsTheDescription) {
  const std::string ovl = PackSingle(dir_, "vga", EncodeSolidJpeg(640, 480, 3, {10, 20, 30}));
  const RunResult r = Minihost({"image", "info", ovl});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json info = json::parse(r.out);
  EXPECT_EQ(info, json::parse(R"({"width":640,"height":480,"type":8,"aspect":1.0,
                                  "firstFrame":0,"lastFrame":0})"))
      << r.out;
}

TEST_F(MinihostImage, ComponentCountsGiveTypeAndStorage) {
  struct Case {
    const char* name;
    int components;
    std::vector<int> sample;
    int type;
    std::vector<int> stored;  // the PNG's RGBA: the storage's high bytes
  };
  const std::vector<Case> cases = {
      // Grey: red = green = blue = the sample, alpha never written.
      {"grey", 1, {90}, 3, {90, 90, 90, 0}},
      // Four components: the fourth is alpha.
      {"four", 4, {30, 60, 90, 210}, 6, {30, 60, 90, 210}},
      {"colour", 3, {30, 60, 90}, 8, {30, 60, 90, 0}},
  };
  for (const Case& c : cases) {
    const std::string ovl = PackSingle(dir_, c.name, EncodeSolidJpeg(9, 7, c.components, c.sample));
    const RunResult r = Minihost({"image", "info", ovl});
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    EXPECT_EQ(json::parse(r.out).at("type"), c.type) << c.name;
    const PngImage image = Load(ovl);
    EXPECT_EQ(image.width, 9u);
    EXPECT_EQ(image.height, 7u);
    ExpectSolid(image, c.stored, 2, c.name);
  }
}

TEST_F(MinihostImage, TwoComponentsPassInfoAndFailLoad) {
  const std::string ovl = WriteRawOvl(dir_, "two", EncodeSolidJpeg(8, 8, 2, {50, 150}));
  RunResult r = Minihost({"image", "info", ovl});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::parse(r.out).at("type"), 0);
  r = Minihost({"image", "load", ovl, "-o", dir_ / "two.png"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("(code 13)"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "two.png"));
}

// A smooth picture of an awkward size, so that the comparison measures the
// codec rather than the edges of blocks.
Bytes SourcePicture(int width, int height) {
  Bytes rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgba.push_back(static_cast<std::uint8_t>(40 + 160 * x / width));
      rgba.push_back(static_cast<std::uint8_t>(30 + 180 * y / height));
      rgba.push_back(static_cast<std::uint8_t>(120 + 60 * std::sin(0.2 * (x + y))));
      rgba.push_back(static_cast<std::uint8_t>(x * 7));  // never written by the writer
    }
  }
  return rgba;
}

TEST_F(MinihostImage, WrittenFrameIsAJfifFileAnotherDecoderReads) {
  constexpr int kWidth = 35, kHeight = 39;
  const Bytes source = SourcePicture(kWidth, kHeight);
  const std::string png = dir_ / "frame.png";
  std::string error;
  ASSERT_TRUE(WritePngFile(png.c_str(), source.data(), kWidth, kHeight, 4, &error)) << error;

  const std::string out = dir_ / "x.ovl";
  RunResult r = Minihost({"image", "write", png, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Bytes written = ReadBytes(out);
  ASSERT_GT(written.size(), 20u);
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xD8);
  EXPECT_EQ(std::string(written.begin() + 6, written.begin() + 11), std::string("JFIF\0", 5));

  const std::string ppm = dir_ / "x.ppm";
  r = RunProgram(dir_, "/usr/bin/djpeg", {"-pnm", "-outfile", ppm, out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Image decoded;
  ASSERT_TRUE(ReadPpm(ppm, &decoded));
  ASSERT_EQ(decoded.width, kWidth);
  ASSERT_EQ(decoded.height, kHeight);
  double squared = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = double(decoded.At(x, y)[c]) - source[(std::size_t(y) * kWidth + x) * 4 + c];
        squared += d * d;
      }
    }
  }
  const double mse = squared / (kWidth * kHeight * 3);
  const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
  RecordProperty("psnr_db", std::to_string(psnr));
  std::printf("written at quality 75: PSNR %.2f dB\n", psnr);
  EXPECT_GT(psnr, 32.0);
}

TEST_F(MinihostImage, NumberedFrameGoesToTheNumberedName) {
  const Bytes source = SourcePicture(16, 16);
  const std::string png = dir_ / "frame.png";
  std::string error;
  ASSERT_TRUE(WritePngFile(png.c_str(), source.data(), 16, 16, 4, &error)) << error;
  const RunResult r = Minihost({"image", "write", png, dir_ / "seq.ovl", "--frame", "7"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "seq.ovl"));
  const Bytes written = ReadBytes(dir_ / "seq0007.ovl");
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xD8);
}

TEST_F(MinihostImage, WriteWithoutAWriterFails) {
  const Bytes source = SourcePicture(4, 4);
  const std::string png = dir_ / "frame.png";
  std::string error;
  ASSERT_TRUE(WritePngFile(png.c_str(), source.data(), 4, 4, 4, &error)) << error;
  const RunResult r = Minihost({"image", "write", png, dir_ / "x.nosuchformat"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("x.nosuchformat"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.nosuchformat"));
}

}  // namespace
