// The versions a user reads: every program's --version (the project's
// version, and the commit of the checkout it was built from), and the
// version of each module minihost -v names as it loads it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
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

// One --version line, taken apart: "NAME X.Y.Z", then " (commit HEX)" with
// twelve hex digits and an optional "-dirty", then the line feed. False for
// any other form.
struct VersionLine {
  std::string program, version, commit;
};
bool ParseVersionLine(const std::string& text, VersionLine* line) {
  const std::size_t space = text.find(' ');
  if (space == std::string::npos || text.empty() || text.back() != '\n') return false;
  line->program = text.substr(0, space);
  std::string rest = text.substr(space + 1, text.size() - space - 2);
  const std::size_t open = rest.find(" (commit ");
  line->version = rest.substr(0, open);
  int dots = 0;
  for (char c : line->version) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  if (dots != 2) return false;
  line->commit.clear();
  if (open == std::string::npos) return true;
  std::string commit = rest.substr(open + 9);
  if (commit.empty() || commit.back() != ')') return false;
  commit.pop_back();
  const std::string dirty = "-dirty";
  if (commit.size() > dirty.size() && commit.compare(commit.size() - dirty.size(), dirty.size(), dirty) == 0)
    commit.resize(commit.size() - dirty.size());
  if (commit.size() != 12) return false;
  for (char c : commit) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
  }
  line->commit = commit;
  return true;
}

TEST(ProgramVersion, EveryProgramNamesTheProjectVersionAndTheCommit) {
  TempDir dir;
  const std::string commit = CheckoutCommit();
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
    VersionLine line;
    ASSERT_TRUE(ParseVersionLine(r.out, &line)) << "'" << r.out << "'";
    EXPECT_EQ(line.program, c.program);
    EXPECT_EQ(line.version, OVL_PROJECT_VERSION);
    // A commit made since the build shows here as a mismatch: build again.
    EXPECT_EQ(line.commit, commit) << "the commit the build recorded is not the checkout's HEAD";
  }
  // Asking for the version starts nothing: no host directory is made.
  EXPECT_FALSE(fs::exists(dir / "home"));
}

// The version each module's resource source gives it, read from that file:
// the text of its "value FileVersion" line.
std::string ResourceFileVersion(const std::string& resourceFile) {
  std::ifstream in(std::string(OVL_SOURCE_DIR) + "/resources/" + resourceFile);
  const std::string key = "value FileVersion \"";
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    const std::size_t end = line.find('"', at + key.size());
    if (end != std::string::npos) return line.substr(at + key.size(), end - at - key.size());
  }
  return {};
}

// The line of |text| that starts with |start|, or "".
std::string LineStartingWith(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) return line;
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
    const std::string line =
        LineStartingWith(r.err, "Loaded plug-in module " + std::string(OVL_MODULE_DIR) + "/" + m.file + " (");
    const std::string end = "), version " + version + ", host interface 0x07D00500, 1 classes";
    ASSERT_FALSE(line.empty()) << r.err;
    EXPECT_TRUE(line.size() > end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0) << line;
  }
}

}  // namespace
