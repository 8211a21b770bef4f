// Internal to core/git: the remote listing that the environment report reads under its gate.
#pragma once

#include <vector>

#include "core/git/git_core.hpp"
#include "core/model/remote_records.hpp"

namespace vell::detail {

// The remotes in git's order, each with its fetch address and its push address (the fetch address when
// git prints none; empty addresses when none is configured). `remote` alone when there are none, then
// two runs per remote.
std::vector<GitRemote> readRemotes(const CheckedRoot& root);

}  // namespace vell::detail
