// History ranges and pages. Git commands, all read-only:
//   for-each-ref --count=1 --format=%(refname)%00%(upstream) <branch>   the branch's upstream
//   status --porcelain=v2 --branch ...                                  the upstream of an unborn HEAD
//   config --get branch.<name>.remote                                   which remote owns that upstream
//   rev-parse --verify --quiet <tracked>^{commit}                       does the tracked ref resolve
//   rev-parse --revs-only <range>                                       the tips of the range
//   log --topo-order --skip=N -n 51 -z --format=... <range> --           one page
// Every range argument is followed by "--", so git never reads one as a path; a page is consistent
// because the tips are read before and after the log and the page is dropped when they differ.
#include "core/git/history.hpp"

#include <algorithm>
#include <limits>

#include "core/git/gated.hpp"
#include "core/git/git_arguments.hpp"
#include "core/git/git_core.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/ref_names.hpp"
#include "core/platform/crypto.hpp"

namespace vell {

namespace detail {

namespace {

// The upstream of an unborn HEAD, from git's status header, when HEAD is on `branchRef` and the
// reported upstream belongs to the branch's configured remote. A header names the upstream only as
// "<remote>/<branch>" (or as a bare branch for a local upstream), so without that check an upstream
// on the local repository would turn into a remote-tracking ref that no remote owns.
std::optional<std::string> unbornUpstream(const CheckedRoot& root, const std::string& fullName,
                                          const std::optional<std::string>& branch) {
  if (!branch || fullName != branchRef(*branch)) return std::nullopt;
  const auto status = command(root, GitCommand{.arguments = {"status", "--porcelain=v2", "--branch",
                                                             "--no-ahead-behind", "--untracked-files=no", "-z"}});
  const std::optional<std::string> upstream = GitParser::statusUpstream(status.output);
  if (!upstream) return std::nullopt;
  const std::string remote = line(root, {"config", "--get", "branch." + *branch + ".remote"}, accept::keyUnset);
  if (remote.empty() || remote == "." || !upstream->starts_with(remote + "/")) return std::nullopt;
  std::string tracked = std::string(kRemoteRefPrefix) + *upstream;
  validateRef(tracked);
  return tracked;
}

std::string digestBytes(std::string_view data) {
  Sha256 digest;
  digest.update(data);
  const std::string hex = digest.hexDigest();
  const auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1])));
  }
  return bytes;
}

Bytes tips(const CheckedRoot& root, const std::vector<std::string>& range) {
  std::vector<std::string> arguments = {"rev-parse", "--revs-only"};
  arguments.insert(arguments.end(), range.begin(), range.end());
  return command(root, GitCommand{.arguments = std::move(arguments)}).output;
}

}  // namespace

std::vector<std::string> logArguments(const LogRead& read) {
  GitArguments arguments{"log"};
  if (read.order == LogRead::Order::topological) arguments.add("--topo-order");
  if (read.skip) arguments.add("--skip=" + std::to_string(*read.skip));
  arguments.add("-n").add(std::to_string(read.count)).add("-z");
  if (read.literalMatch) arguments.add("--regexp-ignore-case").add("--fixed-strings");
  arguments.add(std::string(GitParser::commitFormat));
  if (read.literalMatch) arguments.add(*read.literalMatch);
  return arguments.add(read.revisions).paths({}).build();
}

std::optional<std::string> trackedRemoteRef(const CheckedRoot& root, const std::string& branchRef) {
  // A for-each-ref pattern also matches the refs below it ("refs/heads/feat" lists
  // "refs/heads/feat/x"), so the answer counts only when it names the branch itself. The refname
  // order puts the branch before anything below it.
  const auto listing = command(
      root, GitCommand{.arguments = {"for-each-ref", "--count=1", "--format=%(refname)%00%(upstream)", branchRef}});
  const std::string record = withoutFinalLineFeed(listing.output);
  std::string upstream;
  if (const auto separator = record.find('\0'); separator != std::string::npos) {
    if (std::string_view(record).substr(0, separator) == branchRef) upstream = record.substr(separator + 1);
  }
  if (!upstream.empty()) {
    if (!upstream.starts_with(kRemoteRefPrefix)) return std::nullopt;
    validateRef(upstream);
    return upstream;
  }
  const Head current = head(root);
  if (!current.objectId.empty()) return std::nullopt;
  return unbornUpstream(root, branchRef, current.branch);
}

std::vector<std::string> historyRange(const CheckedRoot& root, const std::optional<std::string>& ref) {
  if (!ref) return {"--all", "HEAD"};
  validateRef(*ref);
  if (!ref->starts_with(kBranchRefPrefix)) return {*ref};
  const auto tracked = trackedRemoteRef(root, *ref);
  if (!tracked) return {*ref};
  const auto check = command(root, GitCommand{.arguments = {"rev-parse", "--verify", "--quiet", *tracked + "^{commit}"},
                                              .accepted = accept::noSuchObject});
  if (check.status != 0) return {*ref};
  return {*ref, *tracked};
}

bool isValidHistoryOffset(std::int64_t offset) noexcept {
  return offset >= 0 && offset <= std::numeric_limits<std::int64_t>::max() - GitService::historyPageSize;
}

CommitHistoryPage readHistoryPage(const CheckedRoot& root, const std::optional<std::string>& ref, std::int64_t offset,
                                  const std::optional<CommitHistoryScope>& expected) {
  if (!isValidHistoryOffset(offset)) throw VellError(messages::kHistoryOffsetInvalid);
  const auto range = historyRange(root, ref);
  const Bytes before = tips(root, range);

  std::string digested;
  for (std::size_t i = 0; i < range.size(); ++i) {
    if (i != 0) digested.push_back('\0');
    digested += range[i];
  }
  digested += before;
  CommitHistoryScope scope{.ref = ref, .revision = digestBytes(digested)};
  if (expected && !(*expected == scope)) throw VellError(messages::kHistoryChanged);

  // git reads --skip as a C int: a larger number wraps (2^32 skips nothing), so it is capped at the
  // largest int, which lies beyond every history git can hold and so still gives the empty page.
  const std::int64_t skip = std::min<std::int64_t>(offset, std::numeric_limits<std::int32_t>::max());
  const auto log = command(
      root, GitCommand{.arguments =
                           logArguments({.revisions = range, .count = GitService::historyPageSize + 1, .skip = skip})});
  auto commits = GitParser::commits(log.output);

  if (historyRange(root, ref) != range) throw VellError(messages::kHistoryChanged);
  if (tips(root, range) != before) throw VellError(messages::kHistoryChanged);

  std::optional<std::int64_t> nextOffset;
  if (commits.size() > static_cast<std::size_t>(GitService::historyPageSize)) {
    commits.resize(GitService::historyPageSize);
    nextOffset = offset + GitService::historyPageSize;
  }
  return CommitHistoryPage{.scope = std::move(scope), .commits = std::move(commits), .nextOffset = nextOffset};
}

}  // namespace detail

CommitHistoryPage GitService::historyPage(const std::string& path, const CommitHistoryScope& scope, std::int64_t offset,
                                          std::stop_token token) {
  if (!detail::isValidHistoryOffset(offset)) throw VellError(detail::messages::kHistoryOffsetInvalid);
  return gated(path, std::nullopt, token, [&](const detail::CheckedRoot& root) {
    return detail::readHistoryPage(root, scope.ref, offset, scope);
  });
}

}  // namespace vell
