// The pull's integration in real repositories: the protection of ignored files.
#include "core/git/pull.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"
#include "tests/git/observed_service.hpp"
#include "tests/support/error_text.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell {
namespace {

using test::TempRepo;
using test::vellErrorText;

// ---- Protection of ignored files ----

// A repository with a commit `target` on a side branch, main checked out at the base, and ignore rules
// in .git/info/exclude written after every commit.
struct IgnoredFiles {
  explicit IgnoredFiles(const std::vector<std::string>& targetFiles) {
    repo.commitFile("base.txt", "base\n");
    repo.git({"switch", "-q", "-c", "target"});
    for (const std::string& file : targetFiles) repo.write(file, "from the target\n");
    target = repo.commit("target");
    repo.checkout("main");
  }
  void ignore(const std::string& rules, const std::vector<std::string>& files) const {
    repo.write(".git/info/exclude", rules);
    for (const std::string& file : files) repo.write(file, "ignored " + file + "\n");
  }
  std::string protect(const std::optional<std::string>& replayFrom = std::nullopt) {
    return vellErrorText([&] {
      detail::protectIgnoredFiles(detail::uncheckedRoot(observed.service.commandLine(), repo.root(), {}), target,
                                  replayFrom);
    });
  }

  TempRepo repo;
  std::string target;
  test::ObservedService observed{repo};
};

TEST(ProtectIgnoredFilesTest, RefusesAnIgnoredFileThatTheTargetWouldWrite) {
  struct Case {
    const char* name;
    std::vector<std::string> targetFiles;
    std::string rules;
    std::vector<std::string> ignoredFiles;
    std::string error;
  };
  const std::vector<Case> cases{
      {"same path",
       {"gen/cache.bin"},
       "cache.bin\n",
       {"gen/cache.bin"},
       "整合可能覆盖已忽略文件，已停止并保留数据：gen/cache.bin。请先手动保存。"},
      {"a directory where the file is",
       {"build/x"},
       "/build\n",
       {"build"},
       "整合可能覆盖已忽略文件，已停止并保留数据：build。请先手动保存。"},
      {"a file where its directory is",
       {"out"},
       "out/\n",
       {"out/log"},
       "整合可能覆盖已忽略文件，已停止并保留数据：out/log。请先手动保存。"},
      {"the first ignored file is named",
       {"m.log", "z.log"},
       "*.log\n",
       {"a.log", "z.log", "m.log"},
       "整合可能覆盖已忽略文件，已停止并保留数据：m.log。请先手动保存。"},
      {"only a textual prefix", {"a.txt", "dir.d/x"}, "/a\n/dir\n", {"a", "dir"}, "<no error>"},
      {"another letter case", {"Readme.tmp"}, "*.tmp\n", {"readme.tmp"}, "<no error>"},
  };
  for (const Case& entry : cases) {
    IgnoredFiles fixture(entry.targetFiles);
    fixture.ignore(entry.rules, entry.ignoredFiles);
    EXPECT_EQ(fixture.protect(), entry.error) << entry.name;
    for (const std::string& file : entry.ignoredFiles) {
      EXPECT_EQ(fixture.repo.read(file), "ignored " + file + "\n") << entry.name;
    }
  }
}

TEST(ProtectIgnoredFilesTest, WithoutIgnoredFilesOnlyTheirListingRuns) {
  IgnoredFiles fixture({"a.txt"});
  fixture.observed.newRuns();
  EXPECT_EQ(fixture.protect(fixture.repo.head()), "<no error>");
  EXPECT_EQ(fixture.observed.newRuns(),
            (std::vector<std::string>{"ls-files --others --ignored --exclude-standard -z"}));
}

// A local commit added gen.txt and a later one deleted it; gen.txt is now an ignored file on disk. The
// target's tree does not hold it, but a rebase replays both commits.
TEST(ProtectIgnoredFilesTest, ARebaseAlsoProtectsThePathsItsReplayedCommitsTouch) {
  IgnoredFiles fixture({"z.log"});
  fixture.repo.commitFile("gen.txt", "generated\n", "add");
  fixture.repo.remove("gen.txt");
  const std::string head = fixture.repo.commit("delete");
  fixture.ignore("gen.txt\n", {"gen.txt"});

  fixture.observed.newRuns();
  EXPECT_EQ(fixture.protect(), "<no error>");
  EXPECT_EQ(fixture.protect(head), "整合可能覆盖已忽略文件，已停止并保留数据：gen.txt。请先手动保存。");
  const std::vector<std::string> runs = fixture.observed.newRuns();
  ASSERT_EQ(runs.size(), 6U);
  EXPECT_EQ(runs[3], "ls-tree -r --name-only -z " + fixture.target);
  EXPECT_EQ(runs[4], "rev-list --no-merges " + fixture.target + ".." + head);
  EXPECT_EQ(runs[5], "diff-tree --stdin --root --no-commit-id --name-only -r -z");

  // Named in the ignored files' order, not in the candidates' (the tree's paths come first).
  fixture.ignore("gen.txt\n*.log\n", {"gen.txt", "z.log"});
  EXPECT_EQ(fixture.protect(), "整合可能覆盖已忽略文件，已停止并保留数据：z.log。请先手动保存。");
  EXPECT_EQ(fixture.protect(head), "整合可能覆盖已忽略文件，已停止并保留数据：gen.txt。请先手动保存。");
}

}  // namespace
}  // namespace vell
