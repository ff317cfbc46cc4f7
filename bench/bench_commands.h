// Shell command lines for the benchmarks that run the programs themselves
// (minihost's demo and renders): a word quoted for the shell, and a line run
// with its exit status.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace benchcommands {

// |s| as one word of a POSIX shell line, whatever it holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command line; its exit status (-1 when it did not exit).
inline int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace benchcommands
