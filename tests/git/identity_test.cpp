/*
 * Checks how the commit identity of a repository is read and saved. Reading gives the local keys,
 * and the details add the author and committer that git would really use. Saving takes the
 * identity the caller last saw and the new one: it edits a copy held in config.lock and renames
 * that over the configuration, so a refusal or a stop at any step leaves the old file whole. The
 * tests compare file contents, inode, mode and lock, and use a shim or a process observer to see
 * the git runs or to step in between them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::GitShim;
using test::TempRepo;
using test::vellErrorText;

// Compares whole arguments, so "--replace-all" is found only as an argument of its own and not as
// part of a longer one.
bool mentions(const ProcessRequest& request, std::string_view word) {
  for (const auto& argument : request.arguments) {
    if (argument == word) return true;
  }
  return false;
}

// The global configuration file that the code under test reads, for this test process only (each
// test runs in a process of its own).
class GlobalConfig {
 public:
  // The file is written beside the worktree and not in it, so it does not turn up as an untracked
  // file of the repository.
  GlobalConfig(const TempRepo& repo, std::string_view content) : path_(repo.dir().write("global.gitconfig", content)) {
    const char* saved = std::getenv("GIT_CONFIG_GLOBAL");
    // The value is copied because the setenv that follows may invalidate the pointer from getenv.
    if (saved != nullptr) saved_ = saved;
    ::setenv("GIT_CONFIG_GLOBAL", path_.c_str(), 1);
  }
  ~GlobalConfig() {
    // A variable that was not set is removed again. Setting it to an empty string instead would be
    // a different state for git.
    if (saved_) {
      ::setenv("GIT_CONFIG_GLOBAL", saved_->c_str(), 1);
    } else {
      ::unsetenv("GIT_CONFIG_GLOBAL");
    }
  }
  // A copy would restore the variable a second time, and possibly while the other object still
  // needs it.
  GlobalConfig(const GlobalConfig&) = delete;
  GlobalConfig& operator=(const GlobalConfig&) = delete;

 private:
  std::string path_;
  // Empty if the variable was not set, which differs from set to an empty value.
  std::optional<std::string> saved_;
};

// The identity that TempRepo puts into the local configuration. The saving tests pass it as the
// expected identity, so it must stay equal to what the fixture writes.
const GitCommitIdentity kFixtureIdentity{.name = "Vell Test", .email = "test@vell.invalid"};

std::string configOf(const TempRepo& repo) { return repo.dir().read("repo/.git/config"); }

// The lock has the name git itself uses for this file, so git's own config commands are kept out
// while it exists.
bool lockExists(const TempRepo& repo) { return fs::exists(repo.path(".git/config.lock")); }

// ---- Reading ----

TEST(CommitIdentityTest, ReadsTheLocalKeysAndGitsEffectiveIdentities) {
  TempRepo repo;
  GitService service{std::string(test::kRealGit)};
  EXPECT_EQ(service.commitIdentity(repo.root()), kFixtureIdentity);

  repo.git({"config", "--unset", "user.name"});
  repo.git({"config", "--unset", "user.email"});
  // From here on only the global file names an identity. The local keys must read as empty strings
  // while author and committer still come out filled.
  const GlobalConfig global(repo, "[user]\n\tname = Global Name\n\temail = global@vell.invalid\n");
  EXPECT_EQ(service.commitIdentity(repo.root()), (GitCommitIdentity{.name = "", .email = ""}));
  const GitCommitIdentityDetails details = service.commitIdentityDetails(repo.root());
  EXPECT_EQ(details.local, (GitCommitIdentity{.name = "", .email = ""}));
  const GitCommitIdentity globalIdentity{.name = "Global Name", .email = "global@vell.invalid"};
  EXPECT_EQ(details.author, globalIdentity);
  EXPECT_EQ(details.committer, globalIdentity);
}

TEST(CommitIdentityTest, AnIdentityGitCannotTellIsAbsent) {
  TempRepo repo;
  repo.git({"config", "--unset", "user.email"});
  // Without this setting git may make up an address from the user and host name, and the identity
  // would not be absent.
  repo.git({"config", "user.useConfigOnly", "true"});
  // An empty global file keeps an address from the configuration of the machine out of the result.
  const GlobalConfig global(repo, "");
  GitService service{std::string(test::kRealGit)};
  const GitCommitIdentityDetails details = service.commitIdentityDetails(repo.root());
  // The name alone is still reported as a local key, although it is not enough for git to form an
  // author or committer.
  EXPECT_EQ(details.local, (GitCommitIdentity{.name = "Vell Test", .email = ""}));
  EXPECT_EQ(details.author, std::nullopt);
  EXPECT_EQ(details.committer, std::nullopt);
}

TEST(CommitIdentityTest, ASubdirectoryIsNotTheRoot) {
  TempRepo repo;
  repo.write("sub/x", "x\n");
  GitShim shim(repo.dir());
  GitService service(shim.path());
  EXPECT_EQ(vellErrorText([&] { (void)service.commitIdentity(repo.path("sub")); }),
            "工作树目录已经变化，请重新打开仓库。");
  EXPECT_EQ(vellErrorText([&] { (void)service.commitIdentityDetails(repo.path("sub")); }),
            "工作树目录已经变化，请重新打开仓库。");
  // git config would answer in a subdirectory just as well, so the refusal has to come from the
  // comparison with the top level, before any key is read.
  EXPECT_FALSE(shim.anyRunStartsWith("config"));
}

// ---- Saving ----

TEST(SaveCommitIdentityTest, EditsACopyAndRenamesItIntoPlace) {
  // The renamed copy replaces the file together with its mode, so a private 0600 and a common 0644
  // both have to be carried over.
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    TempRepo repo;
    const std::string config = repo.path(".git/config");
    ::chmod(config.c_str(), mode);
    repo.git({"config", "--add", "user.email", "second@vell.invalid"});
    struct stat before {};
    ::stat(config.c_str(), &before);
    GitShim shim(repo.dir());
    GitService service(shim.path());
    // An empty name asks for the key to be removed. The address begins with a dash to show that it
    // is passed as a value and not read as an option.
    service.saveCommitIdentity(repo.root(), {.name = "Vell Test", .email = "second@vell.invalid"},
                               {.name = "", .email = "-dash@vell.invalid"});
    // git config exits with status 1 for a missing key, so here the empty output is what counts.
    EXPECT_EQ(repo.run({"config", "--local", "--get-all", "user.name"}).output, "");
    EXPECT_EQ(repo.git({"config", "--local", "--get-all", "user.email"}), "-dash@vell.invalid\n");
    struct stat after {};
    ::stat(config.c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, mode);
    // A new inode shows that the file was replaced by rename and not rewritten in place. The old
    // inode is in use until the rename, so the copy cannot have been given the same number.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_FALSE(lockExists(repo));
    const std::string lock = repo.path(".git/config.lock");
    std::vector<std::string> lines;
    for (const auto& run : shim.runs()) lines.push_back(run.line());
    // The expected identity is read from the lock file too, so the comparison and the edits see
    // the same copy. "--" ends the options before the key and value, and --replace-all covers keys
    // with several values.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "rev-parse --show-toplevel", "rev-parse --path-format=absolute --git-common-dir",
                         "config --file " + lock + " --get user.name", "config --file " + lock + " --get user.email",
                         "config --file " + lock + " --unset-all user.name",
                         "config --file " + lock + " --replace-all -- user.email -dash@vell.invalid"}));

    // Unsetting a key that is not set is no error; a name with a tab is one line.
    service.saveCommitIdentity(repo.root(), {.name = "", .email = "-dash@vell.invalid"},
                               {.name = "", .email = "x@vell.invalid"});
    // Each save expects what the one before it wrote; otherwise it would be refused as stale.
    service.saveCommitIdentity(repo.root(), {.name = "", .email = "x@vell.invalid"},
                               {.name = "A\tB", .email = "x@vell.invalid"});
    EXPECT_EQ(service.commitIdentity(repo.root()), (GitCommitIdentity{.name = "A\tB", .email = "x@vell.invalid"}));
  }
}

TEST(SaveCommitIdentityTest, ALinkedWorktreeWritesTheCommonConfiguration) {
  TempRepo repo;
  repo.commitFile("a", "1\n");
  const TempRepo linked = repo.addWorktree("linked", "topic");
  GitService service{std::string(test::kRealGit)};
  // The local keys of a linked worktree live in the configuration of the main repository, so the
  // fixture identity is also the expected one here.
  service.saveCommitIdentity(linked.root(), kFixtureIdentity, {.name = "Linked", .email = "l@vell.invalid"});
  EXPECT_EQ(repo.git({"config", "--local", "user.name"}), "Linked\n");
  // No separate file may appear in the worktree's own git directory, since git would not read the
  // identity from there.
  EXPECT_FALSE(fs::exists(repo.path(".git/worktrees/linked/config")));
}

TEST(SaveCommitIdentityTest, RefusesLineBreaksBeforeTheGate) {
  TempRepo repo;
  GitShim shim(repo.dir());
  GitService service(shim.path());
  // Carriage return, line feed, the line separator U+2028 and NUL are refused, in the name or the
  // address. The literal after \xA8 is split because B is a hexadecimal digit and would be taken
  // into the escape, and the length 3 keeps the NUL in the last name.
  for (const GitCommitIdentity& identity :
       {GitCommitIdentity{.name = "A\r", .email = "e"}, GitCommitIdentity{.name = "A", .email = "e\n"},
        GitCommitIdentity{.name = "A\xE2\x80\xA8"
                                  "B",
        .email = "e"},
        GitCommitIdentity{.name = std::string("A\0B", 3), .email = "e"}}) {
    EXPECT_EQ(vellErrorText([&] { service.saveCommitIdentity(repo.root(), kFixtureIdentity, identity); }),
              "Git 姓名和邮箱需要各占一行。");
  }
  // The text is judged first, so neither the repository nor its lock is touched.
  EXPECT_TRUE(shim.runs().empty());
}

// Every refusal leaves the configuration file as it was (apart from what the test itself wrote) and
// no lock of this call.
TEST(SaveCommitIdentityTest, RefusalsLeaveTheFileAndNoLock) {
  const GitCommitIdentity next{.name = "Next", .email = "next@vell.invalid"};
  {
    SCOPED_TRACE("a foreign lock");
    TempRepo repo;
    // The lock exists before the call and belongs to somebody else. It must survive with its
    // content, as removing it would let two writers at the file.
    repo.dir().write("repo/.git/config.lock", "held by another program\n");
    const std::string before = configOf(repo);
    GitService service{std::string(test::kRealGit)};
    EXPECT_EQ(vellErrorText([&] { service.saveCommitIdentity(repo.root(), kFixtureIdentity, next); }),
              "无法锁定仓库配置。请检查权限或等待其他 Git 操作完成。");
    EXPECT_EQ(repo.dir().read("repo/.git/config.lock"), "held by another program\n");
    EXPECT_EQ(configOf(repo), before);
  }
  {
    SCOPED_TRACE("a stale expected identity");
    TempRepo repo;
    const std::string before = configOf(repo);
    GitService service{std::string(test::kRealGit)};
    EXPECT_EQ(vellErrorText([&] {
                // Only the name differs from the stored identity; one differing field is enough
                // for a refusal.
                service.saveCommitIdentity(repo.root(), {.name = "Other", .email = "test@vell.invalid"}, next);
              }),
              "Git 提交身份已在其他位置修改，请重新读取。");
    EXPECT_EQ(configOf(repo), before);
    EXPECT_FALSE(lockExists(repo));
  }
  {
    SCOPED_TRACE("the file changed meanwhile");
    TempRepo repo;
    const std::string config = repo.path(".git/config");
    const std::string changed = configOf(repo) + "[core]\n\tchangedByAnother = true\n";
    GitService service(std::string(test::kRealGit), ProcessRunner([&](ProcessEvent event, const ProcessRequest& r) {
                         // The write happens when the first edit starts, after the copy was taken,
                         // and stands for a program that ignores the lock. It is repeated at the
                         // second edit with the same content, which changes nothing more.
                         if (event == ProcessEvent::starting && mentions(r, "--replace-all")) {
                           test::writeFile(config, changed);
                         }
                       }));
    EXPECT_EQ(vellErrorText([&] { service.saveCommitIdentity(repo.root(), kFixtureIdentity, next); }),
              "仓库配置已变化，请重新读取。");
    // The other program's text is kept: the file is compared again before the rename, which would
    // otherwise overwrite it.
    EXPECT_EQ(configOf(repo), changed);
    EXPECT_FALSE(lockExists(repo));
  }
  {
    SCOPED_TRACE("a link");
    TempRepo repo;
    const std::string config = repo.path(".git/config");
    fs::rename(config, repo.path(".git/config.real"));
    // The target is relative and so resolves inside .git. A rename over the link would replace the
    // link itself and leave config.real with the old identity.
    fs::create_symlink("config.real", config);
    GitService service{std::string(test::kRealGit)};
    EXPECT_EQ(vellErrorText([&] { service.saveCommitIdentity(repo.root(), kFixtureIdentity, next); }),
              "仓库配置不是常规文件，请通过 Git 修改提交身份。");
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_FALSE(lockExists(repo));
  }
  {
    SCOPED_TRACE("a stop before the second edit");
    TempRepo repo;
    const std::string before = configOf(repo);
    std::stop_source source;
    int edits = 0;
    GitService service(std::string(test::kRealGit), ProcessRunner([&](ProcessEvent event, const ProcessRequest& r) {
                         // The counter goes up only for starting edits, because && skips it for
                         // all other events. At 2 the name is already changed in the copy and the
                         // address is not, the half-done state that must not reach the file.
                         if (event == ProcessEvent::starting && mentions(r, "--replace-all") && ++edits == 2) {
                           source.request_stop();
                         }
                       }));
    EXPECT_THROW(service.saveCommitIdentity(repo.root(), kFixtureIdentity, next, source.get_token()),
                 CancellationError);
    // The finished first edit was made in the copy, so dropping the lock file undoes it.
    EXPECT_EQ(configOf(repo), before);
    EXPECT_FALSE(lockExists(repo));
  }
}

}  // namespace
}  // namespace vell
