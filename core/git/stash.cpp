// Stashes: the list, creating, applying and dropping, and the per-file patches. Git commands:
//   stash list --format=... -z                 the list and the token lookup (read-only)
//   rev-parse --git-path HEAD.lock ...          where HEAD's and the branch's locks would be
//                                              (read-only, ref_locks.cpp)
//   stash push [--include-untracked] -m <msg>  saves the changes; patterns are not literal here, but
//                                              no pathspec is ever passed
//   stash apply [--index] <oid>                applies by object id; never a pop, so a conflicting
//                                              apply keeps the stash
//   stash drop <selector>                      the selector of the object id in a list read just
//                                              before, so a list that moved never drops another stash
//   stash show --include-untracked --patch-with-raw -z ... <oid> --   the stash's files (read-only)
// Object ids are checked (40 or 64 hexadecimal digits) before anything runs, so none is read as an
// option or a revision expression.
#include "core/git/stash.hpp"

#include <algorithm>

#include "core/git/gated.hpp"
#include "core/git/git_arguments.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/ref_names.hpp"
#include "core/model/text.hpp"
#include "core/platform/paths.hpp"

namespace vell {

namespace detail {

std::vector<StashEntry> stashList(const CheckedRoot& root) {
  const CommandResult listing =
      command(root, GitCommand{.arguments = {"stash", "list", std::string(kStashListFormat), "-z"}});
  return readStashList(listing.output);
}

std::optional<std::string> findStash(const CheckedRoot& root, std::string_view token) {
  const CommandResult listing =
      command(root, GitCommand{.arguments = {"stash", "list", std::string(kStashLookupFormat), "-z"}});
  return findStashWithToken(listing.output, token);
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace detail

namespace {

constexpr double kStashTimeout = 120.0;     // push and apply
constexpr double kStashDropTimeout = 60.0;  // drop
constexpr std::string_view kDefaultStashMessagePrefix = "Vell: ";
constexpr std::size_t kDetachedHeadDigits = 8;

// The message trimmed; refused when a line break or NUL remains inside.
std::string singleLineMessage(std::string_view message) {
  std::string trimmed = trimWhitespace(message);
  if (trimmed.find('\0') != std::string::npos || findLineBreak(trimmed)) {
    throw VellError(detail::messages::kStashMessageNotSingleLine);
  }
  return trimmed;
}

std::optional<StashEntry> listed(const std::vector<StashEntry>& list, const std::string& oid) {
  const auto found = std::find_if(list.begin(), list.end(), [&](const StashEntry& entry) { return entry.oid == oid; });
  if (found == list.end()) return std::nullopt;
  return *found;
}

void dropListed(const detail::CheckedRoot& root, const StashEntry& entry) {
  detail::command(root, GitCommand{.arguments = {"stash", "drop", entry.name}, .timeout = kStashDropTimeout});
}

}  // namespace

std::vector<StashEntry> GitService::stashes(const std::string& root, std::stop_token token) const {
  return detail::stashList(detail::uncheckedRoot(commandLine_, root, std::move(token)));
}

void GitService::createStash(const std::string& path, const StashCreation& request, std::stop_token token) {
  const std::string message = singleLineMessage(request.message);
  gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    const WorkingState state = detail::workingState(root);
    if (state.head != request.expectedHead || state.branch != request.expectedBranch) {
      throw VellError(detail::messages::kStashHeadMoved);
    }
    if (state.head.empty()) throw VellError(detail::messages::kStashUnborn);
    detail::requireIdle(root, state);
    detail::requireNoRefLocks(root, state.branch);

    const auto changes = GitParser::status(state.status);
    const bool anything = std::any_of(changes.begin(), changes.end(), [&](const FileChange& change) {
      return request.includeUntracked || !change.untracked();
    });
    if (!anything) {
      throw VellError(request.includeUntracked ? detail::messages::kStashNothingToSave
                                               : detail::messages::kStashNothingTrackedToSave);
    }

    std::string recorded = message;
    if (recorded.empty()) {
      recorded = std::string(kDefaultStashMessagePrefix) +
                 (state.branch ? *state.branch : state.head.substr(0, kDetachedHeadDigits));
    }
    GitArguments arguments{"stash", "push"};
    if (request.includeUntracked) arguments.add("--include-untracked");
    arguments.add("-m").add(std::move(recorded));
    detail::command(
        root, GitCommand{.arguments = arguments.build(), .timeout = kStashTimeout, .literalPaths = LiteralPaths::off});
  });
}

void GitService::applyStash(const std::string& path, const StashEntry& stash, StashApplication options,
                            std::stop_token token) {
  if (!detail::isObjectId(stash.oid)) throw VellError(detail::messages::kStashIdInvalid);
  gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    detail::requireIdle(root, detail::workingState(root));
    if (!listed(detail::stashList(root), stash.oid)) throw VellError(detail::messages::kStashGone);

    GitArguments arguments{"stash", "apply"};
    if (options.restoreIndex) arguments.add("--index");
    arguments.add(stash.oid);
    detail::command(
        root, GitCommand{.arguments = arguments.build(), .timeout = kStashTimeout, .literalPaths = LiteralPaths::off});

    // Someone else may have dropped it meanwhile: then there is nothing left to drop.
    if (!options.dropAfter) return;
    if (const auto entry = listed(detail::stashList(root), stash.oid)) dropListed(root, *entry);
  });
}

void GitService::dropStash(const std::string& path, const StashEntry& stash, std::stop_token token) {
  if (!detail::isObjectId(stash.oid)) throw VellError(detail::messages::kStashIdInvalid);
  gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    const auto entry = listed(detail::stashList(root), stash.oid);
    if (!entry) throw VellError(detail::messages::kStashGone);
    dropListed(root, *entry);
  });
}

std::vector<StashFilePatch> GitService::stashFilePatches(const std::string& root, const StashEntry& stash,
                                                         std::stop_token token) const {
  if (!detail::isObjectId(stash.oid)) throw VellError(detail::messages::kStashPatchIdInvalid);
  const detail::CheckedRoot asGiven = detail::uncheckedRoot(commandLine_, root, std::move(token));
  const CommandResult shown = detail::command(
      asGiven, GitCommand{.arguments = {"stash", "show", "--include-untracked", "--patch-with-raw", "-z", "--no-color",
                                        "--no-ext-diff", "--no-textconv", "--submodule=short", stash.oid, "--"}});
  return StashFilePatch::parse(shown.output);
}

std::string GitService::stashDiff(const std::string& root, const StashEntry& stash, std::stop_token token) const {
  std::string diff;
  for (const StashFilePatch& patch : stashFilePatches(root, stash, std::move(token))) diff += patch.text;
  return diff;
}

}  // namespace vell
