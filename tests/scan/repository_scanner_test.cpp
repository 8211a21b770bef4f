#include "core/scan/repository_scanner.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"
#include "tests/support/as_nobody.hpp"
#include "tests/support/git_shim.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

namespace fs = std::filesystem;
using test::GitShim;
using test::TempDir;
using test::TempRepo;

// A scratch directory that no git work tree encloses, for directories that must be "outside any
// repository". The suite's temporary folder may itself lie inside a checkout (a build directory), where
// git would find that checkout, so the first base that git finds nothing in is used.
class OutsideDir {
 public:
  // Tries the bases in order and keeps the first directory in which `git rev-parse --git-dir`
  // exits non-zero. A base where mkdtemp fails is passed over, and a directory that git places in
  // a repository is deleted again. When no base is left, path_ stays empty and usable() returns
  // false.
  OutsideDir() {
    for (const std::string& base : {temporaryDirectory(), std::string("/tmp"), std::string("/var/tmp")}) {
      // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
      // string; after the call it holds the name of the new directory.
      std::string pattern = base + "/vell-scan-XXXXXX";
      if (::mkdtemp(pattern.data()) == nullptr) continue;
      const std::string candidate = resolvePath(pattern);
      // System and global configuration are switched off and HOME points at the empty candidate,
      // so the user's own git settings have no part in the answer.
      const test::ProgramRun probe = test::runProgram(test::ProgramRequest{
          .executable = std::string(test::kRealGit),
          .arguments = {"rev-parse", "--git-dir"},
          .environment = {"PATH=/usr/bin:/bin", "HOME=" + candidate, "GIT_CONFIG_NOSYSTEM=1",
                          "GIT_CONFIG_GLOBAL=/dev/null"},
          .directory = candidate,
          .input = {},
      });
      if (probe.status != 0) {
        path_ = candidate;
        return;
      }
      removeTree(candidate);
    }
  }
  ~OutsideDir() {
    if (!path_.empty()) removeTree(path_);
  }
  // The object owns the directory on disk; a copy would delete the same tree when the first of the
  // two goes away.
  OutsideDir(const OutsideDir&) = delete;
  OutsideDir& operator=(const OutsideDir&) = delete;

  [[nodiscard]] bool usable() const { return !path_.empty(); }
  // Call this only after usable() has returned true. With an empty path_, "fake/HEAD" would become
  // "/fake/HEAD", a path at the root of the file system.
  [[nodiscard]] std::string path(const std::string& relative) const { return path_ + "/" + relative; }
  std::string mkdir(const std::string& relative) const {
    fs::create_directories(path(relative));
    return path(relative);
  }
  std::string write(const std::string& relative, const std::string& content) const {
    test::writeFile(path(relative), content);
    return path(relative);
  }

 private:
  std::string path_;
};

// One scan seen from both sides: what the call returned and what its callback was given on the
// way.
struct ScanRun {
  RepositoryScanProgress result;
  std::vector<RepositoryScanProgress> reports;  // copies of every report, in order
};

// Runs one scan to its end. The callback stores a copy of the progress it is handed, so later
// changes by the scanner cannot alter an earlier report. An exception from the scan passes through
// and takes the collected reports with it, which is why the tests that expect one call the scanner
// themselves.
ScanRun scanWith(const GitService& service, const std::vector<std::string>& roots) {
  ScanRun run;
  const RepositoryScanner scanner(service);
  run.result = scanner.scan(roots, [&](const RepositoryScanProgress& progress) { run.reports.push_back(progress); });
  return run;
}

// The same with the real git, for tests that do not need to watch or disturb the probes.
ScanRun scan(const std::vector<std::string>& roots) {
  const GitService service{std::string(test::kRealGit)};
  return scanWith(service, roots);
}

// Makes the comparison independent of the order of finds while still noticing duplicates: emplace
// refuses a path that is already there, and that fails the test instead of quietly merging the two
// entries.
std::map<std::string, DiscoveredRepository> byPath(const std::vector<DiscoveredRepository>& repositories) {
  std::map<std::string, DiscoveredRepository> map;
  for (const auto& repository : repositories) EXPECT_TRUE(map.emplace(repository.path, repository).second);
  return map;
}

// Flattens issues to "path: message" strings, so that one comparison checks paths, wording and
// order, and a failure prints readable text.
std::vector<std::string> issueTexts(const RepositoryScanProgress& progress) {
  std::vector<std::string> texts;
  for (const auto& issue : progress.issues) texts.push_back(issue.path + ": " + issue.message);
  return texts;
}

// Compares field by field with EXPECT, so one differing field does not hide the others. issueCount
// is compared apart from the issue list because the list is capped and the count is not.
void expectSameProgress(const RepositoryScanProgress& a, const RepositoryScanProgress& b) {
  EXPECT_EQ(a.directoriesVisited, b.directoriesVisited);
  EXPECT_EQ(a.currentPath, b.currentPath);
  EXPECT_EQ(a.repositories, b.repositories);
  EXPECT_EQ(issueTexts(a), issueTexts(b));
  EXPECT_EQ(a.issueCount, b.issueCount);
}

