// minihost run and render, end to end on scenes of plain objects: bad
// scripts refused whole before anything renders, frames under numbered
// names, what the camera sees, a saved scene rendered again to the same
// pixels, part of the range under the whole render's names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "minihost_test_support.h"
#include "png_codec.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

// A red box on a green plane, seen by a camera that turns around it over
// frames 0 to 3; a blue background.
json BoxScene(const std::string& output) {
  // Several tests edit this scene by position or by text, so its shape is fixed: objects[0] is the
  // ground, objects[1] the box, the camera is named "Cam", and the ground's size is the one value
  // that dumps as [400,400]. The camera and its target share the height 10, so the view is level
  // in frame 0 and the horizon falls near the middle row.
  return {{"objects",
           {{{"type", "plane"}, {"name", "Ground"}, {"size", {400, 400}}, {"color", {0, 1, 0}}},
            {{"type", "box"}, {"name", "Crate"}, {"size", {20, 20, 20}}, {"color", {1, 0, 0}}}}},
          {"cameras",
           {{{"name", "Cam"},
             {"position", {0, -100, 10}},
             {"target", {0, 0, 10}},
             {"fov", 40},
             {"keys",
              {{{"frame", 0}, {"position", {0, -100, 10}}, {"target", {0, 0, 10}}},
               {{"frame", 3}, {"position", {100, 0, 10}}, {"target", {0, 0, 10}}}}}}}},
          {"render", {{"camera", "Cam"}, {"size", {64, 48}}, {"frames", {0, 3}}, {"output", output}, {"background", {0, 0, 1}}}}};
}

// A helper that returns a value cannot use the ASSERT macros, which return from a void function,
// so a failed read is only recorded and the image comes back as it is. A caller that goes on to
// index pixels must assert the width and height first.
PngImage ReadPng(const std::string& path) {
  PngImage image;
  std::string error;
  EXPECT_TRUE(ReadPngFile(path.c_str(), &image, &error)) << error;
  return image;
}

// Pixels are four bytes each, stored row by row from the top: in a 64 wide picture (32, 24) starts
// at byte (24 * 64 + 32) * 4 = 6272. There is no bounds check, and the pointer reaches into |img|,
// so the image has to outlive it.
const std::uint8_t* Px(const PngImage& img, int x, int y) { return &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4]; }

TEST(MinihostRun, AScriptRendersItsFramesUnderNumberedNames) {
  TempDir dir;
  WriteText(dir / "scene.json", BoxScene("frames/f.png").dump());
  // The output folder has to exist before the run; a missing one is refused with status 2, as the
  // tests further down check.
  fs::create_directories(dir / "frames");
  const RunResult r = RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "scene.json", "--sheet", dir / "sheet.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The range includes both ends, so frames 0 to 3 count as four.
  EXPECT_NE(r.err.find("rendered 4 frames"), std::string::npos) << r.err;
  // Numbers are padded to four digits. The literal "000" covers three of them, which holds only
  // while |f| has a single digit.
  for (int f = 0; f <= 3; ++f) EXPECT_TRUE(fs::exists(dir / ("frames/f000" + std::to_string(f) + ".png"))) << f;
  EXPECT_TRUE(fs::exists(dir / "sheet.png"));

  const PngImage first = ReadPng(dir / "frames/f0000.png");
  // Stops the test before Px could read past the buffer of a picture that failed to load or has
  // another size.
  ASSERT_EQ(first.width, 64u);
  ASSERT_EQ(first.height, 48u);
  // The box in the middle, lit red; the sky above the horizon; the ground below.
  const std::uint8_t* centre = Px(first, 32, 24);
  // The box and the ground are shaded by light, so their channels are only held to loose bounds;
  // the background is not, so the sky below is compared exactly.
  EXPECT_GT(centre[0], 100);
  EXPECT_LT(centre[1], 60);
  const std::uint8_t* sky = Px(first, 2, 2);
  EXPECT_EQ(sky[0], 0);
  EXPECT_EQ(sky[2], 255);
  // Row 46 of 48 is close to the lower edge, well under the horizon.
  const std::uint8_t* ground = Px(first, 2, 46);
  EXPECT_GT(ground[1], 60);
  EXPECT_LT(ground[2], 30);
}

