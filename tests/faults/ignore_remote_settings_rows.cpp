// Rows of the fault table: adding an ignore rule, adding, changing and removing remotes, and the
// repository and branch settings.
#include <gtest/gtest.h>

#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

std::string localConfig(const TempRepo& repo, const std::string& key) {
  return repo.run({"config", "--local", "--get-all", key}).output;
}

// Work in progress and a remote "origin" whose main is tracked as origin/main.
void withOrigin(const TempRepo& repo) {
  addChanges(repo);
  repo.git({"remote", "add", "origin", "https://example.invalid/a.git"});
  repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
}

const Row kIgnore{
    .name = "ignore",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      repo.write(".gitignore", "*.log\r\n");
      return [root = repo.root()](GitService& s, std::stop_token t) { s.ignore(root, "u", IgnoreRule::file, t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(repo.read(".gitignore"), "*.log\r\n/u\r\n"); },
};

const Row kAddRemote{
    .name = "addRemote",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) {
        s.addRemote(root, " origin ", " https://example.invalid/a.git ", t);
      };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(localConfig(repo, "remote.origin.url"), "https://example.invalid/a.git\n");
        },
    .refusingLocks = {Lock::config},
};

const Row kSetRemoteURL{
    .name = "setRemoteURL",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      withOrigin(repo);
      return
          [root = repo.root()](GitService& s, std::stop_token t) { s.setRemoteURL(root, "origin", "/srv/b.git", t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(localConfig(repo, "remote.origin.url"), "/srv/b.git\n"); },
    .refusingLocks = {Lock::config},
};

const Row kRemoveRemote{
    .name = "removeRemote",
    .runs = 3,
    .prepare = [](const TempRepo& repo) -> Call {
      withOrigin(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) { s.removeRemote(root, "origin", t); };
    },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"remote"}), "");
          EXPECT_EQ(repo.run({"rev-parse", "--verify", "--quiet", "refs/remotes/origin/main"}).status, 1);
        },
    .refusingLocks = {Lock::config},
};

const Row kAutoPullOff{
    .name = "autoPullOff",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) { s.setRepositoryAutoPullDisabled(root, true, t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(localConfig(repo, "vell.autoPullDisabled"), "true\n"); },
    .refusingLocks = {Lock::config},
};

const Row kAutoPullOn{
    .name = "autoPullOn",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      repo.git({"config", "vell.autoPullDisabled", "true"});
      return
          [root = repo.root()](GitService& s, std::stop_token t) { s.setRepositoryAutoPullDisabled(root, false, t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(localConfig(repo, "vell.autoPullDisabled"), ""); },
    .refusingLocks = {Lock::config},
};

const Row kClearResetProtection{
    .name = "clearResetProtection",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      addChanges(repo);
      repo.git({"config", "branch.main.vellFetchOnly", "true"});
      return [root = repo.root()](GitService& s, std::stop_token t) { s.clearResetProtection(root, "main", t); };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(localConfig(repo, "branch.main.vellFetchOnly"), "false\n"); },
    .refusingLocks = {Lock::config},
};

const Row kSetUpstream{
    .name = "setUpstream",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      withOrigin(repo);
      return [root = repo.root()](GitService& s, std::stop_token t) {
        s.setBranchUpstream(root, "main", "origin/main", t);
      };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(localConfig(repo, "branch.main.merge"), "refs/heads/main\n"); },
    .refusingLocks = {Lock::config},
};

const Row kUnsetUpstream{
    .name = "unsetUpstream",
    .runs = 2,
    .prepare = [](const TempRepo& repo) -> Call {
      withOrigin(repo);
      repo.git({"branch", "--set-upstream-to", "origin/main", "main"});
      return [root = repo.root()](GitService& s, std::stop_token t) {
        s.setBranchUpstream(root, "main", std::nullopt, t);
      };
    },
    .succeeded = [](const TempRepo& repo) { EXPECT_EQ(localConfig(repo, "branch.main.merge"), ""); },
    .refusingLocks = {Lock::config},
};

VELL_FAULT_ROWS(IgnoreRemotesSettings, kIgnore, kAddRemote, kSetRemoteURL, kRemoveRemote, kAutoPullOff, kAutoPullOn,
                kClearResetProtection, kSetUpstream, kUnsetUpstream);

}  // namespace
}  // namespace vell::test::faults