// Runs git in `directory` with the fixture's environment.
void gitIn(const TempRepo& repo, const std::string& directory, const std::vector<std::string>& arguments) {
  // `-C` is an option of git itself and has to stand before the subcommand, so it is put in front
  // of the given arguments.
  std::vector<std::string> withDirectory = {"-C", directory};
  withDirectory.insert(withDirectory.end(), arguments.begin(), arguments.end());
  repo.git(withDirectory);
}

// With no roots there is nothing to visit, yet the final report is still made, so a caller can
// rely on at least one report from a scan that completes.
TEST(RepositoryScanner, EmptyRootsReportOnceWithNothing) {
  const ScanRun run = scan({});
  ASSERT_EQ(run.reports.size(), 1U);
  for (const auto* progress : {&run.reports[0], &run.result}) {
    EXPECT_EQ(progress->directoriesVisited, 0);
    EXPECT_EQ(progress->currentPath, "");
    EXPECT_TRUE(progress->repositories.empty());
    EXPECT_TRUE(progress->issues.empty());
    EXPECT_EQ(progress->issueCount, 0);
  }
}

// One tree with every kind of find: a repository, linked worktrees on a branch and detached, a nested
// repository below a directory that merely holds "HEAD" and "objects", a submodule, a bare repository
// with a repository inside it, a ".git" that git resolves to the enclosing repository, and links.
class ScannerTree : public testing::Test {
 protected:
  // Builds the tree in an order that matters: the files and the submodule are committed first, and
  // the nested repositories, worktrees and links follow. The library and elsewhere clones lie
  // beside "tree", not in it, so a scan of tree() must not list them.
  void SetUp() override {
    main.commitFile("README", "main\n");
    main.write("docs/HEAD", "not a ref\n");
    main.write("docs/objects/readme", "not objects\n");
    TempRepo library = main.clone("library");
    library.commitFile("lib.c", "int lib;\n");
    gitIn(main, main.root(), {"submodule", "add", "-q", library.root(), "modules/lib"});
    main.commit("add the submodule");

    // Made after the last commit, which would otherwise take them in as embedded repositories.
    inner = main.path("docs/inner");
    gitIn(main, main.root(), {"init", "-q", "-b", "trunk", inner});
    // An empty ".git" directory is no repository, so git passes over it and answers with main,
    // which encloses it. The repository made in broken/deep then shows whether the walk still goes
    // below such a directory.
    fs::create_directories(main.path("broken/.git"));
    deep = main.path("broken/deep");
    gitIn(main, main.root(), {"init", "-q", "-b", "main", deep});

    topic = main.addWorktree("tree/topic", "topic").root();
    // The empty branch name gives a worktree with a detached HEAD, the case without a branch.
    detached = main.addWorktree("tree/detached", "").root();
    bare = main.bareClone("tree/bare.git");
    // A repository inside the bare one. It is missing from the expected finds, so a walk that
    // entered a bare repository would be noticed.
    gitIn(main, main.root(), {"init", "-q", bare + "/hidden"});

    // One link leads to a repository the walk also meets directly, the other to one outside the
    // tree. Following the second during the walk would add "elsewhere" to the finds.
    fs::create_symlink(main.root(), main.dir().path("tree/link-to-main"));
    TempRepo elsewhere = main.clone("elsewhere");
    fs::create_symlink(elsewhere.root(), main.dir().path("tree/link-to-elsewhere"));
  }

  [[nodiscard]] std::string tree() const { return main.dir().path("tree"); }

  // The name places main below "tree", beside its worktrees and its bare clone, so that a single
  // root covers them.
  TempRepo main{TempRepo::Options{.bare = false, .name = "tree/main"}};
  // Absolute paths filled in by SetUp; the tests use them both as expected keys and as roots.
  std::string inner, deep, topic, detached, bare;
};

