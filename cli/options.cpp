// Option parsing: one left-to-right walk; comparisons are exact and case-sensitive.
#include "cli/options.hpp"

#include "cli/messages.hpp"

namespace vell::cli {

namespace {

bool isHelpFlag(const std::string& argument) { return argument == "--help" || argument == "-h"; }

}  // namespace

OpenOptions parseOpenOptions(std::span<const std::string> arguments) {
  OpenOptions options;
  bool optionsEnded = false;
  bool positionalSeen = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    // After "--" a leading dash no longer matters: "open -- -repo" gives the path "-repo". Before
    // it, a lone "-" counts as an option and ends as an unknown one.
    const bool isOption = !optionsEnded && !argument.empty() && argument.front() == '-';
    if (!isOption) {
      // The flag is needed because options.path starts as ".", which a user may also type.
      if (positionalSeen || argument.empty()) throw UsageError(messages::kOneDirectory);
      options.path = argument;
      positionalSeen = true;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--window" || argument == "--tab") {
      // The value reuse doubles as "not chosen yet", so a repeated "--tab --tab" is refused too.
      if (options.destination != WorkspaceDestination::reuse) throw UsageError(messages::kWindowTabExclusive);
      options.destination = argument == "--window" ? WorkspaceDestination::window : WorkspaceDestination::tab;
    } else if (argument == "--in" || argument == "--app") {
      const bool isIn = argument == "--in";
      std::optional<std::string>& value = isIn ? options.windowPath : options.appPath;
      // The value is the next argument whatever it looks like: "--in --tab" names a directory "--tab".
      if (index + 1 >= arguments.size() || value || arguments[index + 1].empty()) {
        throw UsageError(isIn ? messages::kInNeedsPath : messages::kAppNeedsPath);
      }
      // Advancing the index here keeps the walk from reading the value again as the directory.
      value = arguments[++index];
    } else if (argument == "--json") {
      options.json = true;
    } else {
      throw UsageError(std::string(messages::kUnknownOption) + argument);
    }
  }
  // Checked after the walk so that "--in" may come before "--tab".
  if (options.windowPath && options.destination != WorkspaceDestination::tab) {
    throw UsageError(messages::kInNeedsTab);
  }
  return options;
}

std::variant<ShowUsage, OpenOptions> parseCommandLine(std::span<const std::string> arguments) {
  if (arguments.size() < 2) return ShowUsage{};
  const std::string& command = arguments[1];
  if (isHelpFlag(command) || command == "help") return ShowUsage{};
  if (command != "open") throw UsageError(messages::kExpectedOpen);
  // Help counts only directly after "open": "open --json --help" fails as an unknown option, and
  // "open help" names a directory.
  if (arguments.size() > 2 && isHelpFlag(arguments[2])) return ShowUsage{};
  // With "open" alone the subspan is empty and the defaults stand.
  return parseOpenOptions(arguments.subspan(2));
}

}  // namespace vell::cli
