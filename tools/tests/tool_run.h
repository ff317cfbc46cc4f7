// Running the built content tools from the tools' tests.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct RunResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

// |tool| of the build with |args| through the shell, both output streams
// together, stopped after |seconds|; |prefix| (a "cd DIR &&" or
// "NAME=value") stands in front of the command when given.
inline RunResult RunTool(const std::string& tool, const std::string& args, const std::string& prefix = "",
                         int seconds = 60) {
  const std::string command = prefix + " timeout " + std::to_string(seconds) + " " + std::string(OVL_BIN_DIR) + "/" +
                              tool + " " + args + " 2>&1";
  RunResult r;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// |path| in single quotes, for the shell.
inline std::string Q(const std::string& path) { return "'" + path + "'"; }
