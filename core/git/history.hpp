// Internal history reads of GitService, shared by the snapshot, the paged history and the search:
// the revision arguments of a history range, the remote-tracking ref that a local branch follows, and
// the read of one page against an optional expected scope. None of them takes the operation gate:
// their callers hold it. Blocking; throw as the command core does (VellError, CancellationError,
// std::system_error).
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "core/model/read_model.hpp"

namespace vell::detail {

// One log read of commit records (GitParser::commitFormat), the one argument list of every history log:
//   log [--topo-order] [--skip=N] -n <count> -z [--regexp-ignore-case --fixed-strings] <format>
//       [<match>] <revisions> --
// The revisions are the library's own (a history range, object ids read from git, checked ref names).
struct LogRead {
  std::vector<std::string> revisions;
  std::int64_t count = 1;
  enum class Order { topological, gitDefault } order = Order::topological;
  std::optional<std::int64_t> skip{};         // absent: no --skip at all
  std::optional<std::string> literalMatch{};  // "--grep=<text>" or "--author=<text>", as literal text, any case
};
std::vector<std::string> logArguments(const LogRead& read);

// The full name of the remote-tracking ref ("refs/remotes/...") that the local branch `branchRef`
// follows, or nothing: nothing for a branch without upstream, with an upstream that is a local branch,
// or for a name that is not exactly an existing branch. On an unborn HEAD the upstream comes from
// git's status header, and only when HEAD's branch is `branchRef` and the reported upstream lies
// under the branch's configured remote.
std::optional<std::string> trackedRemoteRef(const CheckedRoot& root, const std::string& branchRef);

// The revision arguments of a history read: "--all", "HEAD" without a ref; a local branch and the
// remote-tracking branch it follows when that resolves to a commit; any other full ref name alone.
// Throws "引用名称无效，请刷新分支列表。" for a name that is not a full ref name.
std::vector<std::string> historyRange(const CheckedRoot& root, const std::optional<std::string>& ref);

// True when `offset` can start a page: not negative, and offset + historyPageSize does not overflow.
bool isValidHistoryOffset(std::int64_t offset) noexcept;

// One page of at most GitService::historyPageSize commits from `offset` in --topo-order, with the scope
// it was read in. Refused with "提交历史已更新，请刷新后继续浏览。" when `expected` differs from the
// current scope, or when the range or a tip moved while the commits were read; "提交历史位置无效。"
// for an offset that isValidHistoryOffset refuses.
CommitHistoryPage readHistoryPage(const CheckedRoot& root, const std::optional<std::string>& ref, std::int64_t offset,
                                  const std::optional<CommitHistoryScope>& expected);

}  // namespace vell::detail
