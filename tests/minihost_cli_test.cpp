// The command line of minihost: help texts, one-line usage errors with exit
// status 2, and the host directory made on first use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minihost_test_support.h"

namespace {

using namespace minihost_test;

const std::string kMinihost = BinPath("minihost");

// Counts newline characters, not stretches of text: "a\nb" gives 1, and so does "a\n", while an
// empty string or a message without a final newline gives 0.
int LineCount(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Runs minihost once per case and expects status 0, the help on standard output and nothing on
// standard error.
TEST(MinihostCli, EveryCommandHasHelp) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string synopsis;  // what the usage line must name
  };
  // The help flag may stand before or after the command words: "--help image info" and "image info
  // --help" must give the same synopsis. The text is searched for anywhere in the output, so a
  // case can also name an option, as the one for render does.
  const std::vector<Case> cases = {
      {{"--help"}, "usage: minihost [global options] GROUP COMMAND"},
      {{"image", "--help"}, "usage: minihost [global options] image COMMAND"},
      {{"image", "info", "--help"}, "usage: minihost [global options] image info NAME"},
      {{"image", "load", "--help"}, "usage: minihost [global options] image load [options] NAME"},
      {{"image", "write", "--help"}, "usage: minihost [global options] image write [options] IN.png OUT"},
      {{"image", "config", "-h"}, "usage: minihost [global options] image config [options] EXT"},
      {{"image", "about", "--help"}, "usage: minihost [global options] image about EXT"},
      {{"--help", "image", "info"}, "usage: minihost [global options] image info NAME"},
      {{"join", "--help"}, "usage: minihost [global options] join [options] FRAMES..."},
      {{"render", "--help"}, "--jobs N"},
      // Help wins over what else is wrong on the line.
      {{"image", "load", "--bogus", "--help"}, "image load"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunProgram(dir, kMinihost, c.args);
    // back() needs a non-empty vector, so each case in this table must hold at least one argument.
    // The empty command line is a usage error and is tested with those.
    EXPECT_EQ(r.exitCode, 0) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.out.find(c.synopsis), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // A command's help lists its own options and the global ones.
  const RunResult r = RunProgram(dir, kMinihost, {"image", "config", "--help"});
  for (const char* option : {"--quality", "--smoothing", "--set", "--cancel", "--home", "--plugins", "-v"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  // What minihost passes to its own worker processes is not listed.
  EXPECT_EQ(RunProgram(dir, kMinihost, {"render", "--help"}).out.find("--worker"), std::string::npos);
}

// The form of a usage error: status 2, one line on standard error that starts with "minihost: "
// and names the culprit, and nothing on standard output.
TEST(MinihostCli, UsageErrorsAreOneLineWithStatus2) {
  TempDir dir;
  // Among the cases only the one with the absent plug-in folder is given this directory. That it
  // does not exist at the end shows that the folder is refused before the host directory is made.
  const std::string home = dir / "home";
  const std::string png = dir / "in.png";
  // The file must exist, since a missing input is an error of its own (the missing.png case) and
  // would hide the one in --frame. As a regular file it also serves as a --home that cannot be a
  // directory.
  WriteText(png, "not looked at: the command line is refused first");
  struct Case {
    std::vector<std::string> args;
    std::string mentions;  // what the message must name
  };
  // Numeric cases sit at the edges: quality is refused at 0 and at 101, and a control ID at -1 and
  // at 65536, one more than 16 bits hold. An option left out and an option without its value are
  // separate cases: the first "image load" lacks -o, the second ends with it.
  const std::vector<Case> cases = {
      {{}, "no command"},
      {{"paint"}, "'paint'"},
      {{"image"}, "'image' needs a command"},
      {{"image", "resize"}, "'image resize'"},
      {{"--bogus", "image", "info", "x.ovl"}, "'--bogus'"},
      {{"image", "info", "x.ovl", "--bogus"}, "'--bogus'"},
      {{"image", "info"}, "NAME"},
      {{"image", "info", "a.ovl", "b.ovl"}, "'b.ovl'"},
      {{"image", "load", "x.ovl"}, "-o"},
      {{"image", "load", "x.ovl", "-o"}, "'-o'"},
      {{"image", "write", png}, "IN.png OUT"},
      {{"image", "write", dir / "missing.png", dir / "x.ovl"}, "missing.png"},
      {{"image", "write", png, dir / "x.ovl", "--frame", "seven"}, "'--frame'"},
      {{"image", "write", png, dir / "x.ovl", "--frame", "-1"}, "'--frame'"},
      {{"image", "config", "ovl", "--quality", "0"}, "'--quality'"},
      {{"image", "config", "ovl", "--quality", "101"}, "'--quality'"},
      {{"image", "config", "ovl", "--smoothing", "12x"}, "'--smoothing'"},
      {{"image", "config", "ovl", "--cancel=yes"}, "'--cancel'"},
      {{"image", "config", "ovl", "--set"}, "'--set' needs a value (ID=VALUE)"},
      {{"image", "config", "ovl", "--set", "IDC_QUALITY"}, "(no '=')"},
      {{"image", "config", "ovl", "--set", "=5"}, "'=5'"},
      {{"image", "config", "ovl", "--set", "-1=5"}, "'-1=5'"},
      {{"image", "config", "ovl", "--set", "65536=5"}, "'65536=5'"},
      {{"image", "config", "ovl", "--set", "IDC-QUALITY=5"}, "'IDC-QUALITY=5'"},
      {{"image", "config", "ovl", "--set", "IDC_QUALITY=fast"}, "'IDC_QUALITY=fast'"},
      {{"image", "config", "ovl", "--set", "IDC_QUALITY="}, "'IDC_QUALITY='"},
      {{"image", "config", "ovl", "--set", "IDC_QUALITY=\"\""}, "a text VALUE cannot be empty"},
      {{"image", "config", "ovl", "--set", "IDC_QUALITY=1", "--set", "IDC_SMOOTHING=nan"}, "'IDC_SMOOTHING=nan'"},
      {{"--home", home, "--plugins", dir / "no-such-folder", "image", "info", "x.ovl"}, "no-such-folder"},
      {{"--home", png, "--plugins", dir.path().string(), "image", "info", "x.ovl"}, "in.png"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const RunResult r = RunProgram(dir, kMinihost, args);
    std::string line;
    // The arguments joined for the failure messages, so that a failing case can be told from the
    // others.
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(r.exitCode, 2) << line << "\n" << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << line << "\n" << r.err;
    // With a start position of 0, rfind can match only at the very beginning, so this tests the
    // prefix.
    EXPECT_EQ(r.err.rfind("minihost: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(r.out, "") << line;
  }
  // A refused command line made nothing: no host directory, no output.
  EXPECT_FALSE(fs::exists(home));
  // Three "image write" cases name this path as their output, so one check after the loop covers
  // them.
  EXPECT_FALSE(fs::exists(dir / "x.ovl"));
}

TEST(MinihostCli, HostDirectoryIsMadeOnFirstUse) {
  TempDir dir;
  // Two levels that do not exist yet, so minihost has to make the parent as well.
  const std::string home = dir / "deep/home";
  // Global options may stand before the command words or among its options.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--home", home, "image", "info", dir / "missing.ovl"},
        std::vector<std::string>{"image", "info", dir / "missing.ovl", "--home=" + home}}) {
    // Removed before each run, so that the second form of the option must make the directory
    // itself and cannot pass on what the first left.
    fs::remove_all(dir / "deep");
    const RunResult r = RunProgram(dir, kMinihost, args);
    // Status 1, not 2: the command line is well formed and the work fails on the missing file, yet
    // the host directory is there afterwards.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(fs::is_directory(home + "/plugcfg"));
  }
}

// Two runs on the same file that differ only in --plugins; the error code tells which modules were
// at hand, 13 with the default folder and 4 with the broken one.
TEST(MinihostCli, PluginsFolderChoosesTheModules) {
  TempDir dir;
  const std::string home = dir / "home";
  const std::string ovl = dir / "x.ovl";
  WriteText(ovl, "any bytes");
  // The build's folder by default: the reader plug-in answers (and finds no
  // datastream in these bytes).
  RunResult r = RunProgram(dir, kMinihost, {"--home", home, "image", "info", ovl});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("(code 13)"), std::string::npos) << r.err;
  // A folder whose one module is not a module: a warning naming it, and no
  // plug-in for the name.
  const std::string plugins = dir / "plugins";
  fs::create_directories(plugins);
  WriteText(plugins + "/broken.bmi", "not a shared library");
  r = RunProgram(dir, kMinihost, {"--home", home, "--plugins", plugins, "image", "info", ovl});
  // A module that cannot be loaded gives a warning and the run goes on to fail with status 1,
  // whereas a plug-in folder that does not exist is a usage error with status 2.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("minihost: warning: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("broken.bmi"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(code 4)"), std::string::npos) << r.err;
}

TEST(MinihostCli, DefaultHostDirectoryFollowsXdgDataHome) {
  TempDir dir;
  const std::string data = dir / "data";
  // Run through the shell so that the variable is set for this one process and not for the test
  // program. The quoting keeps each path a single word.
  const std::string command = "XDG_DATA_HOME=" + ShellQuote(data) + " " + ShellQuote(kMinihost) +
                              " image info " + ShellQuote(dir / "missing.ovl") + " >/dev/null 2>&1";
  // std::system returns a wait status, from which WEXITSTATUS takes the exit code: a raw 256 on
  // Linux means status 1.
  EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
  EXPECT_TRUE(fs::is_directory(data + "/minihost/plugcfg"));
}

}  // namespace
