// The stash lookups that gated operations share: the listing and the search for the stash that an
// operation made itself, by the unique token in its message. Neither takes the gate: the listing also
// serves the ungated stash view, and the lookup runs inside the operation that pushed the stash. Both
// read `stash list -z` through the caller's checked root. Blocking; internal to core/git.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/model/stash_records.hpp"

namespace vell::detail {

// Every stash, newest first.
std::vector<StashEntry> stashList(const CheckedRoot& root);

// The object id of the newest stash whose message holds `token`; none when no stash does. After a
// push that may have been stopped, call it with root.unstoppable(), so that a cancelled caller still
// learns of the stash that its push left behind.
std::optional<std::string> findStash(const CheckedRoot& root, std::string_view token);

}  // namespace vell::detail
