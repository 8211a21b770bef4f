// Running one step of a test as the unprivileged user 65534, for cases that need a permission to be
// denied while the suite runs as root (where every permission check passes):
//
//   if (!canRunAsNobody()) GTEST_SKIP() << kNeedsRoot;
//   EXPECT_EQ(runAsNobody([&] { return attempt() ? 0 : 1; }), 1);
//
// The step runs in a forked child after setgroups/setgid/setuid(65534); its return value is the
// child's exit status (an escaping exception gives 125, a failed switch 126). Whatever it needs must
// be reachable by that user (search permission on every parent directory). Use no gtest assertions
// inside the step: they would be lost with the child.
#pragma once

#include <functional>
#include <string_view>

namespace vell::test {

inline constexpr std::string_view kNeedsRoot = "needs root to run a step as uid 65534";

// True when this process may switch a child to uid 65534 (it runs as root).
bool canRunAsNobody();

// Returns the child's exit status, or 128 + N when signal N killed it.
int runAsNobody(const std::function<int()>& step);

// Forks; the child runs `prepare` (which may _exit with its own status when it cannot set up), then
// `step`, and exits with step's return value (125 for an escaping exception). Returns the child's exit
// status, or 128 + N when signal N killed it.
int runForked(const std::function<void()>& prepare, const std::function<int()>& step);

}  // namespace vell::test