// Once, a ground of 1e6 (inside the sizes a script allows) was not drawn at
// all, while 1e3 to 1e5 were.
TEST(MinihostRun, AGroundOfAnySizeTheScriptAllowsIsDrawn) {
  TempDir dir;
  fs::create_directories(dir / "frames");
  for (double size : {1e3, 1e5, 1e6, 1e7}) {
    SCOPED_TRACE("a ground of " + std::to_string(size));
    // Each size starts from a fresh scene, and each pass writes over the same frames/f.png.
    json scene = BoxScene("frames/f.png");
    scene["objects"][0]["size"] = {size, size};
    scene["render"]["frames"] = {0, 0};
    WriteText(dir / "scene.json", scene.dump());
    const RunResult r = RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "scene.json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const PngImage frame = ReadPng(dir / "frames/f.png");  // one frame: the name as given
    ASSERT_EQ(frame.width, 64u);
    ASSERT_EQ(frame.height, 48u);
    // The ground across the bottom rows, the sky across the top ones, the box
    // in the middle.
    int ground = 0, sky = 0;
    // Each comparison adds 0 or 1, so a sum of 64 * 8 = 512 means that every pixel of the eight
    // rows matched; a single hole in the ground fails the test. The middle rows are left out
    // because the horizon and the box lie there.
    for (int x = 0; x < 64; ++x) {
      for (int y = 40; y < 48; ++y) ground += Px(frame, x, y)[1] > 60 && Px(frame, x, y)[2] < 30;
      for (int y = 0; y < 8; ++y) sky += Px(frame, x, y)[0] == 0 && Px(frame, x, y)[2] == 255;
    }
    EXPECT_EQ(ground, 64 * 8);
    EXPECT_EQ(sky, 64 * 8);
    EXPECT_GT(Px(frame, 32, 24)[0], 100);
  }
}

TEST(MinihostRun, ASavedSceneRendersTheSameFramesAndPartsOfItsRange) {
  TempDir dir;
  WriteText(dir / "scene.json", BoxScene("a/f.png").dump());
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  // One run gives both sides of the comparison: it renders the script into a/ and saves the scene
  // that the later renders start from.
  RunResult r = RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "scene.json", "--save", dir / "saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Only the output name is given here; the camera, size, frame range and background have to come
  // from the settings stored in the saved scene.
  r = RunProgram(dir, kMinihost, {"--home", dir / "home", "render", dir / "saved.json", "-o", dir / "b/f.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (int f = 0; f <= 3; ++f) {
    const std::string name = "f000" + std::to_string(f) + ".png";
    // Compares decoded pixels, not the bytes of the files.
    EXPECT_EQ(ReadPng(dir / ("a/" + name)).rgba, ReadPng(dir / ("b/" + name)).rgba) << name;
  }
  // Frames 2 to 3 alone, under the names the whole render gives them.
  fs::create_directories(dir / "c");
  r = RunProgram(dir, kMinihost, {"--home", dir / "home", "render", dir / "saved.json", "--frames", "2-3", "-o", dir / "c/f.png"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "c")) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared with
  // a fixed list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f0002.png", "f0003.png"}));
  // The camera moves between frames, so equal pixels show that the second frame of the part is the
  // scene's frame 3 and not a range counted again from 0.
  EXPECT_EQ(ReadPng(dir / "c/f0003.png").rgba, ReadPng(dir / "a/f0003.png").rgba);
}

TEST(MinihostRun, ShardsTogetherWriteWhatOneProcessWrites) {
  TempDir dir;
  json scene = BoxScene("whole/f.png");
  // Seven frames do not divide evenly by three, so the shards get unequal parts and a rounding
  // slip at a boundary would lose a frame.
  scene["render"]["frames"] = {0, 6};
  WriteText(dir / "scene.json", scene.dump());
  fs::create_directories(dir / "whole");
  fs::create_directories(dir / "shards");
  RunResult r = RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "scene.json", "--save", dir / "saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The shards run one after the other into the same folder with the same -o, so their frames must
  // carry the numbers of the whole range to end up side by side.
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    r = RunProgram(dir, kMinihost, {"--home", dir / "home", "render", dir / "saved.json", "--shard", shard, "-o", dir / "shards/f.png"});
    ASSERT_EQ(r.exitCode, 0) << shard << ": " << r.err;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "shards")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 7u);
  // Stricter than the pixel comparison above: the files themselves must be equal byte for byte.
  for (const std::string& n : names) EXPECT_EQ(ReadText(dir / ("shards/" + n)), ReadText(dir / ("whole/" + n))) << n;
  // More shards than frames: the parts without a frame write nothing.
  r = RunProgram(dir, kMinihost, {"--home", dir / "home", "render", dir / "saved.json", "--shard", "9/9", "-o", dir / "none/f.png"});
  // With seven frames, shard 9 of 9 has nothing to do, yet the output folder is still checked
  // first.
  EXPECT_EQ(r.exitCode, 2) << "the output folder does not exist: " << r.err;
  fs::create_directories(dir / "none");
  r = RunProgram(dir, kMinihost, {"--home", dir / "home", "render", dir / "saved.json", "--shard", "9/9", "-o", dir / "none/f.png"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "none"));
  // A shard number above the shard count is refused like any other bad option.
  EXPECT_EQ(RunProgram(dir, kMinihost, {"--home", dir / "home", "render", dir / "saved.json", "--shard", "4/3"}).exitCode, 2);
}

