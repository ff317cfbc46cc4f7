// `minihost catalog`: the catalogue listed as the figure plug-in builds it.
// The same map folders are given to the figure plug-in's "Content Type"
// rollup (through `minihost run --show-panel`) and to the listing, which must
// agree on the categories and on every category's entries in their order;
// the files the scan left out are named with the reason.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "minihost_test_support.h"
#include "ovltest/ovl_content.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

struct Made {
  const char* folder;
  const char* file;
  const char* type;
  const char* name;
  std::uint32_t id2;
  double height;
};

class MinihostCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entries named out of order, spread over two folders; two types that
    // differ only in case, which sort upper case first.
    const Made made[] = {
        {"a", "b.ovl", "Walking", "B", 2, 1.7},  {"a", "c.ovl", "Walking", "C", 3, 1.8},
        {"b", "a.ovl", "Walking", "A", 1, 1.6},  {"b", "lower.ovl", "walking", "Z", 4, 1.5},
        {"b", "sit.ovl", "Sitting", "Sam", 5, 1.2},
    };
    for (const Made& m : made) {
      fs::create_directories(dir_ / m.folder);
      OvlContent c = ovltest::SmallContent();
      c.contentType = m.type;
      c.name = m.name;
      c.header.contentId2 = m.id2;
      c.header.height = m.height;
      c.header.angleCount = 9;
      std::string error;
      ASSERT_TRUE(WriteOvlFile((dir_ / (std::string(m.folder) + "/" + m.file)).c_str(), c, true, nullptr, &error)) << error;
    }
    // What the scan leaves out: a proxy file, a file of kind 2, one of
    // version 2, one too short for the two words.
    WriteText(dir_ / "b/proxy.ovl", "/somewhere/else.ovl");
    OvlContent kind2 = ovltest::SmallContent();
    kind2.anyVersionAndKind = true;
    kind2.header.version = 3;
    kind2.header.kind = 2;
    std::string error;
    ASSERT_TRUE(WriteOvlFile((dir_ / "a/kind2.ovl").c_str(), kind2, true, nullptr, &error)) << error;
    kind2.header.version = 2;
    kind2.header.kind = 1;
    ASSERT_TRUE(WriteOvlFile((dir_ / "a/version2.ovl").c_str(), kind2, true, nullptr, &error)) << error;
    WriteText(dir_ / "a/short.ovl", "\x03");
  }

  // The rollup's category list and the entry list of |category|, as the
  // figure plug-in fills them after the user picks |entry| of |category|.
  void Rollup(const std::string& category, const std::string& entry, std::vector<std::string>* categories,
              std::vector<std::string>* entries) {
    const json script = {{"mapPaths", {dir_ / "a", dir_ / "b", dir_ / "none"}},
                         {"actions", {{{"create", "ambrel"}}, {{"choose", {{"category", category}, {"entry", entry}}}}}}};
    WriteText(dir_ / "script.json", script.dump());
    const RunResult r = RunProgram(dir_, kMinihost, {"--home", dir_ / "home", "run", dir_ / "script.json", "--show-panel"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json panel = json::parse(r.out);
    for (const json& rollup : panel["create"]) {
      if (rollup["title"] != "Content Type") continue;
      for (const json& c : rollup["controls"]) {
        if (c["id"] == 1015) *categories = c["items"].get<std::vector<std::string>>();
        if (c["id"] == 1016) *entries = c["items"].get<std::vector<std::string>>();
      }
    }
  }

  RunResult Catalog(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--home", dir_ / "home", "catalog", "--map-path", dir_ / "a",
                                     "--map-path", dir_ / "b", "--map-path", dir_ / "none"};
    args.insert(args.end(), more.begin(), more.end());
    return RunProgram(dir_, kMinihost, args);
  }

  TempDir dir_;
};

TEST_F(MinihostCatalog, ListsWhatTheRollupShowsInItsOrderAndNamesWhatItSkipped) {
  const RunResult r = Catalog({"--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json listing = json::parse(r.out);
  std::vector<std::string> names;
  for (const json& c : listing["categories"]) names.push_back(c["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Sitting", "Walking", "walking"}));

  for (const json& c : listing["categories"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    std::vector<std::string> entries;
    for (const json& e : c["entries"]) entries.push_back(e["name"]);
    std::vector<std::string> rollupCategories, rollupEntries;
    Rollup(c["name"], entries.front(), &rollupCategories, &rollupEntries);
    EXPECT_EQ(rollupCategories, names) << "the rollup's drop-down list";
    EXPECT_EQ(rollupEntries, entries) << "the rollup's list of the category";
  }

  const json& walking = listing["categories"][1];
  ASSERT_EQ(walking["entries"].size(), 3u);
  const json& a = walking["entries"][0];
  EXPECT_EQ(a["name"], "A");
  EXPECT_EQ(a["index"], 0);
  EXPECT_EQ(a["file"], dir_ / "b/a.ovl");
  EXPECT_EQ(a["contentId1"], 0x11223344u);
  EXPECT_EQ(a["contentId2"], 1u);
  EXPECT_EQ(a["angleCount"], 9);
  EXPECT_DOUBLE_EQ(a["height"].get<double>(), 1.6);
  EXPECT_DOUBLE_EQ(a["randomHeightMin"].get<double>(), 1.6);
  EXPECT_DOUBLE_EQ(a["randomHeightMax"].get<double>(), 1.95);

  std::map<std::string, std::string> skipped;
  for (const json& s : listing["skipped"]) skipped[s["file"]] = s["why"];
  EXPECT_EQ(skipped.size(), 5u) << listing["skipped"].dump();
  auto startsWith = [](const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; };
  EXPECT_TRUE(startsWith(skipped[dir_ / "b/proxy.ovl"], "not an OVL content file (version ")) << skipped[dir_ / "b/proxy.ovl"];
  EXPECT_EQ(skipped[dir_ / "a/kind2.ovl"], "not an OVL content file (version 3, kind 2)");
  EXPECT_TRUE(startsWith(skipped[dir_ / "a/version2.ovl"], "not an OVL content file (version 2, kind "))
      << skipped[dir_ / "a/version2.ovl"];
  EXPECT_TRUE(startsWith(skipped[dir_ / "a/short.ovl"], "too short for an OVL content file (")) << skipped[dir_ / "a/short.ovl"];
  EXPECT_EQ(skipped[dir_ / "none"], "map path does not exist");

  // The text listing says the same, one line per entry and per skipped file.
  const RunResult text = Catalog();
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("1 Walking (3 entries)\n  0 A: " + (dir_ / "b/a.ovl")), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("3 categories, 5 entries; 5 skipped"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("skipped " + (dir_ / "a/kind2.ovl") + ": not an OVL content file (version 3, kind 2)"), std::string::npos)
      << text.out;
}

}  // namespace
