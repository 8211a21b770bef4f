// TempDir: a fresh directory below $TMPDIR (else /tmp) for one test, removed with everything in it
// when the object is destroyed. Its path is canonical (links resolved), so it compares equal with
// the paths the library reports. Not copyable; movable.
//
// A TempDir is private to its test. The hermetic home that CTest gives every test ($HOME, and the XDG
// folders below it) is not: all tests of one build run in parallel share it. A test that must write
// there (an agent program in ~/.codex/bin, a worktree at ~/wt) picks a unique name and removes it:
//
//   const std::string program = homeDirectory() + "/.codex/bin/codex-" + randomUuid();
//   ... write it, run it ...;
//   removeTree(program);  // also when the test fails: do it from a destructor
#pragma once

#include <string>
#include <string_view>

namespace vell::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // path() + "/" + relative.
  [[nodiscard]] std::string path(std::string_view relative) const;

  // Writes a file (creating its parent directories), replacing what was there; returns its path.
  std::string write(std::string_view relative, std::string_view content) const;
  // Creates a directory and its parents; returns its path.
  std::string mkdir(std::string_view relative) const;
  // Reads a whole file. Throws std::runtime_error when it cannot.
  [[nodiscard]] std::string read(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes a whole file at an absolute path (parents created), replacing what was there.
void writeFile(const std::string& path, std::string_view content);
// Reads a whole file at an absolute path. Throws std::runtime_error when it cannot.
std::string readFile(const std::string& path);

}  // namespace vell::test