// The position of a character is its 6-bit value. Unbase64 searches this array with strchr, so it
// has to stay a zero-terminated string.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four characters, with '=' for the places a
// short last group cannot fill. "Hi" gives 0x486900, which splits into 18, 6, 36 and a missing
// byte: "SGk=". The casts to unsigned char matter: a negative char would be sign-extended and
// overwrite the bits of the bytes before it.
std::string Base64(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
  }
  return out;
}

// Collects six bits per character and emits a byte whenever eight are ready. For "SGk=", 18 and 6
// make 12 bits, giving 0x48 with 4 left over; 36 makes 10, giving 0x69 with 2 left over, which are
// padding and are dropped. Old bits stay in |v| above the current ones and are masked off by 0xFF.
std::string Unbase64(const std::string& text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::strchr(kBase64, c);
    // Decoding ends at the first character outside the alphabet. The zero character needs its own
    // test because strchr finds the terminator for it, which would otherwise count as the value
    // 64.
    if (c == '=' || c == '\0' || at == nullptr) break;
    v = (v << 6) | static_cast<unsigned>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

// The render settings a saved scene keeps on its root node, as JSON text.
json& SettingsChunk(json& scene) {
  // The root is stored as an index into the records. The result is a reference into |scene|, so
  // callers can replace the chunk's data in place; it also means they need a scene that is not
  // const.
  for (json& chunk : scene["records"][scene["root"].get<std::size_t>()]["appData"]) {
    // Both halves of the class id must match for a chunk to be taken as the settings.
    if (chunk["classId"] == json({0x7A1E0100, 0x0B0E0100})) return chunk;
  }
  ADD_FAILURE() << "no render settings";
  // ADD_FAILURE does not leave the function, so something has to be returned; a static gives the
  // reference an object that outlives the call.
  static json none;
  return none;
}

TEST(MinihostRun, StoredRenderSettingsAreHeldToTheLimitsAndMessagesOfTheOptions) {
  // Once a crash with --sheet and an endless render without (frames up to
  // 2147483647 overflowed the frame count), a 1 x 2 picture for a width of
  // 65537 (cut to 16 bits) and "std::bad_alloc" for 100000 x 100000.
  TempDir dir;
  WriteText(dir / "scene.json", BoxScene("a/f.png").dump());
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "out");
  RunResult r = RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "scene.json", "--save", dir / "saved.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json saved = json::parse(ReadText(dir / "saved.json"));
  // The saved scene stays const as the clean starting point for each case; SettingsChunk needs one
  // it may change.
  json copy = saved;
  const json settings = json::parse(Unbase64(SettingsChunk(copy)["data"].get<std::string>()));
  // Makes sure the decoded text really is this scene's settings before the cases start to edit it.
  ASSERT_EQ(settings["frames"], json({0, 3}));
  struct Case {
    const char* name;
    std::function<void(json&)> edit;  // of the settings
    std::string expect;               // after the file's name
    // Empty where the case has no option to compare with.
    std::vector<std::string> option;  // an option with the same value, refused in the same words
    std::string words;
  } cases[] = {
      {"frames to the largest int", [](json& s) { s["frames"] = {0, 2147483647}; },
       "stored render setting 'frames' needs a whole number (0 to 100000), not '2147483647'", {"--frames", "0-2147483647"},
       " needs a whole number (0 to 100000), not '2147483647'"},
      {"a width beyond 16 bits", [](json& s) { s["size"] = {65537, 2}; },
       "stored render setting 'size' needs a whole number (1 to 8192), not '65537'", {"--size", "65537x2"},
       " needs a whole number (1 to 8192), not '65537'"},
      {"a picture no memory holds", [](json& s) { s["size"] = {100000, 100000}; },
       "stored render setting 'size' needs a whole number (1 to 8192), not '100000'", {"--size", "100000x100000"},
       " needs a whole number (1 to 8192), not '100000'"},
      {"frames backwards", [](json& s) { s["frames"] = {5, 4}; },
       "stored render setting 'frames': the last frame comes before the first", {"--frames", "5-4"},
       ": the last frame comes before the first"},
      {"a frame that is no whole number", [](json& s) { s["frames"] = {0, 2.5}; },
       "stored render setting 'frames' needs a whole number (0 to 100000), not '2.5'", {}, ""},
      {"a camera that is no text", [](json& s) { s["camera"] = 5; }, "stored render setting 'camera' needs a text", {}, ""},
      {"a camera that is a plane", [](json& s) { s["camera"] = "Ground"; },
       "the node \"Ground\" of the stored render settings is no camera", {}, ""},
      {"a background beyond 1", [](json& s) { s["background"] = {2, 0, 0}; },
       "stored render setting 'background' needs three numbers from 0 to 1", {}, ""},
      {"settings that are no JSON object", [](json& s) { s = json::array(); }, "the stored render settings cannot be read",
       {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json broken = saved;
    json edited = settings;
    c.edit(edited);
    // Only the settings are encoded again; the rest of the scene stays valid, so a refusal can
    // only be about the edited value.
    SettingsChunk(broken)["data"] = Base64(edited.dump());
    WriteText(dir / "broken.json", broken.dump());
    for (const char* sheet : {"", "--sheet"}) {
      std::vector<std::string> args = {"--home", dir / "home", "render", dir / "broken.json", "-o", dir / "out/f.png"};
      if (*sheet != '\0') args.insert(args.end(), {sheet, dir / "sheet.png"});
      r = RunProgram(dir, kMinihost, args);
      EXPECT_EQ(r.exitCode, 2) << r.err;
      // One newline in all means the message is a single line.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_NE(r.err.find(dir / "broken.json" + ": " + c.expect), std::string::npos) << r.err;
      // All cases share this folder, so a frame written by an earlier one, or by an option check
      // below, would show up here too.
      EXPECT_TRUE(fs::is_empty(dir / "out")) << "no frame is rendered";
      EXPECT_FALSE(fs::exists(dir / "sheet.png"));
    }
    if (c.option.empty()) continue;
    // This time the scene is the intact one, so the refusal has to come from the option. |words|
    // starts after the name of the setting or option, which is the part where the two messages
    // differ.
    std::vector<std::string> args = {"--home", dir / "home", "render", dir / "saved.json", "-o", dir / "out/f.png"};
    args.insert(args.end(), c.option.begin(), c.option.end());
    r = RunProgram(dir, kMinihost, args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
  }
}

TEST(MinihostRun, BadScriptsAreRefusedWholeWithOneLineNamingThePlace) {
  TempDir dir;
  fs::create_directories(dir / "out");
  // Sits under the name the first frame would get, so a run that rendered anything before refusing
  // the script would replace it.
  WriteText(dir / "out/f0000.png", "a file of the user's");
  const json good = BoxScene("out/f.png");
  struct Case {
    const char* label;
    std::string script;
    std::string place;  // what the message must name
  };
  std::vector<Case> cases;
  // Applies one change to a copy of the good scene and keeps the result as text, so that the list
  // can also hold scripts that a json value could not represent.
  auto with = [&](const char* label, auto change, std::string place) {
    json s = good;
    change(s);
    cases.push_back({label, s.dump(), place});
  };
  with("unknown key", [](json& s) { s["rendr"] = 1; }, "rendr: unknown key");
  with("wrong type", [](json& s) { s["objects"][0]["size"] = "big"; }, "objects[0].size: expected 2 numbers");
  with("camera that does not exist", [](json& s) { s["render"]["camera"] = "Nobody"; }, "render.camera");
  with("frames backwards", [](json& s) { s["render"]["frames"] = {5, 4}; }, "render.frames");
  with("output folder that cannot be written", [](json& s) { s["render"]["output"] = "missing/f.png"; }, "render.output");
  with("unknown action", [](json& s) { s["actions"] = {{{"jump", 1}}}; }, "actions[0].jump");
  with("colour out of range", [](json& s) { s["objects"][1]["color"] = {2, 0, 0}; }, "objects[1].color[0]");
  with("class that does not exist", [](json& s) { s["actions"] = {{{"create", "Teapot"}}}; }, "actions[0].create");
  with("node that does not exist", [](json& s) { s["actions"] = {{{"select", "Nobody"}}}; }, "actions[0].select");
  // "Cam" is the camera's name: objects and cameras share one set of names.
  with("a name used twice", [](json& s) { s["objects"][1]["name"] = "Cam"; }, "objects[1]: the name \"Cam\" is used twice");
  // Once the JSON library's own text, with status 1.
  std::string beyond = good.dump();
  // The edit is made in the text because 1e400 is beyond a double, whose largest value is about
  // 1.8e308. dump() writes no spaces, so the ground's size is exactly the nine characters of
  // [400,400].
  beyond.replace(beyond.find("[400,400]"), 9, "[400,1e400]");
  cases.push_back(
      {"a number beyond a double", beyond, "bad.json: objects[0].size[1]: the number 1e400 is beyond the range of a number"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteText(dir / "bad.json", c.script);
    const RunResult r = RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "bad.json"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.place), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadText(dir / "out/f0000.png"), "a file of the user's") << "nothing rendered";
  }
  WriteText(dir / "bad.json", "{ not json");
  EXPECT_EQ(RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "bad.json"}).exitCode, 2);
}

