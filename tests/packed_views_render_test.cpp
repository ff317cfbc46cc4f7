// Photographs packed by ovlpack, shown by the figure object as the renderer
// maps view directions to images: a subject of 8 photographs taken at equal
// steps is rendered through minihost from each photograph's own direction
// and from halfway between each pair, and the frame tells which photograph
// the billboard shows.
//
// Once, ovlpack wrote the 8 photographs as 8 images, while the figure object
// spreads a file's images over a full turn with the first and the last at the
// same direction: a camera straight in front showed photograph 3, 45 degrees
// off, instead of 4.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "minihost_test_support.h"
#include "png_codec.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

constexpr int kPhotographs = 8;
constexpr int kWidth = 32, kHeight = 64;

// Photograph i: a subject of hue i * 45 degrees (full saturation) in the
// middle half of the picture, standing on its bottom row; transparent around.
void WritePhotograph(const std::string& path, int i) {
  const double hue = i * 360.0 / kPhotographs;
  auto channel = [&](double offset) {
    const double h = std::fmod(hue + offset, 360.0) / 60.0;
    const double v = h < 1 ? h : h < 3 ? 1 : h < 4 ? 4 - h : 0;
    return static_cast<std::uint8_t>(std::lround(255 * v));
  };
  // Red peaks at hue 0, green at 120, blue at 240.
  const std::uint8_t rgb[3] = {channel(120), channel(0), channel(240)};
  Bytes rgba(std::size_t(kWidth) * kHeight * 4, 0);
  for (int y = kHeight / 8; y < kHeight; ++y)
    for (int x = kWidth / 4; x < kWidth * 3 / 4; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * kWidth + x) * 4];
      p[0] = rgb[0];
      p[1] = rgb[1];
      p[2] = rgb[2];
      p[3] = 255;
    }
  std::string error;
  ASSERT_TRUE(WritePngFile(path.c_str(), rgba.data(), kWidth, kHeight, 4, &error)) << error;
}

// The photograph whose hue is nearest to the pixel's; -1 for a grey pixel
// (the background, or no subject).
int PhotographOfPixel(const std::uint8_t* rgb) {
  const double r = rgb[0], g = rgb[1], b = rgb[2];
  const double high = std::max({r, g, b}), low = std::min({r, g, b});
  if (high - low < 40) return -1;
  const double hue = std::fmod(std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI + 360, 360);
  return static_cast<int>(std::lround(hue / (360.0 / kPhotographs))) % kPhotographs;
}

// The figure object's rounding of its continuous image index: a fraction of
// exactly one half goes down.
int RoundIndex(double x) {
  const int r = static_cast<int>(x);
  return x - r > 0.5 ? r + 1 : r;
}

// How far the index |x| lies from ring position |k|: the ring's last image
// (kPhotographs) is its first again, so a view just short of a full turn
// lies next to position 0.
double RingApart(double x, double k) {
  return std::min(std::fabs(x - k), std::fabs(x - (k + kPhotographs)));
}

TEST(PackedViewsRender, EveryPhotographIsShownFromItsOwnDirectionAndHalfwayByTheRounding) {
  TempDir dir;
  const std::string shoot = dir / "shoot";
  fs::create_directories(shoot);
  for (int i = 0; i < kPhotographs; ++i) WritePhotograph(shoot + "/colour_" + std::to_string(i) + ".png", i);
  fs::create_directories(dir / "maps");
  RunResult r = RunProgram(dir, BinPath("ovlpack"),
                           {"--type", "People", "--name", "Ring", "--height", "1.8", "-o", dir / "maps/ring.ovl", shoot});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // A figure at the origin, unturned (placed towards -Y, so it faces -Y as
  // the photographed subject does), Fix Jitter off; a camera that visits
  // the photographs' directions (even frames) and the halves between (odd
  // frames), level with the figure's middle.
  constexpr int kFrames = 2 * kPhotographs;
  json keys = json::array();
  for (int f = 0; f < kFrames; ++f) {
    const double a = (450.0 - f * 180.0 / kPhotographs) * M_PI / 180.0;
    keys.push_back({{"frame", f}, {"position", {6 * std::cos(a), 6 * std::sin(a), 0.9}}, {"target", {0, 0, 0.9}}});
  }
  const json script = {
      {"mapPaths", {"maps"}},
      {"actions",
       {{{"create", "ambrel"}},
        {{"choose", {{"category", "People"}, {"entry", "Ring"}}}},
        {{"set", {{"rollup", "Parameters"}, {"control", "Jitter"}, {"value", false}}}},
        {{"place", {{"press", {0, 0, 0}}, {"release", {0, -1, 0}}}}},
        {{"endCreate", true}}}},
      {"cameras", {{{"name", "Cam"}, {"position", keys[0]["position"]}, {"target", {0, 0, 0.9}}, {"keys", keys}}}},
      {"render",
       {{"camera", "Cam"}, {"size", {48, 64}}, {"frames", {0, kFrames - 1}}, {"output", "frames/f.png"},
        {"background", {0.5, 0.5, 0.5}}}}};
  WriteText(dir / "scene.json", script.dump());
  fs::create_directories(dir / "frames");
  r = RunProgram(dir, BinPath("minihost"), {"--home", dir / "home", "-v", "run", dir / "scene.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The image index the figure computed for each frame, from its diagnostics.
  std::vector<double> index(kFrames, -1);
  // The number behind the last |key| of an "Updating... " line.
  auto numberAfter = [](const std::string& line, const std::string& key, double* value) {
    const std::size_t updating = line.find("Updating... ");
    const std::size_t at = line.rfind(key);
    if (updating == std::string::npos || at == std::string::npos || at < updating) return false;
    const char* start = line.c_str() + at + key.size();
    char* end = nullptr;
    *value = std::strtod(start, &end);
    return end != start;
  };
  std::istringstream lines(r.err);
  int frame = -1;
  for (std::string line; std::getline(lines, line);) {
    double value = 0;
    if (numberAfter(line, " Frame ", &value)) {
      frame = static_cast<int>(value);
    } else if (numberAfter(line, " Angle ", &value) && frame >= 0 && frame < kFrames) {
      index[std::size_t(frame)] = value;
    }
  }

  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    char name[32];
    std::snprintf(name, sizeof name, "frames/f%04d.png", f);
    PngImage frameImage;
    std::string error;
    ASSERT_TRUE(ReadPngFile((dir / name).c_str(), &frameImage, &error)) << error;
    const std::uint8_t* middle = &frameImage.rgba[(std::size_t(frameImage.height / 2) * frameImage.width + frameImage.width / 2) * 4];
    const int shown = PhotographOfPixel(middle);
    ASSERT_GE(index[std::size_t(f)], 0) << "no index printed for the frame";
    if (f % 2 == 0) {
      EXPECT_EQ(shown, f / 2) << "seen from photograph " << f / 2 << "'s own direction";
      EXPECT_LT(RingApart(index[std::size_t(f)], f / 2), 1e-3) << index[std::size_t(f)];
    } else {
      // Halfway: the index lies between the two photographs, and the one
      // shown is the one the rounding of that index gives.
      EXPECT_LT(RingApart(index[std::size_t(f)], f / 2 + 0.5), 1e-3) << index[std::size_t(f)];
      EXPECT_EQ(shown, RoundIndex(index[std::size_t(f)]) % kPhotographs);
      EXPECT_TRUE(shown == f / 2 || shown == (f / 2 + 1) % kPhotographs) << shown;
    }
  }
}

}  // namespace
