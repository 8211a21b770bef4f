// The display order of the commits that a multi-branch fork comparison gathered: every commit before
// its parents (children first), the newest committer date first among the commits free to come next,
// ties by input position, and the common base after every other commit that is free at the same time.
//
// A pure function: no git command, no I/O, no failure. Of each commit only `oid`, `parents` and
// `committedAt` are read. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/records.hpp"

namespace vell::detail {

// The commits in display order, each exactly once. Parents outside the input are ignored (such a
// commit behaves as a root). With fewer than two commits the input comes back unchanged. Should the
// parent relation among the input commits hold a cycle, the commits that could not be placed follow in
// input order. A repeated object id keeps its first copy only.
std::vector<Commit> topologicallyOrder(std::vector<Commit> commits, const std::optional<std::string>& commonBase);

}  // namespace vell::detail