TEST_F(ScannerTree, FindsEveryKindOnceAndRecordsTheEnclosedGit) {
  const ScanRun run = scan({tree()});
  const auto found = byPath(run.result.repositories);
  const std::string common = main.path(".git");
  // The two linked worktrees share main's ".git" as their common directory. The submodule's git
  // directory lies below ".git/modules" under the submodule's name, which is its path
  // "modules/lib", hence the doubled "modules/modules/lib".
  const std::map<std::string, DiscoveredRepository> expected = {
      {main.root(),
       {.path = main.root(), .commonDirectory = common, .kind = RepositoryKind::repository, .branch = "main"}},
      {inner,
       {.path = inner, .commonDirectory = inner + "/.git", .kind = RepositoryKind::repository, .branch = "trunk"}},
      {main.path("modules/lib"),
       {.path = main.path("modules/lib"),
        .commonDirectory = main.path(".git/modules/modules/lib"),
        .kind = RepositoryKind::repository,
        .branch = "main"}},
      {deep, {.path = deep, .commonDirectory = deep + "/.git", .kind = RepositoryKind::repository, .branch = "main"}},
      {topic, {.path = topic, .commonDirectory = common, .kind = RepositoryKind::worktree, .branch = "topic"}},
      {detached,
       {.path = detached, .commonDirectory = common, .kind = RepositoryKind::worktree, .branch = std::nullopt}},
      {bare, {.path = bare, .commonDirectory = bare, .kind = RepositoryKind::bare, .branch = std::nullopt}},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(found.at(detached).branchLabel(), "Detached HEAD");
  EXPECT_EQ(found.at(bare).branchLabel(), "无工作区，暂不支持打开");
  EXPECT_FALSE(found.at(bare).canOpen());

  // The directory with the invalid ".git" yields an issue and no repository, although git did
  // answer for it: the answer belonged to main, and listing it would have reported main a second
  // time.
  EXPECT_EQ(issueTexts(run.result),
            std::vector<std::string>{main.path("broken") + ": 此目录的 .git 无效，Git 实际识别到了上级仓库。"});
  EXPECT_EQ(run.result.issueCount, 1);

  // Each report carries every repository found before it, the list only grows, and every directory
  // that found one reported at once.
  std::size_t previous = 0;
  std::vector<std::size_t> sizes;
  for (const auto& report : run.reports) {
    ASSERT_GE(report.repositories.size(), previous);
    // Checks that the report's list is a prefix of the final one, so finds are appended and
    // neither reordered nor changed afterwards.
    EXPECT_TRUE(std::equal(report.repositories.begin(), report.repositories.end(), run.result.repositories.begin()));
    previous = report.repositories.size();
    sizes.push_back(previous);
  }
  // Seven repositories are expected, so list lengths 1 to 7 must each occur in some report. Two
  // finds delivered in a single report would leave one length out.
  for (std::size_t count = 1; count <= expected.size(); ++count) {
    EXPECT_NE(std::find(sizes.begin(), sizes.end(), count), sizes.end()) << count;
  }
  expectSameProgress(run.reports.back(), run.result);
}

// The five roots name places already covered by the first: the tree twice, main directly and
// through a link, and docs through a path with "..". Equal visit counts show that directories are
// recognised after resolving, not by the spelling of the root.
TEST_F(ScannerTree, RepeatedOverlappingAndLinkedRootsWorkOnEachDirectoryOnce) {
  const ScanRun once = scan({tree()});
  const ScanRun repeated =
      scan({tree(), tree(), main.root(), main.dir().path("tree/link-to-main"), main.path("docs/../docs")});
  EXPECT_EQ(repeated.result.directoriesVisited, once.result.directoriesVisited);
  EXPECT_EQ(repeated.result.repositories, once.result.repositories);
  EXPECT_EQ(repeated.result.issueCount, 1);

  // A root that is a link is scanned at its target and reported under the target's path.
  const ScanRun linked = scan({main.dir().path("tree/link-to-elsewhere")});
  // A link given as a root is followed, unlike a link met during the walk, so the clone outside
  // the tree is found here.
  ASSERT_EQ(linked.result.repositories.size(), 1U);
  EXPECT_EQ(linked.result.repositories[0].path, main.dir().path("elsewhere"));
  EXPECT_EQ(linked.result.repositories[0].name(), "elsewhere");
}

// Compares a vector instead of a map because the order is the point. The last root, docs, is no
// repository itself and contributes the one below it.
TEST_F(ScannerTree, RootsAreWalkedInTheGivenOrder) {
  const ScanRun run = scan({bare, topic, main.path("docs")});
  std::vector<std::string> paths;
  for (const auto& repository : run.result.repositories) paths.push_back(repository.path);
  EXPECT_EQ(paths, (std::vector<std::string>{bare, topic, inner}));
}

TEST_F(ScannerTree, AGitDirectoryAsRootIsCountedButNotListed) {
  const ScanRun run = scan({main.path(".git")});
  // The count of 1 shows that the walk stops at the git directory itself, since its subdirectories
  // would otherwise have been counted too.
  EXPECT_EQ(run.result.directoriesVisited, 1);
  EXPECT_EQ(run.result.currentPath, main.path(".git"));
  EXPECT_TRUE(run.result.repositories.empty());
  EXPECT_EQ(run.result.issueCount, 0);

  // A directory inside a git directory is not a repository and is not descended into.
  const ScanRun inside = scan({main.path(".git/modules")});
  EXPECT_TRUE(inside.result.repositories.empty());
  EXPECT_EQ(inside.result.issueCount, 0);
}

// "fake" resembles a bare repository through HEAD and objects, and "broken" has an empty ".git".
// Outside any work tree git has no enclosing repository to answer with, so its own error becomes
// the issue. The nested repositories, one of them below "objects", show that a failed candidate is
// still searched.
TEST(RepositoryScanner, CandidatesOutsideAnyRepositoryBecomeIssuesAndAreStillEntered) {
  const OutsideDir outside;
  if (!outside.usable()) GTEST_SKIP() << "every temporary folder lies inside a git work tree";
  outside.write("fake/HEAD", "ref: refs/heads/main\n");
  outside.mkdir("fake/objects");
  outside.mkdir("broken/.git");
  // Only lends its git environment to the init commands; it is not among the scanned roots.
  const TempRepo owner;
  gitIn(owner, owner.root(), {"init", "-q", "-b", "main", outside.path("fake/objects/nested")});
  gitIn(owner, owner.root(), {"init", "-q", "-b", "main", outside.path("broken/nested")});

  const ScanRun run = scan({outside.path("fake"), outside.path("broken")});
  ASSERT_EQ(run.result.issueCount, 2);
  const std::string notARepository = "fatal: not a git repository (or any of the parent directories): .git";
  EXPECT_EQ(issueTexts(run.result), (std::vector<std::string>{outside.path("fake") + ": " + notARepository,
                                                              outside.path("broken") + ": " + notARepository}));
  const auto found = byPath(run.result.repositories);
  EXPECT_EQ(found.size(), 2U);
  EXPECT_TRUE(found.contains(outside.path("fake/objects/nested")));
  EXPECT_TRUE(found.contains(outside.path("broken/nested")));
}

// Missing roots are a cheap source of issues. Of 150, the first 100 are kept with their text,
// while issueCount and directoriesVisited go on to 150, so the length of the list must not be
// taken for the number of issues.
TEST(RepositoryScanner, IssuesBeyondTheFirstHundredAreOnlyCounted) {
  const TempDir dir;
  std::vector<std::string> roots;
  for (int index = 0; index < 150; ++index) roots.push_back(dir.path("missing-" + std::to_string(index)));
  const ScanRun run = scan(roots);
  EXPECT_EQ(run.result.issueCount, 150);
  EXPECT_EQ(run.result.directoriesVisited, 150);
  ASSERT_EQ(run.result.issues.size(), 100U);
  for (std::size_t index = 0; index < 100; ++index) {
    EXPECT_EQ(run.result.issues[index].path, roots[index]);
    EXPECT_EQ(run.result.issues[index].message, "open '" + roots[index] + "': No such file or directory");
  }
  // A directory that cannot be listed makes no report: only the final one is made.
  ASSERT_EQ(run.reports.size(), 1U);
  expectSameProgress(run.reports[0], run.result);
}

TEST(RepositoryScanner, UnreadableDirectoriesAreIssuesInTheOrderTheWalkMeetsThem) {
  if (!test::canRunAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
  const OutsideDir scratch;  // reachable by uid 65534, unlike the suite's private temporary folder
  if (!scratch.usable()) GTEST_SKIP() << "no temporary folder outside a git work tree";
  const std::string root = scratch.mkdir("root");
  ::chmod(scratch.path("").c_str(), 0755);
  // These directories keep mode 0700 and belong to the user running the test, so uid 65534 cannot
  // open them. The scratch directory above them needed the wider mode first, because mkdtemp
  // creates it with 0700 and nobody could not have reached root at all.
  for (int index = 0; index < 150; ++index) ::mkdir((root + "/locked-" + std::to_string(index)).c_str(), 0700);

  // The walk takes up a directory's subdirectories last-listed first; the listing order is the file
  // system's own, never assumed to be sorted.
  std::vector<std::string> expected;
  // The expectation is read from the same directory the scan will list, after its last entry was
  // made, and then reversed to match the order in which the walk takes the entries up.
  for (const auto& entry : fs::directory_iterator(root)) expected.push_back(entry.path().string());
  std::reverse(expected.begin(), expected.end());

  // The scan has to run without root's rights, which would override the permission bits. The
  // outcome comes back as a number: 1 for wrong counts, 2 for a wrong issue, which is printed
  // first, and 3 for a wrong number of visits.
  const int status = test::runAsNobody([&] {
    const ScanRun run = scan({root});
    if (run.result.issueCount != 150 || run.result.issues.size() != 100) return 1;
    for (std::size_t index = 0; index < 100; ++index) {
      const auto& issue = run.result.issues[index];
      if (issue.path != expected[index] || issue.message != "open '" + expected[index] + "': Permission denied") {
        std::fprintf(stderr, "issue %zu: %s: %s\n", index, issue.path.c_str(), issue.message.c_str());
        return 2;
      }
    }
    // 151 is the root plus its 150 locked subdirectories: a directory that cannot be opened still
    // counts as visited.
    return run.result.directoriesVisited == 151 ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}

// Lowers the soft limit on open descriptors of the test process while it lives.
class DescriptorLimit {
 public:
  // Changes the soft limit and leaves the hard one alone, so the destructor can raise it again
  // without privileges. The soft limit may not exceed the hard one, hence the minimum: 128 stays
  // 128 under a hard limit of 4096 but becomes 64 under one of 64.
  explicit DescriptorLimit(rlim_t limit) {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) throw std::system_error(errno, std::generic_category(), "getrlimit");
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(limit, saved_.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::system_error(errno, std::generic_category(), "setrlimit");
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  // The limits as they were before the change, put back by the destructor.
  rlimit saved_{};
};

// A walk that kept one descriptor open per level would need more than the 128 allowed here and
// would lose the lower levels. The only repository is at the very bottom, so finding it shows that
// the whole chain was followed.
TEST(RepositoryScanner, ATreeDeeperThanTheFreeDescriptorsLosesNothing) {
  const TempRepo owner;
  const std::string top = owner.dir().mkdir("deep");
  std::string bottom = top;
  // The 150 components add 1390 characters (10 of 8, 90 of 9 and 50 of 10), which leaves the full
  // path well within Linux's limit of 4096 bytes.
  for (int level = 0; level < 150; ++level) bottom += "/level-" + std::to_string(level);
  fs::create_directories(bottom);
  gitIn(owner, owner.root(), {"init", "-q", "-b", "main", bottom});

  ScanRun run;
  {
    // The lowered limit covers the scan and ends with this block, so neither building the tree nor
    // the checks afterwards work under it.
    const DescriptorLimit limit(128);
    run = scan({top});
  }
  EXPECT_EQ(issueTexts(run.result), std::vector<std::string>{});
  // The top directory and the 150 levels below it, each counted once.
  EXPECT_EQ(run.result.directoriesVisited, 151);
  ASSERT_EQ(run.result.repositories.size(), 1U);
  EXPECT_EQ(run.result.repositories[0].path, bottom);
}

// Runs `step` in a forked child with a private mount namespace; its return value is the child's exit
// status, 77 when no namespace could be made.
int runInMountNamespace(const std::function<int()>& step) {
  // The first function prepares the child and the second is the step itself. unshare affects the
  // calling process, so the test process keeps its own namespaces.
  return test::runForked(
      [] {
        // A new mount namespace alone needs privileges. Without them the child asks for a user
        // namespace as well, in which it has the rights to mount.
        if (::unshare(CLONE_NEWNS) != 0) {
          // The ids must be read before the user namespace exists: until a mapping is written, the
          // process would see the overflow ids instead of its own.
          const std::string uid = std::to_string(::geteuid());
          const std::string gid = std::to_string(::getegid());
          if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
          try {
            // The order is fixed by the kernel: an unprivileged process may write gid_map only
            // after setgroups has been denied. Each map holds a single id, so uid 1000 gives "0
            // 1000 1", which makes the user root inside the namespace.
            test::writeFile("/proc/self/setgroups", "deny");
            test::writeFile("/proc/self/uid_map", "0 " + uid + " 1");
            test::writeFile("/proc/self/gid_map", "0 " + gid + " 1");
          } catch (...) {
            ::_exit(77);
          }
        }
        // Nothing mounted here may reach the namespace of the test.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
      },
      step);
}

// A bind mount makes a directory appear below itself, which a check for symbolic links cannot
// notice. A walk that did not recognise the directory again would go round the loop.
TEST(RepositoryScanner, ADirectoryMountedInsideItselfIsNotWalkedAgain) {
  const TempDir dir;
  const std::string root = dir.mkdir("root");
  dir.mkdir("root/a/b/loop");
  dir.mkdir("root/other");
  // A directory met again is counted but not entered. Mounting root or root/a at loop gives root,
  // other, a, b and loop, so 5. Mounting the parent of root makes loop a directory not seen
  // before; it is entered, and the root inside it is counted as the sixth and left alone.
  struct Case {
    std::string source;  // mounted at root/a/b/loop
    long long visited;   // root, other, a, b and the mount point, then what the mount shows again
  };
  // The repeat is the mount point itself (the root, or a directory below it), or a directory below
  // the mount point (the root again, below its mounted parent).
  for (const Case& mounted : {Case{.source = root, .visited = 5}, Case{.source = root + "/a", .visited = 5},
                              Case{.source = dir.path(), .visited = 6}}) {
    // Each case runs in its own child, so its mount disappears with the child's namespace and the
    // next case starts from the plain tree.
    const int status = runInMountNamespace([&] {
      if (::mount(mounted.source.c_str(), (root + "/a/b/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
      const ScanRun run = scan({root});
      if (run.result.directoriesVisited != mounted.visited || run.result.issueCount != 0) {
        std::fprintf(stderr, "visited %lld, issues %lld\n", static_cast<long long>(run.result.directoriesVisited),
                     static_cast<long long>(run.result.issueCount));
        return 1;
      }
      return 0;
    });
    // The skip leaves the test at once, so the remaining cases are not tried either.
    if (status == 77) GTEST_SKIP() << "no mount namespace for a bind mount";
    EXPECT_EQ(status, 0) << mounted.source;
  }
}

// Git refuses to work in a repository that belongs to another user. Giving the files away needs
// root, hence the skip, while the scan itself keeps running as the test's own user.
TEST(RepositoryScanner, ARepositoryOfAnotherOwnerIsAnIssueInGitsWords) {
  if (!test::canRunAsNobody()) GTEST_SKIP() << test::kNeedsRoot;
  const TempRepo repo;
  repo.commitFile("a", "a\n");
  // The iterator yields what lies below the root but not the root itself, so that one is changed
  // separately afterwards. lchown changes a link itself and not its target.
  for (const auto& entry : fs::recursive_directory_iterator(repo.root())) {
    ::lchown(entry.path().c_str(), 65534, 65534);
  }
  ::lchown(repo.root().c_str(), 65534, 65534);
  const ScanRun run = scan({repo.root()});
  EXPECT_TRUE(run.result.repositories.empty());
  ASSERT_EQ(run.result.issues.size(), 1U);
  EXPECT_EQ(run.result.issues[0].path, repo.root());
  // Only the beginning is compared, because git adds lines of advice after it.
  EXPECT_TRUE(run.result.issues[0].message.starts_with("fatal: detected dubious ownership in repository at '" +
                                                       repo.root() + "'"))
      << run.result.issues[0].message;
}

TEST(RepositoryScanner, AFoundRepositoryReportsAndTheFinalReportRepeatsTheLast) {
  const TempRepo repo;
  const ScanRun run = scan({repo.root()});
  // One report for the find and one at the end of the scan. Nothing changes between them, so both
  // equal the returned progress.
  ASSERT_EQ(run.reports.size(), 2U);
  ASSERT_EQ(run.result.repositories.size(), 1U);
  EXPECT_EQ(run.result.repositories[0], (DiscoveredRepository{.path = repo.root(),
                                                              .commonDirectory = repo.path(".git"),
                                                              .kind = RepositoryKind::repository,
                                                              .branch = "main"}));
  expectSameProgress(run.reports[0], run.reports[1]);
  expectSameProgress(run.reports[1], run.result);
  EXPECT_EQ(run.result.directoriesVisited, 1);
  EXPECT_EQ(run.result.currentPath, repo.root());
}

// A lone byte E9 is no valid UTF-8, and FF occurs in no UTF-8 text at all. The paths must come
// back byte for byte, both from listing directories and from git's answers, since a replaced
// character would name a directory that does not exist.
TEST(RepositoryScanner, NamesThatAreNotUtf8StayTheBytesTheyAre) {
  const TempRepo repo;
  repo.commitFile("a", "a\n");
  const std::string latin1 = repo.dir().path("caf\xE9");
  gitIn(repo, repo.root(), {"init", "-q", "-b", "main", latin1 + "/project"});
  const std::string worktree = latin1 + "/project-\xFF";
  // The owning repository lies outside the scanned directory, so its ".git" shows up as the
  // worktree's common directory without being listed itself.
  repo.git({"worktree", "add", "-q", "--detach", worktree});
  const ScanRun run = scan({latin1});
  EXPECT_EQ(run.result.issueCount, 0) << (run.result.issues.empty() ? "" : run.result.issues[0].message);
  EXPECT_EQ(byPath(run.result.repositories), (std::map<std::string, DiscoveredRepository>{
                                                 {latin1 + "/project",
                                                  {.path = latin1 + "/project",
                                                   .commonDirectory = latin1 + "/project/.git",
                                                   .kind = RepositoryKind::repository,
                                                   .branch = "main"}},
                                                 {worktree,
                                                  {.path = worktree,
                                                   .commonDirectory = repo.path(".git"),
                                                   .kind = RepositoryKind::worktree,
                                                   .branch = std::nullopt}},
                                             }));
}

// With a detached HEAD, `git symbolic-ref --quiet HEAD` fails silently with status 1. The scanner
// has to read that as "no branch" and still list the repository.
TEST(RepositoryScanner, ADetachedRepositoryHasNoBranch) {
  const TempRepo repo;
  repo.commitFile("a", "a\n");
  repo.git({"checkout", "-q", "--detach"});
  const ScanRun run = scan({repo.root()});
  ASSERT_EQ(run.result.repositories.size(), 1U);
  EXPECT_EQ(run.result.repositories[0].branch, std::nullopt);
  EXPECT_EQ(run.result.repositories[0].branchLabel(), "Detached HEAD");
}

// ---- Probes, through a logging stand-in for git ----

TEST(RepositoryScannerProbes, ReadOnlyProbesWithTheFixedPrefixAndNoOptionalLocks) {
  const TempRepo repo;
  const std::string bare = repo.bareClone("bare.git");
  const GitShim shim(repo.dir());
  const GitService service(shim.path());
  const ScanRun run = scanWith(service, {repo.root(), bare});
  ASSERT_EQ(run.result.repositories.size(), 2U);

  std::vector<std::vector<std::string>> lines;
  for (const auto& probe : shim.runs()) {
    // Nine arguments of fixed prefix are followed by the directory at index 9. The assertion comes
    // first because that element is read without a further check.
    ASSERT_GE(probe.arguments.size(), 10U);
    const std::string& directory = probe.arguments[9];
    EXPECT_EQ(std::vector<std::string>(probe.arguments.begin(), probe.arguments.begin() + 9),
              (std::vector<std::string>{"--literal-pathspecs", "--no-optional-locks", "-c", "core.fsmonitor=false",
                                        "-c", "log.showSignature=false", "-c", "diff.autoRefreshIndex=false", "-C"}));
    EXPECT_EQ(probe.environment.at("GIT_OPTIONAL_LOCKS"), "0");
    // Overriding safe.directory would turn off git's ownership check, and a repository of another
    // owner would then be listed instead of becoming an issue.
    for (const auto& argument : probe.arguments) EXPECT_EQ(argument.find("safe.directory"), std::string::npos);
    lines.push_back({directory, probe.line()});
  }
  // The pair of the common and the git directory may start in either order.
  const std::string common = "rev-parse --path-format=absolute --git-common-dir";
  const std::string gitDirectory = "rev-parse --absolute-git-dir";
  // Five probes for the work tree and three for the bare repository, which is asked neither for a
  // top level nor for a branch. The pairs are therefore at 2 and 3 and at 6 and 7, and the swaps
  // below bring each into one order before comparing.
  ASSERT_EQ(lines.size(), 8U);
  if (lines[2][1] == gitDirectory) std::swap(lines[2], lines[3]);
  if (lines[6][1] == gitDirectory) std::swap(lines[6], lines[7]);
  const std::string state = "rev-parse --is-inside-work-tree --is-bare-repository --is-inside-git-dir";
  EXPECT_EQ(lines, (std::vector<std::vector<std::string>>{
                       {repo.root(), state},
                       {repo.root(), "rev-parse --show-toplevel"},
                       {repo.root(), common},
                       {repo.root(), gitDirectory},
                       {repo.root(), "symbolic-ref --quiet HEAD"},
                       {bare, state},
                       {bare, common},
                       {bare, gitDirectory},
                   }));
}

struct ProbeFailureCase {
  const char* name;
  std::vector<GitShim::Cue> cues;
  const char* issue;
};

// GoogleTest finds this overload by the argument's type and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const ProbeFailureCase& value, std::ostream* out) { *out << value.name; }

class RepositoryScannerProbeFailure : public testing::TestWithParam<ProbeFailureCase> {};

TEST_P(RepositoryScannerProbeFailure, BecomesTheDirectorysIssueAndTheWalkGoesOn) {
  const TempRepo repo;
  const std::string nested = repo.path("sub/nested");
  gitIn(repo, repo.root(), {"init", "-q", "-b", "main", nested});
  const GitShim shim(repo.dir());
  // The cues act on the root's probes only: a probe that is stopped before it starts never reaches
  // the stand-in, and a cue meant for it must not fall to the nested repository's probe instead.
  for (GitShim::Cue cue : GetParam().cues) {
    cue.pattern = "-C " + repo.root() + " " + cue.pattern;
    shim.cue(cue);
  }
  const GitService service(shim.path());
  const ScanRun run = scanWith(service, {repo.root()});
  EXPECT_EQ(issueTexts(run.result), std::vector<std::string>{repo.root() + ": " + GetParam().issue});
  // A directory whose probe failed is not listed, not even with the parts of the answer that had
  // arrived.
  ASSERT_EQ(run.result.repositories.size(), 1U);
  EXPECT_EQ(run.result.repositories[0].path, nested);
}

// Sixty seconds is far beyond a probe's limit of five. If the other half of the pair failed to
// stop this one, the wait would show in the test's duration.
const GitShim::Cue kCommonSleeps{.pattern = "rev-parse --path-format=absolute --git-common-dir",
                                 .occurrence = 1,
                                 .action = GitShim::Action::sleepBefore,
                                 .seconds = 60};
const GitShim::Cue kGitDirectorySleeps{
    .pattern = "rev-parse --absolute-git-dir", .occurrence = 1, .action = GitShim::Action::sleepBefore, .seconds = 60};

// The first three cases fix where the text comes from: trimmed error output, then trimmed standard
// output, then a general message with the status. The error " \n\t \n" trims to nothing and there
// is no output, so status 1 appears in the message. In the second case "ignored" on standard
// output gives way to the error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepositoryScannerProbeFailure,
    testing::Values(
        ProbeFailureCase{.name = "WhiteSpaceOnlyError",
                         .cues = {{.pattern = "rev-parse --is-inside-work-tree", .status = 1, .error = " \n\t \n"}},
                         .issue = "Git 操作失败（1）。"},
        ProbeFailureCase{.name = "ErrorTextTrimmed",
                         .cues = {{.pattern = "rev-parse --show-toplevel",
                                   .status = 128,
                                   .output = "ignored\n",
                                   .error = "\n fatal: cannot read\n\n"}},
                         .issue = "fatal: cannot read"},
        ProbeFailureCase{.name = "OutputWhenNoErrorText",
                         .cues = {{.pattern = "symbolic-ref", .status = 2, .output = "  odd answer \n"}},
                         .issue = "odd answer"},
        // The pair reports the common directory's failure, whichever probe fails first: the common
        // directory's failure stops the other probe, which would otherwise sleep; the git directory's
        // failure waits for the common directory's answer.
        ProbeFailureCase{.name = "CommonFailsWhileGitDirectorySleeps",
                         .cues = {kGitDirectorySleeps,
                                  {.pattern = "rev-parse --path-format=absolute --git-common-dir",
                                   .status = 128,
                                   .error = "fatal: common\n"}},
                         .issue = "fatal: common"},
        ProbeFailureCase{
            .name = "CommonFailsAfterTheGitDirectory",
            .cues = {{.pattern = "rev-parse --path-format=absolute --git-common-dir",
                      .status = 128,
                      .error = "fatal: common\n",
                      .seconds = 1},
                     {.pattern = "rev-parse --absolute-git-dir", .status = 128, .error = "fatal: git dir\n"}},
            .issue = "fatal: common"},
        ProbeFailureCase{
            .name = "GitDirectoryFails",
            .cues = {{.pattern = "rev-parse --absolute-git-dir", .status = 128, .error = "fatal: git dir\n"}},
            .issue = "fatal: git dir"}),
    [](const testing::TestParamInfo<ProbeFailureCase>& info) { return std::string(info.param.name); });

TEST(RepositoryScannerProbes, SlowAProbePastItsTimeOutIsAnIssue) {
  const TempRepo repo;
  const GitShim shim(repo.dir());
  // Thirty seconds of sleep against a limit of five, so the test takes about five seconds. The
  // very first probe is the one delayed, and nothing is known about the directory when it ends.
  shim.cue({.pattern = "--is-inside-work-tree", .action = GitShim::Action::sleepBefore, .seconds = 30});
  const GitService service(shim.path());
  const ScanRun run = scanWith(service, {repo.root()});
  EXPECT_EQ(issueTexts(run.result),
            std::vector<std::string>{repo.root() + ": 命令超时（5 秒），可重试或手动完成操作。"});
  EXPECT_TRUE(run.result.repositories.empty());
}

TEST(RepositoryScannerProbes, AGitThatCannotStartIsAnIssue) {
  const TempRepo repo;
  // A git that cannot be started must not abort the scan with an exception. The wording comes from
  // the system, so the message is only required not to be empty.
  const GitService service(repo.dir().path("no-such-git"));
  const ScanRun run = scanWith(service, {repo.root()});
  ASSERT_EQ(run.result.issues.size(), 1U);
  EXPECT_EQ(run.result.issues[0].path, repo.root());
  EXPECT_FALSE(run.result.issues[0].message.empty());
  EXPECT_TRUE(run.result.repositories.empty());
}

// ---- Cancellation ----

TEST(RepositoryScannerCancellation, StopDuringTheProbePairEndsTheScanAndLeavesNoChild) {
  const TempRepo repo;
  const GitShim shim(repo.dir());
  // Both halves of the pair are put to sleep, so neither can answer, and the stop is sure to
  // arrive while two children are running.
  shim.cue(kGitDirectorySleeps);
  shim.cue(kCommonSleeps);
  // Atomic because the two probes of the pair run at the same time and their events may come from
  // different threads.
  std::atomic<int> started{0};
  std::atomic<int> exited{0};
  const GitService service(shim.path(), ProcessRunner([&](ProcessEvent event, const ProcessRequest&) {
                             ++(event == ProcessEvent::starting ? started : exited);
                           }));
  const RepositoryScanner scanner(service);
  std::stop_source stop;
  int reports = 0;
  // An exception leaving a thread's function would end the program, so it is carried out through
  // this pointer and rethrown in the test. It and reports are plain variables: they are read only
  // after the join.
  std::exception_ptr failure;
  // Declared after the objects its function refers to, so that on an early exit it is joined
  // before they are destroyed.
  std::jthread scanning([&] {
    try {
      scanner.scan(
          {repo.root()}, [&](const RepositoryScanProgress&) { ++reports; }, stop.get_token());
    } catch (...) {
      failure = std::current_exception();
    }
  });
  // Both probes of the pair are running (the stand-in records a run before it sleeps).
  for (;;) {
    try {
      // The fourth run is the second half of the pair; the state and top-level probes have
      // answered by then.
      if (shim.runs().size() == 4) break;
    } catch (const std::exception&) {
      // A run that is being recorded right now cannot be read yet (a half-written file).
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  stop.request_stop();
  scanning.join();
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
  // The stop came before the first repository was complete, and a cancelled scan makes no final
  // report either.
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(started.load(), 4);  // state, top level and the pair
  // As many exits as starts: scan() did not return before the children it had started were gone.
  EXPECT_EQ(exited.load(), 4);
}

TEST(RepositoryScannerCancellation, StopFromTheCallbackEndsTheScanWithoutAFinalReport) {
  const TempRepo repo;
  // Directories below the repository give the walk something left to do after the first report, so
  // the stop takes effect in the middle of it.
  repo.write("a/b/c/file", "x\n");
  std::stop_source stop;
  int reports = 0;
  const GitService service{std::string(test::kRealGit)};
  const RepositoryScanner scanner(service);
  EXPECT_THROW(scanner.scan(
                   {repo.root()},
                   [&](const RepositoryScanProgress&) {
                     ++reports;
                     stop.request_stop();
                   },
                   stop.get_token()),
               CancellationError);
  // Only the report that asked for the stop was made. A completed scan of the same repository
  // would have made a final one as well.
  EXPECT_EQ(reports, 1);

  std::stop_source already;
  // A token that was stopped before the call has to end the scan too, with the same exception and
  // with no callback given.
  already.request_stop();
  EXPECT_THROW(scanner.scan({repo.root()}, {}, already.get_token()), CancellationError);
}

// What the callback throws is the caller's own affair: it reaches the caller with its type intact
// and is not recorded as an issue of the directory being visited.
TEST(RepositoryScanner, ACallbackExceptionPassesThrough) {
  const TempRepo repo;
  const GitService service{std::string(test::kRealGit)};
  const RepositoryScanner scanner(service);
  EXPECT_THROW(scanner.scan({repo.root()}, [](const RepositoryScanProgress&) { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

TEST(RepositoryScanner, CanonicalPathExpandsResolvesAndStandardizes) {
  const TempDir dir;
  dir.mkdir("real/sub");
  fs::create_symlink(dir.path("real"), dir.path("link"));
  EXPECT_EQ(RepositoryScanner::canonicalPath(dir.path("link/sub/../sub/./")), dir.path("real/sub"));
  // "missing" does not exist, yet "missing/.." still cancels out and the link before it is
  // resolved, so the result is real/x although nothing exists there.
  EXPECT_EQ(RepositoryScanner::canonicalPath(dir.path("link/missing/../x")), dir.path("real/x"));
  EXPECT_EQ(RepositoryScanner::canonicalPath("~"), homeDirectory());
}

}  // namespace
}  // namespace vell
