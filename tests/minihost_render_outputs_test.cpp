// What a render writes, by the output's extension: PNG frames, JPEG frames
// through ovl.bmi's writer (.jpg, .jpeg and .ovl, one datastream, with the
// user's quality and smoothing), videos (.mp4, .webm) read back with
// FFmpeg's libraries, frames joined into a video; names no writer takes
// refused before anything renders; a video that cannot be written leaves
// nothing under its name; an .ovl frame told for what it is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "minihost_test_support.h"
#include "png_codec.h"
#include "video_readback.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

// PNG pixels as RGB.
std::vector<std::uint8_t> PngRgb(const std::string& path, int* width = nullptr, int* height = nullptr) {
  // A failed read is recorded as a test failure but does not end the function; the caller goes on
  // with whatever pixels there are.
  PngImage png;
  std::string error;
  EXPECT_TRUE(ReadPngFile(path.c_str(), &png, &error)) << error;
  std::vector<std::uint8_t> rgb;
  // Four bytes a pixel are read and the first three kept: the second pixel starts at byte 4 and
  // gives bytes 4, 5 and 6, while byte 7, its alpha, is dropped.
  for (std::size_t i = 0; i < png.rgba.size(); i += 4) rgb.insert(rgb.end(), &png.rgba[i], &png.rgba[i] + 3);
  if (width != nullptr) *width = static_cast<int>(png.width);
  if (height != nullptr) *height = static_cast<int>(png.height);
  return rgb;
}

// Gives the mean absolute difference of two pictures per channel value, from 0 to 255: {10, 20}
// against {13, 19} gives (3 + 1) / 2 = 2.
double MeanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // Pictures of different sizes, or empty ones after a failed read, count as the greatest
  // difference possible, so they cannot pass a check for being close.
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - b[i]);
  return sum / static_cast<double>(a.size());
}

// Two figures of the sample subjects on a ground under a sun, a camera that
// moves over frames 0 to 5.
json FigureScene(int width, int height) {
  // The JSON library makes an object of a list whose elements are all pairs that start with a
  // string, and an array of other lists. The extra braces around the single plane, camera and
  // light are what make them arrays of one object. The scene is returned by value, so a test may
  // erase or replace parts of its own copy.
  return {{"mapPaths", {"maps"}},
          {"objects", {{{"type", "plane"}, {"name", "Ground"}, {"size", {20, 20}}, {"color", {0.5, 0.55, 0.45}}}}},
          {"figures",
           {{{"content", {{"category", "People"}, {"entry", "Anna"}}}, {"at", {-0.8, 0, 0}}, {"towards", {-0.8, -1, 0}}},
            {{"content", {{"category", "Trees"}, {"entry", "Oak"}}}, {"at", {0.8, 0.5, 0}}, {"towards", {2, 0, 0}}}}},
          {"cameras",
           {{{"name", "Cam"},
             {"position", {0, -7, 1.6}},
             {"target", {0, 0, 0.9}},
             {"keys",
              {{{"frame", 0}, {"position", {0, -7, 1.6}}, {"target", {0, 0, 0.9}}},
               {{"frame", 5}, {"position", {5, -5, 1.6}}, {"target", {0, 0, 0.9}}}}}}}},
          {"lights", {{{"name", "Sun"}, {"type", "directional"}, {"direction", {0.6, 0.4, -0.7}}, {"shadows", true}}}},
          {"render",
           {{"camera", "Cam"}, {"size", {width, height}}, {"frames", {0, 5}}, {"output", "first/f.png"}, {"background", {0.6, 0.7, 0.9}}}}};
}

