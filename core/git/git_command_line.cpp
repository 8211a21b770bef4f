// The command line of git: the prefix "--literal-pathspecs" (or "--no-literal-pathspecs"), the switches
// that keep git from starting programs a repository configures for reading, "-C" and the directory, so
// that git acts on the given directory whatever the current one is and reads paths as patterns only
// where a command asks for that; then the accepted statuses and the failure rule.
#include "core/git/git_command_line.hpp"

#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace {

constexpr std::string_view kGitProgram = "git";
constexpr std::size_t kFailureTextLength = 5000;  // user-perceived characters

// A repository's own configuration could otherwise make a read start a program: core.fsmonitor is
// run by every index refresh (status, diff), log.showSignature runs gpg.program for each signed commit
// that log, show or stash list meets, and the index refresh of status (an optional lock) and of diff
// (diff.autoRefreshIndex, which takes no notice of optional locks) writes the index, taking index.lock
// away from the user's git and running post-index-change. The monitor only speeds status up, the
// signature check prints nothing that is parsed, and the refresh only saves later runs some hashing
// (a diff without it still prints nothing for a file whose content is unchanged): switching them off
// changes no result. Command-line configuration also reaches the git processes that git itself
// starts (submodules, stash list's log).
constexpr std::array<std::string_view, 7> kQuietSwitches = {
    "--no-optional-locks",     "-c", "core.fsmonitor=false",       "-c",
    "log.showSignature=false", "-c", "diff.autoRefreshIndex=false"};

}  // namespace

GitCommandLine::GitCommandLine(std::string executable, ProcessRunner runner)
    : executable_(std::move(executable)), runner_(std::move(runner)) {}

std::string GitCommandLine::resolveExecutable() { return ProcessRunner::resolve(kGitProgram); }

std::vector<std::string> GitCommandLine::arguments(LiteralPaths literalPaths, const std::string& directory,
                                                   const std::vector<std::string>& arguments) {
  std::vector<std::string> list;
  list.reserve(arguments.size() + kQuietSwitches.size() + 3);
  list.emplace_back(literalPaths == LiteralPaths::on ? "--literal-pathspecs" : "--no-literal-pathspecs");
  list.insert(list.end(), kQuietSwitches.begin(), kQuietSwitches.end());
  list.emplace_back("-C");
  list.push_back(directory);
  list.insert(list.end(), arguments.begin(), arguments.end());
  return list;
}

std::string GitCommandLine::failureMessage(const CommandResult& result) {
  const std::string chosen = result.error.empty() ? result.text() : result.errorText();
  std::string message = trimWhitespace(graphemePrefix(chosen, kFailureTextLength));
  if (message.empty()) message = detail::messages::gitFailed(result.status);
  return message;
}

CommandResult GitCommandLine::run(const std::string& directory, const GitCommand& command,
                                  std::stop_token token) const {
  const ProcessRequest process{
      .executable = executable_,
      .arguments = arguments(command.literalPaths, directory, command.arguments),
      .directory = directory,
      .input = command.input,
      .timeout = command.timeout,
      .environment = command.environment,
      .limit = command.limit,
  };
  CommandResult result = runner_.run(process, std::move(token));
  if (!command.accepted.contains(result.status)) throw VellError(failureMessage(result));
  return result;
}

Bytes withoutFinalLineFeed(Bytes bytes) {
  if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  return bytes;
}

}  // namespace vell
