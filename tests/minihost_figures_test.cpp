// Creating figures through `minihost run`, end to end: content packed by
// ovlpack into a map folder, scripts of user actions on the creation and
// modification panels, the panel printed as JSON, the message boxes on the
// error stream, and the saved scene.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "minihost_test_support.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");
const std::string kOvlpack = BinPath("ovlpack");

// The tests fill this by position, so the field order is part of the contract: {"People", "Anna",
// 70, 60, 80, 40, 11, 12} means height 70, random range 60 to 80, brightness 40 and identity words
// 11 and 12.
struct Packed {
  const char* type;
  const char* name;
  double height, randomMin, randomMax;
  int brightness;
  unsigned id1, id2;
};

// Packs one subject of two views into |folder| (its images beside it).
void Pack(const TempDir& dir, const std::string& folder, const Packed& p) {
  // The source folder is named after the subject alone, so two subjects of the same name in one
  // test would overwrite each other's images and manifest.
  const std::string src = dir / (std::string("src_") + p.name);
  fs::create_directories(src);
  json manifest = {{"colour", json::array()}, {"alpha", json::array()}};
  for (int i = 0; i < 2; ++i) {
    const std::string c = src + "/c" + std::to_string(i) + ".jpg";
    const std::string a = src + "/a" + std::to_string(i) + ".jpg";
    // The middle channel is 0 for view 0 and 40 for view 1, so the two views hold different
    // pictures.
    const Bytes colour = EncodeSolidJpeg(16, 32, 3, {200, 40 * i, 90});
    // Same 16 by 32 size as the colour image, but one channel, filled with 255 throughout.
    const Bytes alpha = EncodeSolidJpeg(16, 32, 1, {255});
    WriteText(c, std::string(colour.begin(), colour.end()));
    WriteText(a, std::string(alpha.begin(), alpha.end()));
    manifest["colour"].push_back(c);
    manifest["alpha"].push_back(a);
  }
  WriteText(src + "/manifest.json", manifest.dump());
  // Existing folders are accepted, which lets several subjects be packed into the same map folder
  // one after the other.
  fs::create_directories(folder);
  const RunResult r =
      RunProgram(dir, kOvlpack,
                 {"--type", p.type, "--name", p.name, "--height", std::to_string(p.height), "--random-min",
                  std::to_string(p.randomMin), "--random-max", std::to_string(p.randomMax), "--brightness",
                  std::to_string(p.brightness), "--id1", std::to_string(p.id1), "--id2", std::to_string(p.id2), "-o",
                  folder + "/" + p.name + ".ovl", src + "/manifest.json"});
  // A fatal assertion needs a void function and leaves just this helper. When it fires inside
  // SetUp, gtest skips the test body; when Pack is called from a test body, that body goes on.
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// gtest builds a new fixture object for each test, so each test starts with its own temporary
// folder, map content and home. Runs within one test share them, which is how a setting stored by
// one run is seen by the next.
class MinihostFiguresTest : public ::testing::Test {
 protected:
  // Two categories of two entries each, with all heights, ranges, brightnesses and identity words
  // distinct, so that a value read back tells which entry it came from.
  void SetUp() override {
    Pack(dir_, dir_ / "maps", {"People", "Anna", 70, 60, 80, 40, 11, 12});
    Pack(dir_, dir_ / "maps", {"People", "Ben", 75, 65, 85, 45, 13, 14});
    Pack(dir_, dir_ / "maps", {"Trees", "Fir", 300, 250, 350, 50, 15, 16});
    Pack(dir_, dir_ / "maps", {"Trees", "Oak", 400, 380, 420, 52, 17, 18});
  }

  // Runs |script| (with the map folder unless it names its own) and answers
  // the printed panel; |saved| receives the saved scene when given.
  json Run(json script, RunResult* result = nullptr, json* saved = nullptr) {
    // The script is taken by value, so adding the key leaves the caller's json alone. A script
    // with its own "mapPaths", such as the empty-folder test, keeps it.
    if (!script.contains("mapPaths")) script["mapPaths"] = {"maps"};
    WriteText(dir_ / "script.json", script.dump());
    std::vector<std::string> args = {"--home", dir_ / "home", "run", dir_ / "script.json", "--show-panel"};
    if (saved != nullptr) {
      args.push_back("--save");
      args.push_back(dir_ / "saved.json");
    }
    const RunResult r = RunProgram(dir_, kMinihost, args);
    // Copied before the exit code is checked, so the caller can still look at the error stream of
    // a failed run.
    if (result != nullptr) *result = r;
    // A non-fatal check, because gtest's fatal ones cannot be used in a function that returns a
    // value. It also means that Run suits just the scripts expected to succeed; tests of refused
    // scripts call RunProgram themselves.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // After a failed run the scene file is not read and |saved| keeps what it held.
    if (saved != nullptr && r.exitCode == 0) *saved = json::parse(ReadText(dir_ / "saved.json"));
    // A failed run answers a null json instead of parsing output that may not be JSON.
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }

  TempDir dir_;
};

// Keeps the panel's order, so comparing the result with a list checks the order of the rollups as
// well as their presence.
std::vector<std::string> Titles(const json& panel) {
  std::vector<std::string> out;
  for (const json& r : panel) out.push_back(r["title"]);
  return out;
}

// Answers a reference into |panel|, which must therefore outlive the result; do not pass a
// temporary. If no title matches, the test is marked as failed and a static null is returned,
// since a reference has to refer to something.
const json& Rollup(const json& panel, const std::string& title) {
  for (const json& r : panel) {
    if (r["title"] == title) return r;
  }
  static const json none;
  ADD_FAILURE() << "no rollup " << title;
  return none;
}

// Searches within one rollup because ids repeat between rollups: 1016 is the entry list in
// "Content Type" and the upper bound in "Randomize". The result refers into |rollup|, with the
// same lifetime rule as Rollup.
const json& Control(const json& rollup, int id) {
  for (const json& c : rollup["controls"]) {
    if (c["id"] == id) return c;
  }
  static const json none = json::object();
  ADD_FAILURE() << "no control " << id;
  return none;
}

double Value(const json& panel, const std::string& title, int id) {
  const json& c = Control(Rollup(panel, title), id);
  // The tests expect positive values, so -1 for a control without a value makes the comparison
  // fail instead of matching by accident.
  return c.contains("value") ? c["value"].get<double>() : -1.0;
}

// The figure objects of a saved scene: node name, Height and the two
// identity chunks as stored (base64 of four bytes).
struct SavedFigure {
  std::string node;
  // Stays -1 until Figures reads the parameter block; the tests compare with positive heights.
  double height = -1;
  std::vector<std::string> chunks;
  // Rotation is a quaternion in the order x, y, z, w, so a turn about Z shows in elements 2 and 3.
  json rotation, position;
};

// Follows references by id from node to object to parameter block, and answers the figures in the
// order their nodes stand in the file. Tests rely on that order when they index the result.
std::vector<SavedFigure> Figures(const json& scene) {
  std::map<int, const json*> byId;
  // All ids are indexed before any reference is followed, so a record may refer to one that comes
  // later in the list. The pointers stay valid because |scene| is not changed here.
  for (const json& r : scene["records"]) byId[r["id"]] = &r;
  std::vector<SavedFigure> out;
  for (const json& r : scene["records"]) {
    // Keeps the node records and drops the root before its references are touched.
    if (r["superClassId"] != 1 || r["fields"]["root"] == true) continue;
    // at() throws on an unknown id, so a broken reference ends the test with an error instead of
    // dereferencing a null pointer.
    const json& object = *byId.at(r["refs"][0].get<int>());
    // Nodes whose object is of another class are passed over; both numbers of the class id have to
    // match.
    if (object["classId"] != json({1469799459, 915686935})) continue;
    SavedFigure f;
    f.node = r["fields"]["name"];
    f.rotation = r["fields"]["rotation"];
    f.position = r["fields"]["position"];
    // The stored order is kept, so the first identity word must come before the second in the
    // tests' comparisons.
    for (const json& chunk : object["appData"]) f.chunks.push_back(chunk["data"]);
    // The height is not in the object record itself but is the first parameter of the block that
    // the object refers to first.
    const json& block = *byId.at(object["refs"][0].get<int>());
    f.height = block["fields"]["params"][0]["value"];
    out.push_back(f);
  }
  return out;
}

json Create() { return {{"create", "ambrel"}}; }
json Place(std::vector<float> press, std::vector<float> release) {
  // The drag is a list of points, here just the release point. The explicit json::array keeps this
  // a list with one point in it.
  return {{"place", {{"press", press}, {"drag", json::array({release})}, {"release", release}}}};
}

TEST_F(MinihostFiguresTest, TheCreationPanelShowsThreeRollupsAndTheFirstEntryTheModificationPanelOne) {
  // Nothing is chosen in this script, so the values checked below come from the first entry of the
  // first category, Anna in "People".
  const json panel = Run({{"actions", {Create()}}});
  const json& create = panel["create"];
  EXPECT_EQ(Titles(create), (std::vector<std::string>{"Content Type", "Parameters", "Randomize"}));
  EXPECT_EQ(Rollup(create, "Content Type")["open"], true);
  EXPECT_EQ(Rollup(create, "Parameters")["open"], true);
  EXPECT_EQ(Rollup(create, "Randomize")["open"], false);
  EXPECT_EQ(Control(Rollup(create, "Content Type"), 1015)["items"], json({"People", "Trees"}));
  EXPECT_EQ(Control(Rollup(create, "Content Type"), 1016)["items"], json({"Anna", "Ben"}));
  // Anna's height and brightness, and her range in "Randomize".
  EXPECT_EQ(Value(create, "Parameters", 1007), 70.0);
  EXPECT_EQ(Value(create, "Parameters", 1004), 40.0);
  EXPECT_EQ(Value(create, "Randomize", 1014), 60.0);
  EXPECT_EQ(Value(create, "Randomize", 1016), 80.0);
  EXPECT_TRUE(panel["modify"].empty());

  // A separate run of the host: it must place the figure again before it can select it. The node
  // name is the entry's name followed by a number, here "Anna01".
  const json modify = Run({{"actions", {Create(), Place({0, 0, 0}, {10, 0, 0}), {{"select", "Anna01"}}}}});
  EXPECT_TRUE(modify["create"].empty());
  EXPECT_EQ(Titles(modify["modify"]), (std::vector<std::string>{"Parameters"}));
  EXPECT_EQ(Value(modify["modify"], "Parameters", 1007), 70.0);
}

TEST_F(MinihostFiguresTest, ChoosingAnotherCategorySelectsItsFirstEntryAndAppliesIt) {
  // The drop-down alone, as a user opens it and picks the second line.
  const json panel =
      Run({{"actions", {Create(), {{"set", {{"rollup", "Content Type"}, {"control", 1015}, {"value", 1}}}}}}});
  // The value 1 set above is a position counted from zero, hence "Trees". The values expected
  // below are those of Fir, its first entry: height 300, brightness 50, lower bound 250.
  const json& content = Rollup(panel["create"], "Content Type");
  EXPECT_EQ(Control(content, 1016)["items"], json({"Fir", "Oak"}));
  EXPECT_EQ(Control(content, 1016)["value"], 0);
  EXPECT_EQ(Value(panel["create"], "Parameters", 1007), 300.0);
  EXPECT_EQ(Value(panel["create"], "Parameters", 1004), 50.0);
  EXPECT_EQ(Value(panel["create"], "Randomize", 1014), 250.0);

  // "choose" picks both lists; the placed node is named after the entry.
  json saved;
  // Oak is deliberately not the first entry of its category: a height of 400 shows that the entry
  // was applied too, where the category alone would have given Fir's 300.
  Run({{"actions", {Create(), {{"choose", {{"category", "Trees"}, {"entry", "Oak"}}}}, Place({0, 0, 0}, {10, 0, 0})}}},
      nullptr, &saved);
  const std::vector<SavedFigure> figures = Figures(saved);
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(figures[0].node, "Oak01");
  EXPECT_EQ(figures[0].height, 400.0);
}

TEST_F(MinihostFiguresTest, TheFiguresShorthandCreatesChoosesSetsTheHeightAndPlaces) {
  json saved;
  const json panel =
      Run({{"figures",
            {{{"content", {{"category", "Trees"}, {"entry", "Oak"}}},
              {"at", {0, 0, 0}},
              {"towards", {0, 10, 0}},
              {"height", 123}},
             {{"content", {{"category", "People"}, {"entry", "Ben"}}}, {"at", {30, 0, 0}}, {"towards", {40, 0, 0}}}}}},
          nullptr, &saved);
  EXPECT_TRUE(panel["create"].empty()) << "creation mode is left after the figures";
  const std::vector<SavedFigure> figures = Figures(saved);
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].node, "Oak01");
  // The script's 123 wins over Oak's packed 400. The second figure names no height and gets Ben's
  // packed 75, so the first figure's height does not carry over.
  EXPECT_EQ(figures[0].height, 123.0);
  EXPECT_EQ(figures[1].node, "Ben01");
  EXPECT_EQ(figures[1].height, 75.0);
}