// Each test starts from its own folder with sample maps, a saved scene of 96 x 72 pixels and an
// empty settings folder name of its own. Settings changed in one test through home_ therefore do
// not reach another, though they do last across the renders within a test.
class MinihostRenderOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult r = RunProgram(dir_, BinPath("ovlpack"), {"sample", "-o", dir_ / "maps", "--angles", "36", "--size", "32x64"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The scene's output is first/f.png, so its folder is made before the script runs.
    fs::create_directories(dir_ / "first");
    WriteText(dir_ / "scene.json", FigureScene(96, 72).dump());
    r = RunProgram(dir_, kMinihost, {"--home", home_, "run", dir_ / "scene.json", "--save", saved_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // Unlike Out, this makes no folder; the refusal tests rely on that and pass plain paths that
  // must stay unused.
  RunResult Render(const std::vector<std::string>& more) {
    std::vector<std::string> args = {"--home", home_, "render", saved_};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(dir_, kMinihost, args);
  }

  // Makes the parent folder and returns the full path, so it can stand directly in an argument
  // list. It does not create the file itself.
  std::string Out(const std::string& name) {
    fs::create_directories(fs::path(dir_ / name).parent_path());
    return dir_ / name;
  }

  // Declared first because the paths below are built from it, and members are initialised in the
  // order of their declaration.
  TempDir dir_;
  const std::string home_ = dir_ / "home";
  const std::string saved_ = dir_ / "saved.json";
};

TEST_F(MinihostRenderOutputs, FramesAreWrittenByTheWriterTheirExtensionChooses) {
  for (const char* ext : {".png", ".jpg", ".JPEG", ".ovl"}) {
    SCOPED_TRACE(ext);
    // For ".png" the output is by.png/f.png. The upper-case .JPEG shows that the writer is chosen
    // without regard to case, while the listing below expects the name to keep the case it was
    // given.
    const RunResult r = Render({"--frames", "0-2", "--jobs", "2", "-o", Out(std::string("by") + ext + "/f" + ext)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(dir_ / (std::string("by") + ext)),
              (std::vector<std::string>{std::string("f0000") + ext, std::string("f0001") + ext, std::string("f0002") + ext}));
  }
  // The first and the last of the three frames stand for the range.
  for (const char* frame : {"f0000", "f0002"}) {
    SCOPED_TRACE(frame);
    // One datastream, whatever the name: .jpg, .jpeg and .ovl frames come
    // from the same writer with the same settings.
    const std::string jpg = dir_ / (std::string("by.jpg/") + frame + ".jpg");
    EXPECT_EQ(ReadText(jpg), ReadText(dir_ / (std::string("by.ovl/") + frame + ".ovl")));
    EXPECT_EQ(ReadText(jpg), ReadText(dir_ / (std::string("by.JPEG/") + frame + ".JPEG")));
    // The platform's decoder reads it, close to the PNG frame.
    const std::string ppm = dir_ / "frame.ppm";
    const RunResult d = RunProgram(dir_, "/usr/bin/djpeg", {"-ppm", "-outfile", ppm, jpg});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    Image decoded;
    ASSERT_TRUE(ReadPpm(ppm, &decoded));
    int w = 0, h = 0;
    const std::vector<std::uint8_t> png = PngRgb(dir_ / (std::string("by.png/") + frame + ".png"), &w, &h);
    EXPECT_EQ(decoded.width, w);
    EXPECT_EQ(decoded.height, h);
    // JPEG loses detail, so the frames cannot be equal; a mean of less than 6 of 255 levels is
    // accepted. If the sizes differ, MeanDifference returns 255 and this fails too.
    EXPECT_LT(MeanDifference(decoded.pixels, png), 6.0);
  }
}

// PNG frames are written on a thread of their own while the next is drawn:
// a frame that cannot be put in place (its name is a folder) still ends the
// render there, with the one line and the exit status of any write error,
// the frames before it kept and nothing under its name or beside them.
TEST_F(MinihostRenderOutputs, APngFrameThatCannotBeWrittenEndsTheRenderThere) {
  // The failure is met once in the render's own process and once in a worker, and has to read the
  // same to the user.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const std::string folder = std::string("taken") + jobs;
    // A file cannot be renamed over a folder, so frame 3 can be drawn and encoded but not put in
    // place.
    fs::create_directories(dir_ / (folder + "/f0003.png"));
    const RunResult r = Render({"--frames", "0-5", "--jobs", jobs, "-o", Out(folder + "/f.png")});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> errors;
    for (const std::string& line : Lines(r.err)) {
      // Progress and summary lines share the error output; the prefix picks out the error lines,
      // of which there must be exactly one.
      if (line.rfind("minihost:", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u) << r.err;
    EXPECT_EQ(errors[0], "minihost: render: frame 3: " + (dir_ / (folder + "/f0003.png")) +
                             ": cannot replace the file: Is a directory (code 1)");
    const std::vector<std::string> listing = Listing(dir_ / folder);
    if (std::string(jobs) == "1") {
      EXPECT_NE(r.err.find("rendered 3 frames"), std::string::npos) << r.err;
      // The f0003.png in this list is the folder made above, not a frame. Frames 0 to 2 are the
      // three that the summary counts.
      EXPECT_EQ(listing, (std::vector<std::string>{"f0000.png", "f0001.png", "f0002.png", "f0003.png"}));
    } else {
      // The other worker may finish the frame it draws before it stops.
      for (const std::string& name : listing) {
        // f0005.png is not accepted: it would show that a worker had gone on past the failure. A
        // leftover temporary name fails here too.
        EXPECT_TRUE(name == "f0000.png" || name == "f0001.png" || name == "f0002.png" || name == "f0003.png" ||
                    name == "f0004.png")
            << name;
      }
    }
    EXPECT_TRUE(fs::is_directory(dir_ / (folder + "/f0003.png")));
  }
}

TEST_F(MinihostRenderOutputs, JpegFramesTakeTheUsersQualityAndSmoothing) {
  // Rendered before the settings are changed. The settings are kept under home_, which the later
  // renders share, so this order is what gives a file with the settings still untouched.
  RunResult r = Render({"--frames", "1", "-o", Out("q75/f.jpg")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The user's settings of ovl.bmi, kept in its settings file.
  r = RunProgram(dir_, kMinihost, {"--home", home_, "image", "config", "ovl", "--quality", "20", "--smoothing", "40"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Render({"--frames", "1", "-o", Out("q20/f.jpg")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The same frame as PNG keeps the exact pixels, and serves below as the input for writing a
  // single image.
  r = Render({"--frames", "1", "-o", Out("q20/f.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A part of the scene's range keeps the whole range's numbered names.
  const std::string q75 = ReadText(dir_ / "q75/f0001.jpg"), q20 = ReadText(dir_ / "q20/f0001.jpg");
  // A lower quality with more smoothing has to give a smaller file, which shows that the stored
  // settings reached the frame writer.
  EXPECT_LT(q20.size(), q75.size());
  // What the writer makes of the same picture as a single .ovl image.
  r = RunProgram(dir_, kMinihost, {"--home", home_, "image", "write", dir_ / "q20/f0001.png", dir_ / "q20/same.ovl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Equal bytes mean that a rendered frame and a single written image go through the same writer
  // with the same settings.
  EXPECT_EQ(q20, ReadText(dir_ / "q20/same.ovl"));
}

TEST_F(MinihostRenderOutputs, AnOvlFrameIsToldAsAJpegDatastream) {
  // The .ovl extension chooses the JPEG writer, so the file's name and its content disagree; both
  // tools have to say so.
  RunResult r = Render({"--frames", "0", "-o", Out("o/f.ovl")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string frame = dir_ / "o/f0000.ovl";
  r = RunProgram(dir_, kMinihost, {"--home", home_, "image", "info", frame});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("bad file header"), std::string::npos) << "the plug-in's own message stays: " << r.err;
  EXPECT_NE(r.err.find(frame + " is a JPEG datastream of 96 x 72 pixels, 3 components, not an OVL container"),
            std::string::npos)
      << r.err;
  // The plain, checking and JSON modes must all give the same answer. It is looked for on the
  // standard output here, while minihost above gives it on the error output.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{frame}, {"--check", frame}, {"--json", frame}}) {
    r = RunProgram(dir_, BinPath("ovlinfo"), args);
    EXPECT_EQ(r.exitCode, 1) << "not content";
    EXPECT_NE(r.out.find("a JPEG datastream of 96 x 72 pixels, 3 components, not an OVL container"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("version"), std::string::npos) << "no header is made up of its bytes: " << r.out;
  }
}

TEST_F(MinihostRenderOutputs, OutputsNoWriterTakesAreRefusedBeforeAnythingRenders) {
  struct Case {
    std::vector<std::string> args;  // after "render SAVED" (or the whole line)
    std::string mentions;
  };
  // A file of the user's in the target folder serves as a witness: at the end it must be unchanged
  // and the folder's sole entry.
  const std::string out = Out("refused/keep.txt");
  WriteText(out, "the user's");
  // The cases cover output names, an odd video size, videos split into shards, malformed worker
  // arguments, numbers out of range and transparency in formats without alpha. 97x72 is refused
  // for its width alone, and 9 samples is one more than the most allowed.
  const std::vector<Case> cases = {
      {{"-o", dir_ / "refused/f.tif"}, "-o '" + (dir_ / "refused/f.tif") + "': expected a name ending in .png, .jpg"},
      {{"-o", dir_ / "refused/frames"}, "not one without an extension"},
      {{"-o", dir_ / "refused/f.png.gif"}, "not '.gif'"},
      {{"-o", dir_ / "refused/v.mp4", "--size", "97x72"}, "H.264 video in yuv420p needs an even width and height, not 97x72"},
      {{"-o", dir_ / "refused/v.mp4", "--shard", "1/2"}, "--shard: the output"},
      {{"-o", dir_ / "refused/v.webm", "--shard", "2/2", "--jobs", "2"}, "which shards cannot share"},
      {{"--jobs", "0", "-o", dir_ / "refused/f.png"}, "'--jobs'"},
      {{"--jobs", "two", "-o", dir_ / "refused/f.png"}, "'--jobs'"},
      {{"--jobs", "1025", "-o", dir_ / "refused/f.png"}, "'--jobs'"},
      {{"--worker", "3:1/2", "-o", dir_ / "refused/f.png"}, "--worker takes FD:K/N:FLAGS"},
      {{"--worker", "3:3/2:s", "-o", dir_ / "refused/f.png"}, "'--worker'"},
      {{"--samples", "0", "-o", dir_ / "refused/f.png"}, "'--samples'"},
      {{"--samples", "9", "-o", dir_ / "refused/f.png"}, "'--samples'"},
      {{"--samples", "2x2", "-o", dir_ / "refused/f.png"}, "'--samples'"},
      {{"--transparent", "-o", dir_ / "refused/f.jpg"}, "--transparent: the output"},
      {{"--transparent", "-o", dir_ / "refused/v.mp4"}, "the video has no alpha channel"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = Render(c.args);
    // Exit code 2 marks a line that was refused, as against 1 for a render that started and
    // failed. One line of output means there was no progress report either.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
  // A scene that keeps such an output, and a script that names one.
  json scene = json::parse(ReadText(saved_));
  // Here the saved scene's own size is overridden by one that is odd in both directions.
  RunResult r = Render({"--size", "95x71", "-o", dir_ / "refused/v.mp4"});
  EXPECT_EQ(r.exitCode, 2);
  // From here on the fault lies in the script and not on the command line, so the message has to
  // name the file and the key.
  json script = FigureScene(96, 72);
  script["render"]["output"] = "refused/f.bmp";
  WriteText(dir_ / "bad.json", script.dump());
  r = RunProgram(dir_, kMinihost, {"--home", home_, "run", dir_ / "bad.json"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("bad.json: render.output: expected a name ending in .png"), std::string::npos) << r.err;
  script["render"]["output"] = "refused/v.mp4";
  // The width is even this time, so the odd height alone has to be enough for the refusal.
  script["render"]["size"] = {96, 71};
  WriteText(dir_ / "bad.json", script.dump());
  r = RunProgram(dir_, kMinihost, {"--home", home_, "run", dir_ / "bad.json"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("render.output: H.264 video in yuv420p needs an even width and height"), std::string::npos) << r.err;
  // The size is made valid again, so that each script below has one fault and its message cannot
  // come from the size. The output is still an .mp4, which is why a null background is refused.
  script["render"]["size"] = {96, 72};
  for (const auto& [key, value, mentions] :
       {std::tuple{"samples", json(0), "render.samples: expected a whole number from 1 to 8"},
        std::tuple{"samples", json(1.5), "render.samples: expected a whole number"},
        std::tuple{"background", json(nullptr), "render.background: a transparent background needs PNG frames"}}) {
    SCOPED_TRACE(key);
    // A fresh copy for each value keeps the faults from adding up.
    json bad = script;
    bad["render"][key] = value;
    WriteText(dir_ / "bad.json", bad.dump());
    r = RunProgram(dir_, kMinihost, {"--home", home_, "run", dir_ / "bad.json"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
  }
  // Holds for the whole test: neither the refused command lines nor the refused scripts may have
  // left a file here.
  EXPECT_EQ(Listing(dir_ / "refused"), (std::vector<std::string>{"keep.txt"})) << "nothing rendered";
  EXPECT_EQ(ReadText(out), "the user's");
}

// The alpha values of a PNG frame.
std::vector<std::uint8_t> PngAlpha(const std::string& path) {
  PngImage png;
  std::string error;
  EXPECT_TRUE(ReadPngFile(path.c_str(), &png, &error)) << error;
  std::vector<std::uint8_t> alpha;
  // Alpha is the fourth byte of a pixel, so the values are at 3, 7, 11 and so on; there is one for
  // each pixel.
  for (std::size_t i = 3; i < png.rgba.size(); i += 4) alpha.push_back(png.rgba[i]);
  return alpha;
}

TEST_F(MinihostRenderOutputs, FramesAreAntiAliasedAndShardsAgreeAtEverySampleCount) {
  for (const char* samples : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string(samples) + " samples");
    // With 2 samples the whole render goes to aa2 and the shards to aa2s, so no run overwrites
    // what it is compared with.
    const std::string whole = std::string("aa") + samples + "/f.png", parts = std::string("aa") + samples + "s/f.png";
    RunResult r = Render({"--frames", "0-3", "--samples", samples, "--jobs", "1", "-o", Out(whole)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* shard : {"1/2", "2/2"}) {
      // Both shards write into one folder, which then has to hold the four frames. Each shard is
      // split again by its two jobs, so the anti-aliasing must not depend on which process draws a
      // frame or on what it drew before.
      r = Render({"--frames", "0-3", "--samples", samples, "--shard", shard, "--jobs", "2", "-o", Out(parts)});
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    for (const char* frame : {"f0000.png", "f0001.png", "f0002.png", "f0003.png"}) {
      EXPECT_EQ(ReadText(fs::path(dir_ / whole).parent_path() / frame), ReadText(fs::path(dir_ / parts).parent_path() / frame))
          << frame;
    }
  }
  // The scene's own setting (2, as a script leaves it unsaid) is the default.
  ASSERT_EQ(Render({"--frames", "0", "-o", Out("aa/f.png")}).exitCode, 0);
  // No --samples was given, and the result has to be the one of 2 samples, byte for byte.
  EXPECT_EQ(ReadText(dir_ / "aa/f0000.png"), ReadText(dir_ / "aa2/f0000.png"));
  // More samples move edge pixels, not the picture.
  const std::vector<std::uint8_t> one = PngRgb(dir_ / "aa1/f0000.png"), two = PngRgb(dir_ / "aa2/f0000.png");
  // The first check shows that the sample count has an effect at all, the second that the effect
  // stays small: under 3 levels of 255 on average.
  EXPECT_NE(one, two);
  EXPECT_LT(MeanDifference(one, two), 3.0);
}

TEST_F(MinihostRenderOutputs, ATransparentBackgroundLeavesStraightAlphaWhereNothingIsDrawn) {
  // The figures alone, over nothing: a script that says so, saved and
  // rendered again.
  json script = FigureScene(96, 72);
  // The ground plane has to go, as it would fill the background with solid pixels and leave few
  // clear ones to test.
  script.erase("objects");
  script["render"]["background"] = nullptr;
  // A range of a single frame, whose file is then expected as run.png, without a frame number.
  script["render"]["frames"] = {0, 0};
  script["render"]["output"] = "clear/run.png";
  fs::create_directories(dir_ / "clear");
  WriteText(dir_ / "clear.json", script.dump());
  RunResult r = RunProgram(dir_, kMinihost, {"--home", home_, "run", dir_ / "clear.json", "--save", dir_ / "clear-saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The output is renamed but the background is not mentioned, so the transparency has to come
  // from the saved scene.
  r = RunProgram(dir_, kMinihost, {"--home", home_, "render", dir_ / "clear-saved.json", "-o", dir_ / "clear/again.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadText(dir_ / "clear/run.png"), ReadText(dir_ / "clear/again.png")) << "the saved scene keeps it";
  const std::vector<std::uint8_t> alpha = PngAlpha(dir_ / "clear/run.png");
  const std::vector<std::uint8_t> rgb = PngRgb(dir_ / "clear/run.png");
  // One alpha value a pixel: 96 * 72 = 6912. The loop below relies on this size to index both
  // alpha and colours.
  ASSERT_EQ(alpha.size(), 96u * 72u);
  std::size_t clear = 0, solid = 0, soft = 0;
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    // Each comparison adds 0 or 1, so the three counters together come to the number of pixels.
    clear += alpha[i] == 0;
    solid += alpha[i] == 255;
    soft += alpha[i] > 0 && alpha[i] < 255;
    if (alpha[i] == 0) {
      // Pixel i has its colours at 3 * i to 3 * i + 2. As the values are not negative, a sum of 0
      // means that all three are 0.
      EXPECT_EQ(rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2], 0) << "no colour where nothing is";
    }
  }
  // More than 3456 of the 6912 pixels have to be clear. The limits for solid and soft pixels are
  // low on purpose: they show that both kinds exist, not how many there should be.
  EXPECT_GT(clear, alpha.size() / 2) << "the background";
  EXPECT_GT(solid, 30u) << "the figures' insides";
  EXPECT_GT(soft, 10u) << "their edges";

  // The same frame over a background: where the transparent frame is fully
  // covered the colours agree, and it keeps no alpha of its own.
  script["render"]["background"] = {0.6, 0.7, 0.9};
  script["render"]["output"] = "clear/opaque.png";
  WriteText(dir_ / "opaque.json", script.dump());
  r = RunProgram(dir_, kMinihost, {"--home", home_, "run", dir_ / "opaque.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // An opaque render must have alpha 255 in every pixel, edges included.
  EXPECT_EQ(PngAlpha(dir_ / "clear/opaque.png"), std::vector<std::uint8_t>(alpha.size(), 255));
  const std::vector<std::uint8_t> opaque = PngRgb(dir_ / "clear/opaque.png");
  int differ = 0;
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    // Pixels that are not fully covered are skipped, because over a background they hold a mixture
    // with its colour. A difference of one level is allowed for rounding: 120 against 121 adds
    // nothing, 120 against 122 adds 1.
    for (std::size_t k = 0; k < 3 && alpha[i] == 255; ++k) differ += std::abs(rgb[3 * i + k] - opaque[3 * i + k]) > 1;
  }
  EXPECT_EQ(differ, 0);
}

// Frame 3 of the video against the PNG render of frame 3.
void ExpectVideoOfTheFrames(const std::string& video, const std::string& codec, AVRational rate, int frames,
                            const std::vector<std::uint8_t>& frame3, double minPsnr) {
  // The checks for size are fixed to the 96 x 72 of the fixture's scene, so this serves videos of
  // that size alone. The ASSERT below returns from this helper but does not stop the calling test.
  videotest::VideoFacts facts;
  std::string error;
  ASSERT_TRUE(videotest::ReadVideo(video, 3, &facts, &error)) << error;
  EXPECT_EQ(facts.codec, codec);
  EXPECT_EQ(facts.pixelFormat, "yuv420p");
  EXPECT_EQ(facts.width, 96);
  EXPECT_EQ(facts.height, 72);
  // Compares the fractions by value, so 60/2 would pass for 30/1.
  EXPECT_EQ(av_cmp_q(facts.rate, rate), 0) << facts.rate.num << "/" << facts.rate.den;
  // This is the number of frames that came out of the decoder, as against the number that the file
  // states, checked next.
  EXPECT_EQ(facts.decodedFrames, frames);
  // A count of 0 is taken as none stated, and then the decoded frames alone decide.
  if (facts.streamFrames != 0) {
    EXPECT_EQ(facts.streamFrames, frames);
  }
  const double psnr = videotest::Psnr(facts.rgb, frame3);
  std::printf("%s: frame 3 against the PNG frame: PSNR %.1f dB\n", fs::path(video).filename().c_str(), psnr);
  ::testing::Test::RecordProperty(codec + "_psnr_db", std::to_string(psnr));
  // A higher PSNR means a closer picture. For 8-bit values 30 dB is a root mean square error of
  // about 8 levels.
  EXPECT_GE(psnr, minPsnr);
}

TEST_F(MinihostRenderOutputs, AVideoHoldsEveryFrameAtTheScenesRateAndLooksLikeTheFrames) {
  // The whole range is rendered as PNG in one process, and frame 3 of it is the picture that all
  // four videos are measured against.
  RunResult r = Render({"--jobs", "1", "-o", Out("png/f.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::uint8_t> frame3 = PngRgb(dir_ / "png/f0003.png");
  struct Case {
    const char* name;
    const char* codec;
    const char* jobs;
    double minPsnr;
  };
  // At this small size the chroma of yuv420p alone (two by two pixels
  // share it) keeps the frames below 35 dB: a lossless encoding of the same
  // frame measures 34.9 dB.
  for (const Case& c : {Case{"v/one.mp4", "h264", "1", 30}, Case{"v/three.mp4", "h264", "3", 30},
                        Case{"v/one.webm", "vp9", "1", 30}, Case{"v/two.webm", "vp9", "2", 30}}) {
    SCOPED_TRACE(c.name);
    // Each container is written once by one process and once with workers, with the same
    // expectations. The sheet has the same name every time and is overwritten, so the listing
    // below holds it once.
    r = Render({"--jobs", c.jobs, "-o", Out(c.name), "--sheet", dir_ / "v/sheet.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("rendered 6 frames"), std::string::npos) << r.err;
    ExpectVideoOfTheFrames(dir_ / c.name, c.codec, AVRational{30, 1}, 6, frame3, c.minPsnr);
  }
  EXPECT_EQ(Listing(dir_ / "v"), (std::vector<std::string>{"one.mp4", "one.webm", "sheet.png", "three.mp4", "two.webm"}))
      << "no frame files and no temporary files beside the videos";

  // A scene of 24 frames a second (200 ticks a frame) gives a video of 24.
  json scene = json::parse(ReadText(saved_));
  // 200 ticks at 24 frames make 4800 ticks a second; the 30 frames a second of the scene above are
  // then 160 ticks. The rate is changed in the saved scene itself, so the video must take it from
  // there.
  scene["ticksPerFrame"] = 200;
  WriteText(dir_ / "rate24.json", scene.dump());
  r = RunProgram(dir_, kMinihost, {"--home", home_, "render", dir_ / "rate24.json", "-o", Out("v24/v.mp4")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  videotest::VideoFacts facts;
  std::string error;
  ASSERT_TRUE(videotest::ReadVideo(dir_ / "v24/v.mp4", 0, &facts, &error)) << error;
  EXPECT_EQ(av_cmp_q(facts.rate, AVRational{24, 1}), 0) << facts.rate.num << "/" << facts.rate.den;
}

TEST_F(MinihostRenderOutputs, AVideoThatCannotBeWrittenLeavesNothingUnderItsName) {
  const std::string video = Out("full/v.mp4");
  // An earlier file under the output's name makes it visible if the render touches that name
  // before the new video is complete.
  WriteText(video, "the user's earlier video");
  // Both passes use the same file, so the second one also relies on the first having left it as it
  // was.
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    // Files of more than 16 KiB cannot be written, as on a full disk: the
    // video's temporary file reaches that, the host's own small files not.
    std::string command = "trap '' XFSZ; ulimit -f 16; exec " + ShellQuote(kMinihost);
    for (const std::string& a : {std::string("--home"), home_, std::string("render"), saved_, std::string("--size"),
                                 std::string("320x240"), std::string("--jobs"), std::string(jobs), std::string("-o"), video})
      command += " " + ShellQuote(a);
    const RunResult r = RunProgram(dir_, "/bin/sh", {"-c", command});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> errors;
    for (const std::string& line : Lines(r.err)) {
      if (line.rfind("minihost:", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u) << r.err;
    // "File too large" is the system's text for a write over the size limit, so the real cause has
    // to reach the message along with the video's name.
    EXPECT_NE(errors[0].find("the video '" + video + "': cannot write: File too large"), std::string::npos) << r.err;
    // The old content proves that the new video did not get its name before it was whole.
    EXPECT_EQ(ReadText(video), "the user's earlier video");
    EXPECT_EQ(Listing(dir_ / "full"), (std::vector<std::string>{"v.mp4"})) << "no temporary file is left";
  }
}

TEST_F(MinihostRenderOutputs, JoinMakesOneVideoOfFramesInTheOrderGiven) {
  // The scene's full range is rendered twice, once without loss as PNG and once through the JPEG
  // writer, to give join both kinds of input.
  RunResult r = Render({"-o", Out("j/f.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = Render({"-o", Out("jo/f.ovl")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> pngs, ovls;
  // One digit is enough for frames 0 to 5. The loop also sets the order of the frames in the
  // joined video.
  for (int f = 0; f <= 5; ++f) {
    pngs.push_back(dir_ / ("j/f000" + std::to_string(f) + ".png"));
    ovls.push_back(dir_ / ("jo/f000" + std::to_string(f) + ".ovl"));
  }
  const std::vector<std::uint8_t> frame3 = PngRgb(pngs[3]);
  std::vector<std::string> args = {"join", "--fps", "24"};
  args.insert(args.end(), pngs.begin(), pngs.end());
  // Here the output follows the frames, in the second join it stands before them: both orders have
  // to be accepted.
  args.insert(args.end(), {"-o", Out("joined/a.mp4")});
  r = RunProgram(dir_, kMinihost, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The rate is the one given to join, not the 30 of the scene the frames were rendered from.
  // Frame 3 matching also shows that the frames were taken in the order given.
  ExpectVideoOfTheFrames(dir_ / "joined/a.mp4", "h264", AVRational{24, 1}, 6, frame3, 30);
  // The JPEG frames of an .ovl render, at 30000/1001 frames a second.
  args = {"join", "--fps", "30000/1001", "-o", Out("joined/b.webm")};
  args.insert(args.end(), ovls.begin(), ovls.end());
  r = RunProgram(dir_, kMinihost, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The fraction is kept exactly, not rounded to 29.97. The limit is 28 instead of 30 because
  // these frames lost detail as JPEG before the video encoder saw them.
  ExpectVideoOfTheFrames(dir_ / "joined/b.webm", "vp9", AVRational{30000, 1001}, 6, frame3, 28);

  // Bad lines make nothing.
  WriteText(dir_ / "j/small.png", "");
  {
    // Four pixels by two with three channels: 4 * 2 * 3 = 24 bytes, all zero. The picture is
    // valid, so it can be refused for its size alone.
    const std::uint8_t px[3 * 4 * 2] = {};
    std::string error;
    ASSERT_TRUE(WritePngFile((dir_ / "j/small.png").c_str(), px, 4, 2, 3, &error)) << error;
  }
  // The file exists, so the refusal has to come from its extension and not from a missing file.
  WriteText(dir_ / "j/f.tga", "x");
  // Shared by the cases that give a proper video name; the final listing shows that it was never
  // created.
  const std::string none = dir_ / "joined/none.mp4";
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  // Each line has one fault, and the frame pngs[0] is a good one, so the message has to be about
  // the other argument. The path under "nowhere" is not made with Out, because its folder has to
  // be missing.
  const std::vector<Case> cases = {
      {{"join", pngs[0]}, "needs -o VIDEO"},
      {{"join", "-o", none}, "'join' needs FRAMES..."},
      {{"join", pngs[0], "-o", dir_ / "joined/x.png"}, "expected a video name ending in .mp4 or .webm"},
      {{"join", pngs[0], dir_ / "j/missing.png", "-o", none}, "missing.png' does not exist"},
      {{"join", pngs[0], dir_ / "j/small.png", "-o", none}, "small.png' is 4x2, the first is 96x72"},
      {{"join", pngs[0], dir_ / "j/f.tga", "-o", none}, "f.tga': expected a .png, .jpg, .jpeg or .ovl frame"},
      {{"join", pngs[0], "-o", none, "--fps", "0"}, "'--fps'"},
      {{"join", pngs[0], "-o", none, "--fps", "25/0"}, "'--fps'"},
      {{"join", pngs[0], "-o", none, "--fps", "fast"}, "'--fps'"},
      {{"join", pngs[0], "-o", none, "--fps", "5000"}, "at most 1000 frames a second"},
      {{"join", pngs[0], "-o", dir_ / "nowhere/v.mp4"}, "the folder cannot be written"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    r = RunProgram(dir_, kMinihost, c.args);
    // As with render, 2 stands for a line that was refused, and a single line says why.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
  // The two videos joined above are the only files left: the refused lines made neither a video
  // nor a temporary file.
  EXPECT_EQ(Listing(dir_ / "joined"), (std::vector<std::string>{"a.mp4", "b.webm"}));
}

}  // namespace
