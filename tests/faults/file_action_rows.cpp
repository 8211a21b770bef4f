// Rows of the fault table: discard unstaged, discard all, untrack and move to the Trash, each
// performed from a context prepared with the real git.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/faults/fault_harness.hpp"

namespace vell::test::faults {
namespace {

// The two status columns as porcelain prints them: index U' ' with working U'M' is an unstaged
// edit, and U'?' in both is an untracked file.
FileChange change(std::string path, char32_t index, char32_t working) {
  return FileChange{.path = std::move(path), .originalPath = std::nullopt, .index = index, .working = working};
}

// Preparation uses its own reader on the real git, so its runs are neither counted in `runs` nor
// faulted.
Call fileActionCall(const TempRepo& repo, const std::vector<FileChange>& files, FileAction action) {
  addChanges(repo);
  GitService reader{std::string(kRealGit)};
  const FileActionContext context = reader.prepareFileAction(repo.root(), files, std::nullopt, std::nullopt);
  // The context is captured by value because the call runs after this function has returned.
  return [context, action](GitService& s, std::stop_token t) { s.fileAction(context, action, t); };
}

// Only b is named, so the staged text of a must survive.
const Row kDiscard{
    .name = "discard",
    .runs = 14,
    .prepare =
        [](const TempRepo& repo) {
          return fileActionCall(repo, {change("b", U' ', U'M')}, FileAction::discardUnstaged);
        },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.read("b"), "b committed\n");
          EXPECT_EQ(repo.read("a"), "a staged\n");
        },
    .refusingLocks = {Lock::index},
};

const Row kDiscardAll{
    .name = "discardAll",
    .runs = 15,
    .prepare =
        [](const TempRepo& repo) {
          return fileActionCall(repo, {change("a", U'M', U' '), change("b", U' ', U'M')}, FileAction::discardAll);
        },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.read("a"), "a committed\n");
          EXPECT_EQ(repo.read("b"), "b committed\n");
          // The exact match shows that both columns are clean again and that the unnamed u is
          // still there.
          EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? u\n");
        },
    .refusingLocks = {Lock::index},
};

const Row kUntrack{
    .name = "untrack",
    .runs = 8,
    .prepare =
        [](const TempRepo& repo) { return fileActionCall(repo, {change("a", U'M', U' ')}, FileAction::untrack); },
    .succeeded =
        [](const TempRepo& repo) {
          EXPECT_EQ(repo.git({"ls-files", "a"}), "");
          // The file keeps its staged text, not the committed one: only the index entry goes.
          EXPECT_EQ(repo.read("a"), "a staged\n");
        },
    .refusingLocks = {Lock::index},
};

// An index lock refuses this too, although u is untracked.
const Row kTrash{
    .name = "trash",
    .runs = 7,
    .prepare = [](const TempRepo& repo) { return fileActionCall(repo, {change("u", U'?', U'?')}, FileAction::trash); },
    .succeeded = [](const TempRepo& repo) { EXPECT_FALSE(std::filesystem::exists(repo.path("u"))); },
    .refusingLocks = {Lock::index},
};

// Keep this below the rows: statics in one file initialize in order, and the registrar's list
// copies them. With five faults per run, discard yields 1 + 14 * 5 = 71 fault cases, plus four
// lock cases.
VELL_FAULT_ROWS(FileActions, kDiscard, kDiscardAll, kUntrack, kTrash);

}  // namespace
}  // namespace vell::test::faults