TEST_F(MinihostFiguresTest, UpdateContentListsAnAddedFileAndLeavesTheHeight) {
  // Packed outside the map folder, so the first listing lacks Abe until the script copies the file
  // in. The height set below, 66, differs from Anna's 70 and Abe's 50, which shows whether the
  // update applied an entry.
  Pack(dir_, dir_ / "later", {"People", "Abe", 50, 40, 60, 30, 21, 22});
  RunResult r;
  const json panel = Run({{"actions",
                           {Create(),
                            {{"set", {{"rollup", "Parameters"}, {"control", "Height"}, {"value", 66}}}},
                            {{"copyFile", {{"from", "later/Abe.ovl"}, {"to", "maps/Abe.ovl"}}}},
                            {{"button", {{"rollup", "Content Type"}, {"control", "Update Content"}}}}}}},
                         &r);
  const json& content = Rollup(panel["create"], "Content Type");
  EXPECT_EQ(Control(content, 1016)["items"], json({"Abe", "Anna", "Ben"}));
  EXPECT_EQ(Control(content, 1016)["value"], 0) << "the same position, now the new entry";
  // The selected line now reads Abe, yet the height is neither his 50 nor Anna's 70: updating the
  // list does not apply the entry.
  EXPECT_EQ(Value(panel["create"], "Parameters", 1007), 66.0);

  // A copy onto an existing file is refused and the file kept.
  const std::string before = ReadText(dir_ / "maps/Anna.ovl");
  WriteText(
      dir_ / "script.json",
      json{{"mapPaths", {"maps"}}, {"actions", {{{"copyFile", {{"from", "later/Abe.ovl"}, {"to", "maps/Anna.ovl"}}}}}}}
          .dump());
  const RunResult refused = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "script.json"});
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_NE(refused.err.find("actions[0].copyFile"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadText(dir_ / "maps/Anna.ovl"), before);
}

