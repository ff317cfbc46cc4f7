// A model baked by ovlpack, shown by the figure object as the renderer maps
// view directions to images: a box with a differently coloured face per
// side (written by the test as a glTF model with a texture) is baked into a
// ring of 36 views and rendered through minihost from its front, back, left
// and right; each frame shows the face the camera looks at.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "minihost_test_support.h"
#include "ovltest/gltf_models.h"
#include "png_codec.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

constexpr int kViews = 36;

// The index the figure printed for each frame ("Updating... <node>   ...
// Frame <f>" then "...  Angle <index>").
std::vector<double> PrintedIndexes(const std::string& log, int frames) {
  std::vector<double> index(std::size_t(frames), -1);
  std::istringstream lines(log);
  int frame = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Updating... ", 0) != 0) continue;
    const std::size_t f = line.find("Frame "), a = line.find("Angle ");
    if (f != std::string::npos) frame = std::stoi(line.substr(f + 6));
    else if (a != std::string::npos && frame >= 0 && frame < frames) index[std::size_t(frame)] = std::stod(line.substr(a + 6));
  }
  return index;
}

TEST(BakedViewsRender, EachCameraSeesTheFaceOfTheModelItLooksAt) {
  TempDir dir;
  const std::string model = dir / "box.gltf";
  ASSERT_TRUE(ovltest::WriteGltf(model, ovltest::MarkedBox(), false));
  fs::create_directories(dir / "maps");
  RunResult r = RunProgram(dir, BinPath("ovlpack"),
                           {"bake", model, "-o", dir / "maps/box.ovl", "--views", std::to_string(kViews), "--size",
                            "32x64", "--type", "Things", "--name", "Box"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // A figure at the origin facing -Y, as the model's front does in the
  // baked views; the camera goes round it, level with its middle. The
  // ring index of each direction: image i is seen from 450 - i * 10 degrees.
  const struct {
    const char* face;
    double degrees;  // where the camera stands, from +X counter-clockwise
    double index;
  } shots[] = {{"front", 270, 18}, {"back", 90, 0}, {"left", 0, 9}, {"right", 180, 27}};
  const int frames = static_cast<int>(std::size(shots));
  json keys = json::array();
  for (int f = 0; f < frames; ++f) {
    const double a = shots[f].degrees * M_PI / 180.0;
    keys.push_back({{"frame", f}, {"position", {6 * std::cos(a), 6 * std::sin(a), 0.9}}, {"target", {0, 0, 0.9}}});
  }
  const json script = {
      {"mapPaths", {"maps"}},
      {"actions",
       {{{"create", "ambrel"}},
        {{"choose", {{"category", "Things"}, {"entry", "Box"}}}},
        {{"set", {{"rollup", "Parameters"}, {"control", "Jitter"}, {"value", false}}}},
        {{"place", {{"press", {0, 0, 0}}, {"release", {0, -1, 0}}}}},
        {{"endCreate", true}}}},
      {"cameras", {{{"name", "Cam"}, {"position", keys[0]["position"]}, {"target", {0, 0, 0.9}}, {"keys", keys}}}},
      {"render",
       {{"camera", "Cam"}, {"size", {48, 64}}, {"frames", {0, frames - 1}}, {"output", "frames/f.png"},
        {"background", {0.5, 0.5, 0.5}}}}};
  WriteText(dir / "scene.json", script.dump());
  fs::create_directories(dir / "frames");
  r = RunProgram(dir, BinPath("minihost"), {"--home", dir / "home", "-v", "run", dir / "scene.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const std::vector<double> index = PrintedIndexes(r.err, frames);
  for (int f = 0; f < frames; ++f) {
    SCOPED_TRACE(std::string("camera on the ") + shots[f].face + " side");
    char name[32];
    std::snprintf(name, sizeof name, "frames/f%04d.png", f);
    PngImage frame;
    std::string error;
    ASSERT_TRUE(ReadPngFile((dir / name).c_str(), &frame, &error)) << error;
    const std::uint8_t* middle = &frame.rgba[(std::size_t(frame.height / 2) * frame.width + frame.width / 2) * 4];
    EXPECT_EQ(ovltest::MarkedBoxFaceOf(middle), shots[f].face)
        << "pixel " << int(middle[0]) << " " << int(middle[1]) << " " << int(middle[2]);
    // The back is both ends of the ring.
    const double apart = std::min(std::fabs(index[std::size_t(f)] - shots[f].index),
                                  std::fabs(index[std::size_t(f)] - shots[f].index - kViews));
    EXPECT_LT(apart, 1e-3) << "index " << index[std::size_t(f)];
  }
}

}  // namespace
