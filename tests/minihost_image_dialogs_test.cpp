// The reader plug-in's dialogs through minihost: the settings dialog answered
// by the responder, its controls set by id or by the names the plug-in's
// resources give them, the settings file it leaves in the plug-in
// configuration directory, and the About box.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "minihost_test_support.h"
#include "ovl_resource_ids.h"
#include "platform/dialog.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

std::uint32_t Le32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The settings block of a report, from its hex bytes; the reader plug-in's
// block is 12 bytes (quality at 4, smoothing at 5).
Bytes SettingsBlock(const json& report) {
  const json& settings = report.at("settings");
  const std::string hex = settings.at("block");
  Bytes block;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    block.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(hex.size(), 2 * block.size()) << hex;
  EXPECT_EQ(settings.at("size"), block.size());
  EXPECT_EQ(block.size(), 12u) << hex;
  block.resize(12);
  return block;
}

// The responder's log of moving control |id| to |value|.
std::string Action(int id, int value) { return "set " + std::to_string(id) + " = " + std::to_string(value); }

class MinihostDialogs : public ::testing::Test {
 protected:
  // Runs "image config ovl" with |options| in host directory |home|.
  RunResult RunConfig(const std::vector<std::string>& options, const std::string& home) {
    std::vector<std::string> args = {"--home", home, "image", "config", "ovl"};
    args.insert(args.end(), options.begin(), options.end());
    return RunProgram(dir_, kMinihost, args);
  }

  // The parsed report of a run that must succeed.
  json Config(const std::vector<std::string>& options, const std::string& home) {
    const RunResult r = RunConfig(options, home);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }
  json Config(const std::vector<std::string>& options) { return Config(options, home_); }

  std::string SettingsFile(const std::string& home) const { return home + "/plugcfg/jpeg.cfg"; }
  std::string SettingsFile() const { return SettingsFile(home_); }

  TempDir dir_;
  const std::string home_ = dir_ / "home";
};

