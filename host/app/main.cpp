// minihost: the command-line host. It starts the host services, loads the
// plug-in modules and runs one command.
//
//   minihost [--home DIR] [--plugins DIR] [-v] GROUP COMMAND [options] operands
//   minihost --version
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "build_version.h"
#include "cli.h"
#include "commands.h"
#include "host_session.h"
#include "message_value.h"

namespace {

// A first command word with what follows it. |commands| is a function, so a group's list is asked
// for only when it is needed.
struct Group {
  const char* name;
  const char* summary;
  const std::vector<Command>& (*commands)();
};

// The order here is the order in the help. The list is static because Run keeps a pointer to one
// of its elements.
const std::vector<Group>& Groups() {
  static const std::vector<Group> groups = {
      {"image", "image requests through the bitmap manager and its I/O plug-ins", ImageCommands},
      {"run", "a scene script performed as a user would", RunCommands},
      {"render", "a saved scene rendered", RenderCommands},
      {"viewport", "a saved scene as the viewports show it", ViewportCommands},
      {"join", "rendered frames joined into a video", JoinCommands},
      {"demo", "sample subjects placed, rendered and shown", DemoCommands},
      {"catalog", "the content catalogue of the map paths", CatalogCommands},
  };
  return groups;
}

std::string CommandRows(const Group& group) {
  std::string rows;
  for (const Command& c : group.commands()) rows += HelpRow(c.spec.words, c.spec.brief);
  return rows;
}

std::string MainHelp() {
  std::string text =
      "usage: minihost [global options] GROUP COMMAND [options] [operands]\n"
      "\nThe stand-in host: loads every plug-in module of the plug-ins folder and runs\n"
      "one command. 'minihost GROUP COMMAND --help' describes a command.\n\ncommands:\n";
  for (const Group& g : Groups()) text += CommandRows(g);
  text += "\nglobal options:\n" + OptionRows(GlobalOptionSpecs());
  text += "\nexit status: 0 done, 1 the request failed, 2 wrong command line or missing file\n";
  return text;
}

std::string GroupHelp(const Group& group) {
  // The first piece has to be a std::string: two char pointers cannot be added.
  return std::string("usage: minihost [global options] ") + group.name +
         " COMMAND [options] [operands]\n\n" + group.summary + "\n\ncommands:\n" + CommandRows(group);
}

// Finds the command, then parses, checks and runs it. |i| is the index of the next argument to
// look at; help and version requests return before a HostSession is made.
int Run(const std::vector<std::string>& args) {
  std::size_t i = 0;
  bool help = false;
  const GlobalOptions leading = ParseLeadingGlobals(args, &i, &help);
  // Help wins over --version when both lead the line.
  if (leading.version && !help) {
    std::fputs(OvlVersionLine("minihost").c_str(), stdout);
    return kExitOk;
  }
  if (i >= args.size()) {
    if (help) {
      std::fputs(MainHelp().c_str(), stdout);
      return kExitOk;
    }
    throw UsageError("no command given (see 'minihost --help')");
  }
  const Group* group = nullptr;
  for (const Group& g : Groups()) {
    if (args[i] == g.name) group = &g;
  }
  if (group == nullptr) throw UsageError("unknown command '" + MessageValue(args[i]) + "'");
  ++i;

  const Command* command = nullptr;
  // A group of one command of the group's own name ("run", "render") takes
  // its operands right after that word.
  const bool oneWord = group->commands().size() == 1 && std::string(group->commands()[0].spec.words) == group->name;
  if (oneWord) {
    command = &group->commands()[0];
    // Steps back onto the group's word, so that the shared ++i below lands on the first operand:
    // for "render x" |i| goes 0, 1, 0, 1.
    --i;
  } else if (i < args.size()) {
    for (const Command& c : group->commands()) {
      // The command words are "<group> <name>".
      if (std::string(c.spec.words) == std::string(group->name) + " " + args[i]) command = &c;
    }
  }
  // No command is left in three cases: help was asked for, before or right after the group's word;
  // the line ended; or the word is unknown. The end must be ruled out before args[i] is read.
  if (command == nullptr) {
    if (help || (i < args.size() && (args[i] == "--help" || args[i] == "-h"))) {
      std::fputs(GroupHelp(*group).c_str(), stdout);
      return kExitOk;
    }
    if (i >= args.size()) {
      throw UsageError(std::string("'") + group->name + "' needs a command (see 'minihost " +
                       group->name + " --help')");
    }
    throw UsageError(std::string("unknown command '") + group->name + " " + MessageValue(args[i]) + "'");
  }
  ++i;

  // A --help given before the command words; one after them is reported by ParseCommandArgs below.
  if (help) {
    std::fputs(CommandHelp(command->spec).c_str(), stdout);
    return kExitOk;
  }
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  ParsedArgs parsed = ParseCommandArgs(command->spec, rest, &help);
  if (help) {
    std::fputs(CommandHelp(command->spec).c_str(), stdout);
    return kExitOk;
  }
  // Options given in front of the command words count as well; later ones win.
  if (!parsed.global.home) parsed.global.home = leading.home;
  // Taken from the leading options only where the command's own left it unset, so "--plugins a ...
  // --plugins b" uses b.
  if (!parsed.global.plugins) parsed.global.plugins = leading.plugins;
  // A switch cannot be unset, so either place turns it on.
  parsed.global.verbose = parsed.global.verbose || leading.verbose;
  if (parsed.global.version) {
    std::fputs(OvlVersionLine("minihost").c_str(), stdout);
    return kExitOk;
  }

  // Checked before the HostSession exists, so a wrong command line fails without starting it.
  command->checkArgs(parsed);
  // |mapPaths| may be unset for a command; the session then gets an empty list.
  const std::vector<SceneMapPath> mapPaths = command->mapPaths ? command->mapPaths(parsed) : std::vector<SceneMapPath>{};
  HostSession host(parsed.global, mapPaths);
  return command->run(parsed, host);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The first handler that matches is used, so the one for std::exception, the base of
  // filesystem_error, has to come after it. UsageError alone ends with kExitUsage; the rest give
  // kExitFailed.
  try {
    return Run(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "minihost: %s\n", e.what());
    return kExitUsage;
  } catch (const std::filesystem::filesystem_error& e) {
    // A file call that no command expected to fail: its path, once.
    std::fprintf(stderr, "minihost: '%s': %s\n", MessageValue(e.path1().string()).c_str(), e.code().message().c_str());
    return kExitFailed;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minihost: %s\n", e.what());
    return kExitFailed;
  } catch (...) {
    std::fprintf(stderr, "minihost: stopped by an unknown error\n");
    return kExitFailed;
  }
}
