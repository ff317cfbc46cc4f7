// The versions a user reads: every program's --version (the project's
// version, and the commit of the checkout it was built from), and the
// version of each module minihost -v names as it loads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "minihost_test_support.h"

namespace {

using namespace minihost_test;

// The first line |command| prints, "" when it fails.
std::string FirstLine(const std::string& command) {
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[256] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  const int status = pclose(pipe);
  std::string line = read && status == 0 ? buffer : "";
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// The commit the checkout's HEAD names, twelve digits, read by git here and
// not by the build; "" when the sources are not the top of a checkout.
std::string CheckoutCommit() {
  const std::string source = OVL_SOURCE_DIR;
  const std::string top = FirstLine("git -C " + ShellQuote(source) + " rev-parse --show-toplevel");
  if (top.empty() || fs::weakly_canonical(top) != fs::weakly_canonical(source)) return {};
  return FirstLine("git -C " + ShellQuote(source) + " rev-parse --short=12 HEAD");
}

TEST(ProgramVersion, EveryProgramNamesTheProjectVersionAndTheCommit) {
  TempDir dir;
  const std::string commit = CheckoutCommit();
  const std::regex form(R"(([a-z]+) ([0-9]+\.[0-9]+\.[0-9]+)(?: \(commit ([0-9a-f]{12})(-dirty)?\))?\n)");
  struct Case {
    const char* program;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"minihost", {"--version"}},
      // Wherever it stands on the line, and whatever else the line holds.
      {"minihost", {"--home", (dir / "home"), "--version"}},
      {"minihost", {"render", "--version"}},
      {"minihost", {"image", "info", "x.ovl", "--version", "--bogus"}},
      {"ovlpack", {"--version"}},
      {"ovlinfo", {"--version"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    const RunResult r = RunProgram(dir, BinPath(c.program), c.args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, form)) << "'" << r.out << "'";
    EXPECT_EQ(m[1], c.program);
    EXPECT_EQ(m[2], OVL_PROJECT_VERSION);
    // A commit made since the build shows here as a mismatch: build again.
    EXPECT_EQ(m[3], commit) << "the commit the build recorded is not the checkout's HEAD";
  }
  // Asking for the version starts nothing: no host directory is made.
  EXPECT_FALSE(fs::exists(dir / "home"));
}

// |text| matched literally inside a regular expression.
std::string Literal(const std::string& text) {
  static const std::string kSpecial = R"(\^$.|?*+()[]{})";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The version each module's resource source gives it, read from that file.
std::string ResourceFileVersion(const std::string& resourceFile) {
  std::ifstream in(std::string(OVL_SOURCE_DIR) + "/resources/" + resourceFile);
  const std::regex value(R"(\s*value FileVersion "([^"]*)\"\s*)");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, value)) return m[1];
  }
  return {};
}

TEST(ProgramVersion, MinihostVerboseNamesEachModuleWithItsVersion) {
  TempDir dir;
  WriteText(dir / "empty.json", "{}");
  const RunResult r = RunProgram(dir, BinPath("minihost"), {"--home", dir / "home", "-v", "run", dir / "empty.json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct Module {
    const char* file;
    const char* resources;
  };
  for (const Module& m : {Module{"ovl.bmi", "ovl.res"}, Module{"ambrel.dlo", "ambrel.res"}}) {
    SCOPED_TRACE(m.file);
    const std::string version = ResourceFileVersion(m.resources);
    ASSERT_FALSE(version.empty());
    const std::regex line("(^|\n)" + Literal("Loaded plug-in module " + std::string(OVL_MODULE_DIR) + "/" + m.file) +
                          R"( \([^\n]*\), )" + Literal("version " + version + ", host interface 0x07D00500, 1 classes") +
                          "\n");
    EXPECT_TRUE(std::regex_search(r.err, line)) << r.err;
  }
}

}  // namespace