TEST_F(MinihostDialogs, WithoutASettingsFileTheDefaultsShowAndCancelWritesNothing) {
  const json report = Config({"--cancel"});
  EXPECT_EQ(report.at("result"), 0);
  // Version 100, quality 75, smoothing 0, marked saved by the hand-out.
  EXPECT_EQ(SettingsBlock(report), (Bytes{100, 0, 0, 0, 75, 0, 0, 0, 1, 0, 0, 0}));
  const json& dialog = report.at("dialog");
  EXPECT_EQ(dialog.at("caption"), "OVL Image Control");
  EXPECT_EQ(dialog.at("button"), "Cancel");
  // The labels show the trackbars' positions when the dialog opens.
  EXPECT_NE(dialog.at("text").get<std::string>().find("Quality: | 75"), std::string::npos) << dialog;
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

TEST_F(MinihostDialogs, OkWritesTheSettingsFile) {
  const json report = Config({});
  EXPECT_EQ(report.at("result"), 1);
  EXPECT_EQ(report.at("dialog").at("button"), "OK");
  const Bytes cfg = ReadBytes(SettingsFile());
  ASSERT_EQ(cfg.size(), 12u);
  EXPECT_EQ(Le32At(cfg, 0), 100u);
  EXPECT_EQ(cfg[4], 75);
  EXPECT_EQ(cfg[5], 0);
  EXPECT_EQ(Le32At(cfg, 8), 1u);
}

TEST_F(MinihostDialogs, MovedTrackbarsReachTheFileAndTheNextDialog) {
  json report = Config({"--quality", "30", "--smoothing", "10"});
  EXPECT_EQ(report.at("result"), 1);
  const Bytes block = SettingsBlock(report);
  EXPECT_EQ(block[4], 30);
  EXPECT_EQ(block[5], 10);
  EXPECT_EQ(report.at("dialog").at("actions"), json({Action(IDC_QUALITY, 30), Action(IDC_SMOOTHING, 10)}));
  EXPECT_EQ(report.at("dialog").at("notes"), json::array());
  // When OK was pressed, the file-size trackbar mirrored quality 30 at 71
  // and the labels showed the new positions.
  const json& controls = report.at("dialog").at("controls");
  EXPECT_EQ(controls.at(std::to_string(IDC_QUALITY)).at("value"), 30) << controls;
  EXPECT_EQ(controls.at(std::to_string(IDC_FILE_SIZE)).at("value"), 71) << controls;
  EXPECT_EQ(controls.at(std::to_string(IDC_QUALITY_LABEL)).at("text"), "30") << controls;
  EXPECT_EQ(controls.at(std::to_string(IDC_SMOOTHING_LABEL)).at("text"), "10") << controls;
  // The host hands out what the object gave it, as the file holds it.
  const Bytes cfg = ReadBytes(SettingsFile());
  EXPECT_EQ(cfg, block);

  // A new object reads the file when its dialog opens: the labels show 30
  // and 10. Cancel leaves the file as it was.
  report = Config({"--cancel", "--quality", "90"});
  EXPECT_EQ(report.at("result"), 0);
  const std::string text = report.at("dialog").at("text");
  EXPECT_NE(text.find("Quality: | 30"), std::string::npos) << text;
  EXPECT_NE(text.find("Smoothing: | 10"), std::string::npos) << text;
  EXPECT_EQ(ReadBytes(SettingsFile()), cfg);
}

TEST_F(MinihostDialogs, AStoredFileOfAnotherVersionGivesTheDefaults) {
  fs::create_directories(home_ + "/plugcfg");
  Bytes cfg = {99, 0, 0, 0, 40, 10, 0, 0, 1, 0, 0, 0};
  std::ofstream(SettingsFile(), std::ios::binary).write(reinterpret_cast<const char*>(cfg.data()), 12);
  json report = Config({"--cancel"});
  EXPECT_EQ(SettingsBlock(report)[4], 75);
  EXPECT_EQ(SettingsBlock(report)[5], 0);
  cfg[0] = 100;
  std::ofstream(SettingsFile(), std::ios::binary).write(reinterpret_cast<const char*>(cfg.data()), 12);
  report = Config({"--cancel"});
  EXPECT_EQ(SettingsBlock(report)[4], 40);
  EXPECT_EQ(SettingsBlock(report)[5], 10);
}

// --set names a control by id or by the name the plug-in's resource source
// gives it; --quality and --smoothing come first, then each --set in order.
TEST_F(MinihostDialogs, SetMovesControlsByIdOrName) {
  const std::string quality = std::to_string(IDC_QUALITY);
  const std::string smoothing = std::to_string(IDC_SMOOTHING);
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::vector<std::string> actions;
    int quality, smoothing;  // in the settings block afterwards
  };
  const Case cases[] = {
      {"by name", {"--set", "IDC_QUALITY=30", "--set=IDC_SMOOTHING=10"},
       {Action(IDC_QUALITY, 30), Action(IDC_SMOOTHING, 10)}, 30, 10},
      {"by id", {"--set", quality + "=30", "--set", smoothing + "=10"},
       {Action(IDC_QUALITY, 30), Action(IDC_SMOOTHING, 10)}, 30, 10},
      {"the mirrored trackbar by name", {"--set", "IDC_FILE_SIZE=71"}, {Action(IDC_FILE_SIZE, 71)}, 30, 0},
      {"shorthands first, then --set in order",
       {"--set", "IDC_QUALITY=20", "--smoothing", "5", "--set", quality + "=40"},
       {Action(IDC_SMOOTHING, 5), Action(IDC_QUALITY, 20), Action(IDC_QUALITY, 40)}, 40, 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string home = dir_ / ("home" + std::to_string(n++));
    const json report = Config(c.options, home);
    if (report.is_null()) continue;
    EXPECT_EQ(report.at("dialog").at("actions"), json(c.actions));
    const Bytes block = SettingsBlock(report);
    EXPECT_EQ(block[4], c.quality);
    EXPECT_EQ(block[5], c.smoothing);
    // The report names the controls the template names.
    const json& controls = report.at("dialog").at("controls");
    EXPECT_EQ(controls.at(quality).at("name"), "IDC_QUALITY") << controls;
    EXPECT_FALSE(controls.at(std::to_string(IDOK)).contains("name")) << controls;
    EXPECT_EQ(ReadBytes(SettingsFile(home)), block);
  }
}

// A control that no dialog of the plug-in has stops the command before the
// dialog is shown: one line, status 2, no settings written.
TEST_F(MinihostDialogs, AnUnknownControlIsRefusedBeforeTheDialogOpens) {
  struct Case {
    std::vector<std::string> options;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {{"--set", "IDC_NO_SUCH=1"}, "--set IDC_NO_SUCH=1: no dialog of the plug-in of 'ovl' has a control named IDC_NO_SUCH"},
      {{"--set", "9999=1"}, "--set 9999=1: no dialog of the plug-in of 'ovl' has a control 9999"},
      // Names of other resources are not control names.
      {{"--set", "IDD_IMAGE_CONTROL=1"}, "IDD_IMAGE_CONTROL"},
      {{"--set", "IDS_OVL=1"}, "IDS_OVL"},
      // Names are matched exactly.
      {{"--quality", "30", "--set", "idc_quality=1"}, "named idc_quality"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    const RunResult r = RunConfig(c.options, home_);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("minihost: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(SettingsFile()));
  }
}

TEST_F(MinihostDialogs, AboutBoxIsLogged) {
  const RunResult r = RunProgram(dir_, kMinihost, {"--home", home_, "image", "about", "ovl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json report = json::parse(r.out);
  const json& dialog = report.at("dialog");
  EXPECT_EQ(dialog.at("caption"), "About DWQ Image File I/O");
  const std::string text = dialog.at("text");
  EXPECT_NE(text.find("OVL File I/O Module"), std::string::npos) << text;
  EXPECT_NE(text.find("Version 1.0"), std::string::npos) << text;
  EXPECT_EQ(report.at("result"), 1);
}

TEST_F(MinihostDialogs, AnExtensionWithoutAPlugInFails) {
  for (const char* command : {"config", "about"}) {
    const RunResult r = RunProgram(dir_, kMinihost, {"--home", home_, "image", command, "nosuchformat"});
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_NE(r.err.find("'nosuchformat'"), std::string::npos) << r.err;
  }
}

}  // namespace
