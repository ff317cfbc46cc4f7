// The command table of minihost: every command's words, options and the
// function that runs it.
#pragma once

#include <vector>

#include "cli.h"
#include "scene_io.h"

class HostSession;

// One command. |checkArgs| validates the parsed command line before the host
// starts (files that must exist, numbers in range) and throws UsageError;
// |mapPaths| (null for none) names the map paths the session searches in
// front of the host's own, also before the host starts; |run| does the work
// in a started host and returns the exit code.
struct Command {
  CommandSpec spec;
  void (*checkArgs)(const ParsedArgs& args);
  int (*run)(const ParsedArgs& args, HostSession& host);
  std::vector<SceneMapPath> (*mapPaths)(const ParsedArgs& args) = nullptr;
};

// The "image ..." commands.
const std::vector<Command>& ImageCommands();
// "run" and "render": commands of one word.
const std::vector<Command>& RunCommands();
const std::vector<Command>& RenderCommands();
const std::vector<Command>& ViewportCommands();
const std::vector<Command>& DemoCommands();
const std::vector<Command>& CatalogCommands();
const std::vector<Command>& JoinCommands();
