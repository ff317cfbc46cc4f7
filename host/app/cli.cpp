/*
 * Turns command lines into options and operands by looking names up in option tables, and lays out
 * the help text from the same tables. ParseLeadingGlobals reads the options before the command and
 * leaves the index at the first argument that is not one; ParseCommandArgs reads a command's
 * arguments, among which global options may appear too. Each returns its own GlobalOptions, and
 * nothing here merges the two. Wrong input throws UsageError, whereas a help request only sets the
 * caller's flag, which has to be false beforehand and tested afterwards.
 */
#include "cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <sstream>

#include "message_value.h"

namespace {

// Matches the whole name, so a shortened option is not found. The result points into |table|,
// which must outlive it; null means no match.
const OptionSpec* FindOption(const std::vector<OptionSpec>& table, const std::string& name) {
  for (const OptionSpec& o : table) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// Splits "--name=value" into its two halves; other arguments stay whole.
void SplitInlineValue(const std::string& arg, std::string* name, std::optional<std::string>* value) {
  // Splits at the first '=', so "--name=a=b" gives the value "a=b". "-o=x" stays whole because it
  // lacks the double dash, and "--name=" gives a value that is present but empty.
  const std::size_t eq = arg.find('=');
  if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    *name = arg.substr(0, eq);
    *value = arg.substr(eq + 1);
  } else {
    *name = arg;
    value->reset();
  }
}

// Takes the value of |option|: the inline one or the next argument.
std::string TakeValue(const OptionSpec& option, const std::optional<std::string>& inlineValue,
                      const std::vector<std::string>& args, std::size_t* i) {
  // An inline value wins even when empty, and leaves the index alone.
  if (inlineValue) return *inlineValue;
  if (*i + 1 >= args.size()) {
    throw UsageError(std::string("option '") + option.name + "' needs a value (" +
                     option.valueName + ")");
  }
  // Moves the caller's index onto the value, so the caller's loop then steps past it. The value is
  // taken whatever it looks like: "--map-path --json" names a folder "--json".
  return args[++*i];
}

// Applies one global option; false when |option| is not one.
bool ApplyGlobal(const OptionSpec& option, const std::string& value, GlobalOptions* global) {
  const std::string name = option.name;
  if (name == "--home") {
    // Both "--home=" and an empty next argument arrive here as an empty string.
    if (value.empty()) throw UsageError("option '--home' needs a directory");
    global->home = value;
  } else if (name == "--plugins") {
    if (value.empty()) throw UsageError("option '--plugins' needs a directory");
    global->plugins = value;
  } else if (name == "-v") {
    global->verbose = true;
  } else if (name == "--version") {
    global->version = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Names include their dashes. A global option that ApplyGlobal took is in |global| instead and is
// not found here.
bool ParsedArgs::Has(const std::string& name) const {
  return switches.count(name) != 0 || values.count(name) != 0;
}

// For a repeated option this is the last value given. The pointer goes into this object's map, so
// it must not outlive the object.
const std::string* ParsedArgs::Value(const std::string& name) const {
  auto it = values.find(name);
  return it != values.end() ? &it->second : nullptr;
}

// Every value in command-line order, or an empty vector when the option was not given.
std::vector<std::string> ParsedArgs::Values(const std::string& name) const {
  auto it = allValues.find(name);
  return it != allValues.end() ? it->second : std::vector<std::string>();
}

// An empty value name marks a switch. The table is static, so pointers from FindOption stay valid.
const std::vector<OptionSpec>& GlobalOptionSpecs() {
  static const std::vector<OptionSpec> table = {
      {"--home", "DIR", "the host's own directory (ini file, plug-in settings below it)"},
      {"--plugins", "DIR",
       "the folder of plug-in modules to load (default: " MINIHOST_PLUGINS_FROM_BIN " from the program's own folder)"},
      {"-v", "", "write diagnostics to standard error (each module loaded, with its version)"},
      {"--version", "", "show the version and exit"},
      {"--help", "", "show this help"},
  };
  return table;
}

GlobalOptions ParseLeadingGlobals(const std::vector<std::string>& args, std::size_t* index,
                                  bool* helpRequested) {
  GlobalOptions global;
  // A reference, so the steps made here and in TakeValue reach the caller: for "-v --home /h
  // catalog" starting at 0, the index ends at 3.
  std::size_t& i = *index;
  for (; i < args.size(); ++i) {
    if (IsHelp(args[i])) {
      *helpRequested = true;
      // Goes on after a help request, so that the index still reaches the command.
      continue;
    }
    if (args[i].empty() || args[i][0] != '-') break;
    std::string name;
    std::optional<std::string> inlineValue;
    SplitInlineValue(args[i], &name, &inlineValue);
    const OptionSpec* option = FindOption(GlobalOptionSpecs(), name);
    if (option == nullptr) throw UsageError("unknown option '" + MessageValue(name) + "'");
    // Tests whether a value is present, not what it holds, so "--version=" is refused as well.
    if (*option->valueName == '\0' && inlineValue) {
      throw UsageError("option '" + name + "' takes no value");
    }
    const std::string value =
        *option->valueName != '\0' ? TakeValue(*option, inlineValue, args, &i) : std::string();
    // The result can be ignored: --help, the one table entry ApplyGlobal does not take, has been
    // dealt with above.
    ApplyGlobal(*option, value, &global);
  }
  return global;
}

ParsedArgs ParseCommandArgs(const CommandSpec& spec, const std::vector<std::string>& args,
                            bool* helpRequested) {
  ParsedArgs parsed;
  // Asking for help (or the version) wins over whatever else is wrong on
  // the line.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    // This pass does not know which arguments are option values, so "--map-path --help" asks for
    // help too. The early return skips the operand limits, so the caller must test for help and
    // version before using the result.
    if (IsHelp(arg)) {
      *helpRequested = true;
      return parsed;
    }
    if (arg == "--version") {
      parsed.global.version = true;
      return parsed;
    }
  }
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are operands. "-5" is looked up as an option unless it
    // follows "--" or is taken as an option's value.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name;
    std::optional<std::string> inlineValue;
    SplitInlineValue(arg, &name, &inlineValue);
    // The command's own table comes first, so its option hides a global one of the same name and
    // ApplyGlobal is not called for it.
    const OptionSpec* option = FindOption(spec.options, name);
    const bool global = option == nullptr;
    if (global) option = FindOption(GlobalOptionSpecs(), name);
    if (option == nullptr) {
      throw UsageError("unknown option '" + MessageValue(name) + "' for '" + spec.words + "'");
    }
    if (*option->valueName == '\0') {
      if (inlineValue) throw UsageError("option '" + name + "' takes no value");
      if (!global || !ApplyGlobal(*option, "", &parsed.global)) parsed.switches[name] = true;
      continue;
    }
    const std::string value = TakeValue(*option, inlineValue, args, &i);
    if (!global || !ApplyGlobal(*option, value, &parsed.global)) {
      // After "--map-path a --map-path b", |values| holds "b" and |allValues| holds both.
      parsed.values[name] = value;
      parsed.allValues[name].push_back(value);
    }
  }
  if (parsed.operands.size() < spec.minOperands) {
    throw UsageError(std::string("'") + spec.words + "' needs " + spec.operands +
                     " (see 'minihost " + spec.words + " --help')");
  }
  // The operand at index maxOperands is the first surplus one: with a limit of 0 and operands "x
  // y", the message names "x".
  if (parsed.operands.size() > spec.maxOperands) {
    throw UsageError(std::string("unexpected argument '") + MessageValue(parsed.operands[spec.maxOperands]) +
                     "' for '" + spec.words + "'");
  }
  return parsed;
}

std::string CommandHelp(const CommandSpec& spec) {
  std::ostringstream out;
  out << "usage: minihost [global options] " << spec.words;
  if (!spec.options.empty()) out << " [options]";
  if (*spec.operands != '\0') out << " " << spec.operands;
  out << "\n\n" << spec.description << "\n";
  if (!spec.options.empty()) {
    out << "\noptions:\n" << OptionRows(spec.options);
  }
  out << "\nglobal options:\n" << OptionRows(GlobalOptionSpecs());
  return out.str();
}

std::string HelpRow(const std::string& left, const std::string& text) {
  constexpr std::size_t kColumn = 24;
  std::string row = "  " + left;
  // Pads to column 24 but keeps at least two spaces: "  -v" grows from 4 to 24 characters, while a
  // 30-character row grows to 32 and pushes its text right.
  row.resize(std::max(row.size() + 2, kColumn), ' ');
  return row + text + "\n";
}

std::string OptionRows(const std::vector<OptionSpec>& options) {
  std::string rows;
  for (const OptionSpec& o : options) {
    // A null help text hides the row only; FindOption still accepts the option.
    if (o.help == nullptr) continue;  // an option for minihost's own use
    std::string left = o.name;
    if (*o.valueName != '\0') left += std::string(" ") + o.valueName;
    rows += HelpRow(left, o.help);
  }
  return rows;
}

std::string WholeNumberMessage(const std::string& what, const std::string& text, int min, int max) {
  return what + " needs a whole number (" + std::to_string(min) + " to " + std::to_string(max) + "), not '" +
         MessageValue(text) + "'";
}

int ParseIntOption(const std::string& option, const std::string& text, int min, int max) {
  // strtol does not clear errno on success, so an old ERANGE would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The empty text needs its own test, since strtol reads it as 0 with |end| at the terminator.
  // "12x" stops at the 'x' and is refused; leading blanks and a sign are accepted. The limits are
  // ints, so the cast below loses nothing.
  if (text.empty() || *end != '\0' || errno == ERANGE || value < min || value > max)
    throw UsageError(WholeNumberMessage("option '" + MessageValue(option) + "'", text, min, max));
  return static_cast<int>(value);
}
