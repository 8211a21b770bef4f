// HostileTree: a repository built to trip every careless reader of a worktree, for the tests that run
// the library's readers and file actions over it. On top of a TempRepo it makes:
//   - FIFOs where files were: a tracked file replaced by a FIFO, and an untracked FIFO; a reader that
//     opens one for reading waits forever;
//   - links leading out of the root: untracked links to a file and to a directory outside, and a
//     tracked file whose directory became a link to an outside directory that holds the same name;
//   - names with a line feed, a leading "-", "*", ":" and bytes that are not UTF-8, tracked (and
//     changed) and untracked;
//   - a tracked file swapped for a directory with an untracked file in it;
//   - a tracked file whose content is unchanged but whose modification time is not, so that an index
//     refresh would write the index, and a staged new file, so that the index's tree is written;
//   - a tree deeper than PATH_MAX in total path length (made with mkdirat/openat: no path-based call
//     reaches its bottom);
//   - and, last, a repository that starts a program on every occasion git offers: every hook name git
//     knows, both in .git/hooks and in a core.hooksPath directory, core.fsmonitor, diff.external, a diff
//     driver's command and textconv for every path (.git/info/attributes), and log.showSignature with a
//     gpg.program over a HEAD that carries a signature. Each program appends its name to markerFile().
//
//   const TempRepo repo;
//   const HostileTree tree(repo);
//   const TreeState before = treeState(repo.root());
//   ... run the library ...
//   EXPECT_EQ(tree.markers(), "");              // no hook, monitor or configured program ran
//   EXPECT_EQ(treeState(repo.root()), before);  // nothing changed
//
// The fixture's own git runs would start those programs too: once the tree is made, act on it only
// through the code under test. Fixture calls throw std::runtime_error. Not thread-safe.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/temp_repo.hpp"

namespace vell::test {

class HostileTree {
 public:
  static constexpr std::string_view kTrackedFifo = "fifo-tracked";  // committed as a file
  static constexpr std::string_view kUntrackedFifo = "fifo-untracked";
  static constexpr std::string_view kLinkToFile = "link-to-file";      // untracked, -> outsideFile()
  static constexpr std::string_view kLinkToDirectory = "link-to-dir";  // untracked, -> outsideDirectory()
  // Committed as "via/inner.txt"; "via" is now a link to outsideDirectory(), which holds "inner.txt".
  static constexpr std::string_view kLinkedParent = "via";
  static constexpr std::string_view kThroughLink = "via/inner.txt";
  // Committed as a file; now a directory that holds the untracked "swapped/inner".
  static constexpr std::string_view kSwapped = "swapped";
  static constexpr std::string_view kTouched = "touched.txt";  // content unchanged, mtime changed
  static constexpr std::string_view kStaged = "staged.txt";    // a new file in the index
  static constexpr std::string_view kDeep = "deep";            // the top of the deep tree
  // Committed and then changed in the worktree.
  static constexpr std::array<std::string_view, 5> kTrackedOddNames = {"line\nfeed", "-dash", "*star", ":colon",
                                                                       "bad-\xff\xfe"};
  static constexpr std::array<std::string_view, 5> kUntrackedOddNames = {"new\nline", "-new", "*new", ":new",
                                                                         "new-\xc3\x28"};
  // Every hook name that git knows.
  static const std::array<std::string_view, 28> kHookNames;

  explicit HostileTree(const TempRepo& repo);
  ~HostileTree();
  HostileTree(const HostileTree&) = delete;
  HostileTree& operator=(const HostileTree&) = delete;

  // dir()/outside, beside the repository: outsideFile() and outsideDirectory() with "inner.txt".
  [[nodiscard]] std::string outside() const;
  [[nodiscard]] std::string outsideFile() const;
  [[nodiscard]] std::string outsideDirectory() const;
  // The file every hook, the monitor and every configured program appends its name to (outside the
  // root); markers() is its content, empty when none ran.
  [[nodiscard]] std::string markerFile() const;
  [[nodiscard]] std::string markers() const;
  // The deep tree's bottom file, relative to the root (longer than PATH_MAX).
  [[nodiscard]] const std::string& deepFile() const noexcept { return deepFile_; }

 private:
  const TempRepo& repo_;
  std::string deepFile_;
};

// Every entry below `root` (the root's own attributes included under ""), never following a link and
// never opening anything but directories and regular files: type and permission bits, and for a file
// its bytes, for a link its target. Paths deeper than PATH_MAX are reached with openat.
// `.git/objects` is left out: a read may add an object that a commit would write anyway.
using TreeState = std::map<std::string, std::string>;
TreeState treeState(const std::string& root);

}  // namespace vell::test
