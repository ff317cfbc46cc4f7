// Command-line parsing of minihost: a table of commands, each with its
// options and operands, parsed the same way for every command.
//
// Errors of the user's making (an unknown option, a missing operand, a value
// that is not a number) are thrown as UsageError; main prints its one-line
// message and exits with kExitUsage.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Exit codes of every command.
constexpr int kExitOk = 0;       // the request succeeded
constexpr int kExitFailed = 1;   // the request ran and failed; the reason is on stderr
constexpr int kExitUsage = 2;    // the command line (or a file it names) is wrong

// A mistake in the command line, with a message that names what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of a command: "--name" (or "-n"), with a value when |valueName|
// is not empty ("--name VALUE" or "--name=VALUE").
struct OptionSpec {
  const char* name;       // with its dashes: "--frame", "-o", "-v"
  const char* valueName;  // "" for a switch
  const char* help;       // null: not listed in the help (minihost's own use)
};

// The options every command accepts, before or after the command words.
struct GlobalOptions {
  std::optional<std::string> home;     // --home DIR
  std::optional<std::string> plugins;  // --plugins DIR
  bool verbose = false;                // -v
  bool version = false;                // --version: print the version, run nothing
};

// What one command line said, after the command words.
struct ParsedArgs {
  GlobalOptions global;
  std::vector<std::string> operands;
  std::map<std::string, std::string> values;  // options with a value, by name: the last one given
  std::map<std::string, std::vector<std::string>> allValues;  // every value of each, in order
  std::map<std::string, bool> switches;       // switches given, by name

  bool Has(const std::string& name) const;
  // The value of |name|, or null when the option was not given. An option
  // given more than once keeps its last value here.
  const std::string* Value(const std::string& name) const;
  // Every value given to |name|, in order; empty when it was not given.
  std::vector<std::string> Values(const std::string& name) const;
};

// A command: its words ("image info"), what it takes and what it does.
struct CommandSpec {
  const char* words;
  const char* operands;  // the operand part of the synopsis: "NAME"
  std::size_t minOperands;
  std::size_t maxOperands;
  const char* brief;        // one line for the command list
  const char* description;  // the paragraph of its help text
  std::vector<OptionSpec> options;
};

// The options every command takes; listed in every help text.
const std::vector<OptionSpec>& GlobalOptionSpecs();

// Parses |args| (everything after the command words) for |spec|: the global
// options and the command's own options anywhere, the operands in order, "--"
// ending the options. Throws UsageError. When "--help" or "-h" stands in
// front of any "--", sets |helpRequested| and checks nothing else; so does
// "--version", setting the result's global.version instead.
ParsedArgs ParseCommandArgs(const CommandSpec& spec, const std::vector<std::string>& args,
                            bool* helpRequested);

// Parses the global options in front of the command words, starting at
// |*index|, and leaves |*index| at the first word that is not one of them.
// Sets |helpRequested| for "--help"/"-h". Throws UsageError.
GlobalOptions ParseLeadingGlobals(const std::vector<std::string>& args, std::size_t* index,
                                  bool* helpRequested);

// The help text of one command: synopsis, description, its options and the
// global options.
std::string CommandHelp(const CommandSpec& spec);

// One line of a help list: "  <left>", padded to a column, then |text|.
std::string HelpRow(const std::string& left, const std::string& text);
// The help rows of |options|, one a line.
std::string OptionRows(const std::vector<OptionSpec>& options);

// Reads a whole decimal integer in [min, max] from the value of |option|;
// throws UsageError naming the option otherwise.
int ParseIntOption(const std::string& option, const std::string& text, int min, int max);

// The message of a value that is no whole number in [min, max]: "WHAT needs
// a whole number (MIN to MAX), not 'TEXT'" (the text as MessageValue shows
// it). ParseIntOption's, and that of a stored setting held to an option's
// limits.
std::string WholeNumberMessage(const std::string& what, const std::string& text, int min, int max);