TEST(MinihostRun, AValueOfAnyLengthIsQuotedOnceAndShort) {
  // Once echoed whole: a 50 MB output path gave a 157 MB error line (the
  // path three times), a long name or key a line as long as itself.
  TempDir dir;
  fs::create_directories(dir / "out");
  // 1 << 20 is 1048576 characters, far more than a file name may have.
  const std::string longText(1 << 20, 'q');
  const json good = BoxScene("out/f.png");
  json stored = good;
  stored["render"]["camera"] = "Cam";
  WriteText(dir / "scene.json", stored.dump());
  ASSERT_EQ(RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "scene.json", "--save", dir / "saved.json"}).exitCode, 0);
  json saved = json::parse(ReadText(dir / "saved.json"));
  json settings = json::parse(Unbase64(SettingsChunk(saved)["data"].get<std::string>()));
  // The long name goes into the stored settings directly, so it reaches the program through render
  // and not through the script's own checks.
  settings["camera"] = longText;
  SettingsChunk(saved)["data"] = Base64(settings.dump());
  WriteText(dir / "long-camera.json", saved.dump());
  struct Case {
    const char* name;
    std::function<void(json&)> edit;  // of the script; none: |args| alone
    std::vector<std::string> args;    // after the home
    int exitCode;
    std::string expect;
  } cases[] = {
      {"an output path no file system takes", [&](json& s) {
         s["render"]["output"] = "out/f" + longText + ".png";
         // A single frame keeps the output name as given. The folder out/ exists, so the script
         // passes its checks and the failure comes only when the file is written: status 1, where
         // the refusals have 2.
         s["render"]["frames"] = {0, 0};
       },
       {"run", dir / "script.json"}, 1, "cannot replace the file"},
      {"an output folder no file system takes", [&](json& s) { s["render"]["output"] = "out/" + longText + "/f.png"; },
       {"run", dir / "script.json"}, 2, "render.output: the folder"},
      {"a node name", [&](json& s) { s["actions"] = {{{"select", longText}}}; }, {"run", dir / "script.json"}, 2,
       "actions[0].select: no node is named"},
      {"a key", [&](json& s) { s[longText] = 1; }, {"run", dir / "script.json"}, 2, "unknown key"},
      {"a stored camera name", nullptr, {"render", dir / "long-camera.json"}, 2, "no camera is named"},
      {"a scene file name", nullptr, {"render", dir / std::string(100000, 's')}, 2, "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case built with nullptr holds an empty function, which tests as false; its arguments then
    // name a file other than script.json.
    if (c.edit) {
      json script = good;
      c.edit(script);
      WriteText(dir / "script.json", script.dump());
    }
    std::vector<std::string> args = {"--home", dir / "home"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunProgram(dir, kMinihost, args);
    // The messages printed on failure are cut as well, so that a program echoing the value whole
    // does not flood the test log.
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.substr(0, 1000);
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err.substr(0, 1000);
    EXPECT_LT(r.err.size(), 700u) << r.err.substr(0, 1000);
    // The value once, cut with its length.
    std::size_t cuts = 0;
    // Counts the endings of shortened values, which close with their length and " bytes)". None
    // would mean the value was not cut with its length, two that it was quoted twice.
    for (std::size_t at = r.err.find(" bytes)"); at != std::string::npos; at = r.err.find(" bytes)", at + 1)) ++cuts;
    EXPECT_EQ(cuts, 1u) << r.err.substr(0, 1000);
  }
}

TEST(MinihostRun, ScriptedMapPathsAreTheSessionsAndTheHomesIniIsNotWritten) {
  TempDir dir;
  fs::create_directories(dir / "content/a");
  fs::create_directories(dir / "home");
  WriteText(dir / "home/3dsmax.ini", "[BitmapDirs]\ndir1=/users/own\ndir2=NONE\n");
  // One path is relative and one absolute, and content/b is never created: the run still has to
  // end with status 0. The script has no render section either.
  WriteText(dir / "paths.json", json{{"mapPaths", {"content/a", dir / "content/b"}}}.dump());
  const RunResult r = RunProgram(dir, kMinihost, {"--home", dir / "home", "run", dir / "paths.json", "--show-panel"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compared as whole text, so even a reordered or reformatted ini would fail.
  EXPECT_EQ(ReadText(dir / "home/3dsmax.ini"), "[BitmapDirs]\ndir1=/users/own\ndir2=NONE\n");
  // The parser rejects trailing text, so standard output must hold the panel's JSON and nothing
  // else.
  const json panel = json::parse(r.out);
  EXPECT_TRUE(panel.contains("create"));
  EXPECT_TRUE(panel.contains("modify"));
}

}  // namespace
