// The reader plug-in's dialogs through minihost: the settings dialog answered
// by the responder, the settings file it leaves in the plug-in configuration
// directory, and the About box.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "minihost_test_support.h"

namespace {

using namespace minihost_test;
using nlohmann::json;

const std::string kMinihost = BinPath("minihost");

std::uint32_t Le32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class MinihostDialogs : public ::testing::Test {
 protected:
  // Runs "image config ovl" with |options|; the parsed report.
  json Config(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"--home", home_, "image", "config", "ovl"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = RunProgram(dir_, kMinihost, args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }

  std::string SettingsFile() const { return home_ + "/plugcfg/jpeg.cfg"; }

  TempDir dir_;
  const std::string home_ = dir_ / "home";
};

TEST_F(MinihostDialogs, WithoutASettingsFileTheDefaultsShowAndCancelWritesNothing) {
  const json report = Config({"--cancel"});
  EXPECT_EQ(report.at("result"), 0);
  EXPECT_EQ(report.at("settings").at("quality"), 75);
  EXPECT_EQ(report.at("settings").at("smoothing"), 0);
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
  EXPECT_EQ(report.at("settings").at("quality"), 30);
  EXPECT_EQ(report.at("settings").at("smoothing"), 10);
  EXPECT_EQ(report.at("dialog").at("actions"), json::parse(R"(["set 1003 = 30", "set 1005 = 10"])"));
  EXPECT_EQ(report.at("dialog").at("notes"), json::array());
  // When OK was pressed, the file-size trackbar mirrored quality 30 at 71
  // and the labels showed the new positions.
  const json& controls = report.at("dialog").at("controls");
  EXPECT_EQ(controls.at("1003").at("value"), 30) << controls;
  EXPECT_EQ(controls.at("1004").at("value"), 71) << controls;
  EXPECT_EQ(controls.at("1007").at("text"), "30") << controls;
  EXPECT_EQ(controls.at("1008").at("text"), "10") << controls;
  const Bytes cfg = ReadBytes(SettingsFile());
  ASSERT_EQ(cfg.size(), 12u);
  EXPECT_EQ(cfg[4], 30);
  EXPECT_EQ(cfg[5], 10);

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
  EXPECT_EQ(report.at("settings").at("quality"), 75);
  EXPECT_EQ(report.at("settings").at("smoothing"), 0);
  cfg[0] = 100;
  std::ofstream(SettingsFile(), std::ios::binary).write(reinterpret_cast<const char*>(cfg.data()), 12);
  report = Config({"--cancel"});
  EXPECT_EQ(report.at("settings").at("quality"), 40);
  EXPECT_EQ(report.at("settings").at("smoothing"), 10);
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