// A control named by a number that is no control's id is refused like any
// other missing control: once a number too long for an int ended the run
// with the library's own "stoi" and exit 1.
TEST_F(MinihostFiguresTest, AControlNumberThatNamesNoControlIsRefusedWithItsPlace) {
  // Passed as strings of digits. 9999 fits an int, the second is too large for 32 bits and the
  // third for 64 bits, so the conversion is tried on both sides of its limits.
  for (const char* id : {"9999", "99999999999", "123456789012345678901234567890"}) {
    SCOPED_TRACE(id);
    WriteText(dir_ / "script.json",
              json{{"mapPaths", {"maps"}},
                   {"actions", {{{"create", "ambrel"}}, {{"set", {{"rollup", "Parameters"}, {"control", id}, {"value", 1}}}}}}}
                  .dump());
    const RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "script.json"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // Actions are counted from zero: "create" is 0 and the refused "set" is 1.
    EXPECT_NE(r.err.find("actions[1].set: the rollup \"Parameters\" has no control"), std::string::npos) << r.err;
  }
}

TEST_F(MinihostFiguresTest, RandomHeightStaysBetweenTheBoundsInEitherOrder) {
  struct Case {
    const char* label;
    // The values for the "Between" and "And" controls, in that order; the second case has the
    // larger one first.
    double between, und;
  } cases[] = {{"60 and 80", 60, 80}, {"80 and 60", 80, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json actions = {Create(),
                    {{"set", {{"rollup", "Randomize"}, {"control", "Random Height"}, {"value", true}}}},
                    {{"set", {{"rollup", "Randomize"}, {"control", "Between"}, {"value", c.between}}}},
                    {{"set", {{"rollup", "Randomize"}, {"control", "And"}, {"value", c.und}}}}};
    // The presses lie 20 units apart along Y, from 0 to 220, and each drag runs 10 units along X,
    // so every placement is a real drag at a place of its own.
    for (int i = 0; i < 12; ++i) actions.push_back(Place({0, 20.0f * i, 0}, {10, 20.0f * i, 0}));
    json saved;
    const json panel = Run({{"actions", actions}}, nullptr, &saved);
    // The first test shows that this rollup starts closed; setting one of its controls opened it.
    EXPECT_EQ(Rollup(panel["create"], "Randomize")["open"], true) << "opened to be used";
    const std::vector<SavedFigure> figures = Figures(saved);
    ASSERT_EQ(figures.size(), 12u);
    std::set<double> heights;
    for (const SavedFigure& f : figures) {
      EXPECT_GE(f.height, 60.0) << f.node;
      EXPECT_LE(f.height, 80.0) << f.node;
      heights.insert(f.height);
    }
    // Without this check a constant height would pass, since Anna's own 70 also lies between 60
    // and 80.
    EXPECT_GT(heights.size(), 1u);
  }
}

TEST_F(MinihostFiguresTest, ASixteenBitScreenAsksOnceAndTheScriptedNoIsStored) {
  RunResult r;
  const json panel = Run({{"screenDepth", 16},
                          {"answers", {{{"caption", "ambrel Video Configuration"}, {"button", "No"}}}},
                          {"actions",
                           {Create(),
                            {{"choose", {{"category", "People"}, {"entry", "Ben"}}}},
                            {{"choose", {{"category", "Trees"}, {"entry", "Oak"}}}}}}},
                         &r);
  // Compared with a list of one message, so a second question after the second "choose" would fail
  // the test.
  EXPECT_EQ(panel["messages"],
            json({"message box \"ambrel Video Configuration\": \"Did the image in the preview window to the right "
                  "display correctly?\" -> No (scripted)"}));
  const std::string ini = ReadText(dir_ / "home/plugcfg/ambrel.ini");
  EXPECT_NE(ini.find("[Video]\n16BitFix=1"), std::string::npos) << ini;
  // A second run reads the stored answer and asks nothing.
  const json again = Run({{"screenDepth", 16}, {"actions", {Create()}}});
  // This run scripts no answer, so a question asked again would appear here with its default
  // button. It finds the stored setting because both runs use the same home folder.
  EXPECT_TRUE(again["messages"].empty()) << again["messages"];
}

TEST_F(MinihostFiguresTest, AnEmptyMapPathShowsTheMessageAndNoRollups) {
  // The folder exists but holds no content, so the message is about missing content and not about
  // a missing folder.
  fs::create_directories(dir_ / "empty");
  RunResult r;
  const json panel = Run({{"mapPaths", {"empty"}}, {"actions", {Create()}}}, &r);
  EXPECT_TRUE(panel["create"].empty());
  // No answer is scripted, so the box reports "(default)" where a scripted one reports
  // "(scripted)". The run still ends with exit code 0, which Run checks.
  EXPECT_EQ(panel["messages"], json({"message box \"ambrel\": \"No content available to load!\" -> OK (default)"}));
  EXPECT_NE(r.err.find("minihost: message box \"ambrel\": \"No content available to load!\" -> OK"), std::string::npos)
      << r.err;
}

TEST_F(MinihostFiguresTest, APlacementTurnsTheFigureAClickPlacesNothingAndTheSceneLoadsBack) {
  json saved;
  const json script = {{"actions",
                        {Create(),
                         Place({0, 0, 0}, {0, 10, 0}),
                         // A click at one point: nothing placed.
                         {{"place", {{"press", {50, 50, 0}}, {"release", {50, 50, 0}}}}},
                         {{"choose", {{"category", "Trees"}, {"entry", "Fir"}}}},
                         Place({1.6f, -1.2f, 0}, {3.0f, -2.0f, 0})}},
                       {"cameras", {{{"name", "Cam"}, {"position", {0, -300, 50}}, {"target", {0, 0, 50}}}}},
                       {"render", {{"camera", "Cam"}, {"size", {32, 24}}, {"output", "frame.png"}}}};
  RunResult r;
  Run(script, &r, &saved);
  const std::vector<SavedFigure> figures = Figures(saved);
  // Three "place" actions but two figures: the click with equal press and release points added
  // none.
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].node, "Anna01");
  EXPECT_EQ(figures[1].node, "Fir01");
  // About 180 degrees about Z: the quaternion (0, 0, ±1, ~0).
  ASSERT_EQ(figures[0].rotation.size(), 4u);
  // The drag goes along +Y, which is 90 degrees, and 90 more give 180. Half of that is 90 degrees,
  // so z is 1 and w is 0. The sign is dropped because a quaternion and its negative are the same
  // rotation.
  EXPECT_NEAR(std::fabs(figures[0].rotation[2].get<double>()), 1.0, 1e-6);
  EXPECT_NEAR(figures[0].rotation[3].get<double>(), 0.0, 1e-5);
  // The identity words, four bytes each: 11 and 12 ("CwAAAA==", "DAAAAA==").
  EXPECT_EQ(figures[0].chunks, (std::vector<std::string>{"CwAAAA==", "DAAAAA=="}));
  // Fir's words 15 and 16, lowest byte first: 0F 00 00 00 and 10 00 00 00.
  EXPECT_EQ(figures[1].chunks, (std::vector<std::string>{"DwAAAA==", "EAAAAA=="}));
  // Points off the grid are placed where the script says.
  EXPECT_NEAR(figures[1].position[0].get<double>(), 1.6, 1e-5);
  EXPECT_NEAR(figures[1].position[1].get<double>(), -1.2, 1e-5);
  // Turned so that local -Y points towards (3.0, -2.0): by atan2(-0.8, 1.4)
  // + 90 degrees about Z, within the placement's 1/256-unit steps.
  const double turn = 2 * std::atan2(figures[1].rotation[2].get<double>(), figures[1].rotation[3].get<double>());
  // The drag from (1.6, -1.2) to (3.0, -2.0) is (1.4, -0.8), about -29.7 degrees, so the turn
  // should be about 60.3. The remainder folds the difference into -pi to pi, since a negated
  // quaternion gives a turn that is off by a full circle. One step of 1/256 over a drag of about
  // 1.6 units is roughly 0.0024 radians, well within 0.01.
  EXPECT_NEAR(std::remainder(turn - (std::atan2(-0.8, 1.4) + M_PI / 2), 2 * M_PI), 0.0, 0.01);

  // The saved scene loads back (and renders) in a new host.
  const RunResult again =
      RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "render", dir_ / "saved.json", "-o", dir_ / "again.png"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(fs::exists(dir_ / "again.png"));
}

}  // namespace
