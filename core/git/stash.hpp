// The stash lookups that gated operations share: the listing and the search for the stash that an
// operation made itself, by the unique token in its message; and the lock check before a step that
// stashes or switches. Neither takes the gate: the listing also
// serves the ungated stash view, and the lookup runs inside the operation that pushed the stash. Both
// read `stash list -z` through the caller's checked root. Blocking; internal to core/git.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/model/error.hpp"
#include "core/model/stash_records.hpp"

namespace vell::detail {

// Every stash, newest first.
std::vector<StashEntry> stashList(const CheckedRoot& root);

// The object id of the newest stash whose message holds `token`; none when no stash does. After a
// push that may have been stopped, call it with root.unstoppable(), so that a cancelled caller still
// learns of the stash that its push left behind.
std::optional<std::string> findStash(const CheckedRoot& root, std::string_view token);

// The description of the failure `failure` holds (any std::exception: what()).
std::string describe(const std::exception_ptr& failure);

// Runs `step` once the operation's own stash exists and returns what it returns; every failure, a
// cancellation and a platform error too, becomes one VellError: the failure's description followed by
// `note`, the text that names the kept stash, so that the caller always learns where its changes are.
template <class Step>
decltype(auto) namingKeptStash(const std::string& note, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::exception& error) {
    throw VellError(std::string(error.what()) + note);
  }
}

}  // namespace vell::detail
