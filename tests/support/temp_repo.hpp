// TempRepo: a git repository in a fresh temporary directory, set up by running the real git with a
// hermetic environment: HOME and the global configuration file inside the temporary directory,
// GIT_CONFIG_NOSYSTEM=1, LC_ALL=C.UTF-8, TZ=UTC, nothing inherited. Author and committer dates come
// from a fixture clock that starts at 2024-01-01T00:00:00Z and advances one minute with every git run
// of the fixture, so object ids are the same on every machine and in every run.
//
// The repository's own configuration holds user.name "Vell Test" and user.email "test@vell.invalid"
// and turns automatic gc and maintenance off, so git runs of the code under test (which inherit the
// test process's environment) can commit too. A new repository has the unborn branch "main".
//
// Clones, linked worktrees and bare clones live in the same temporary directory and share its clock;
// everything is removed when the last TempRepo of the directory is destroyed. Fixture calls throw
// std::runtime_error (with git's standard error) when git fails. Not thread-safe.
//
// The fixture's HOME is its own, but the code under test runs git with the test process's environment,
// whose home the parallel tests share (see temp_dir.hpp). To change the repository between two git runs
// of the code under test, act from the runner's observer (git_shim.hpp has the example):
//
//   GitService service(kRealGit, ProcessRunner([&](ProcessEvent event, const ProcessRequest&) {
//     if (event == ProcessEvent::exited) repo.git({"update-ref", "refs/heads/main", other});
//   }));
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace vell::test {

// The real git program.
inline constexpr std::string_view kRealGit = "/usr/bin/git";

class TempRepo {
 public:
  struct Options {
    bool bare = false;          // a bare repository without a worktree
    std::string name = "repo";  // the repository's directory inside the temporary directory
  };

  TempRepo();
  explicit TempRepo(const Options& options);

  // The worktree's top level (for a bare repository its directory); canonical, links resolved.
  [[nodiscard]] const std::string& root() const noexcept { return root_; }
  // The temporary directory that holds root(), the fixture's home and every sibling repository.
  [[nodiscard]] const TempDir& dir() const noexcept;
  // root() + "/" + relative.
  [[nodiscard]] std::string path(std::string_view relative) const;

  // Worktree files. write() creates parent directories and replaces what was there; remove() deletes
  // a file or a whole directory, never following a link.
  std::string write(std::string_view relative, std::string_view content) const;
  void remove(std::string_view relative) const;
  [[nodiscard]] std::string read(std::string_view relative) const;

  // Runs git in root() and returns its standard output; throws std::runtime_error on a non-zero
  // status. run() returns any status.
  std::string git(const std::vector<std::string>& arguments, std::string_view input = {}) const;
  ProgramRun run(const std::vector<std::string>& arguments, std::string_view input = {}) const;

  // Stages everything ("add -A") and commits (empty commits allowed); returns the new HEAD.
  std::string commit(std::string_view message = "commit") const;
  // write() then commit().
  std::string commitFile(std::string_view relative, std::string_view content,
                         std::string_view message = "commit") const;
  // HEAD's object id ("rev-parse HEAD").
  [[nodiscard]] std::string head() const;
  // The object id `ref` names ("rev-parse -q --verify"), or "" when it names nothing.
  [[nodiscard]] std::string tipOf(std::string_view ref) const;

  void branch(std::string_view name, std::string_view startPoint = "HEAD") const;
  void checkout(std::string_view branch) const;  // "switch -q"
  void tag(std::string_view name, std::string_view target = "HEAD") const;
  void annotatedTag(std::string_view name, std::string_view message, std::string_view target = "HEAD") const;

  // A linked worktree at dir()/name on a new branch (or detached at HEAD when newBranch is empty).
  [[nodiscard]] TempRepo addWorktree(std::string_view name, std::string_view newBranch) const;
  // A clone at dir()/name with origin pointing here, configured like this repository.
  [[nodiscard]] TempRepo clone(std::string_view name) const;
  // A bare clone at dir()/name; returns its path.
  std::string bareClone(std::string_view name) const;

  // The environment of the fixture's git runs at the clock's current time ("KEY=value" entries).
  [[nodiscard]] std::vector<std::string> environment() const;

  struct Sandbox;

 private:
  TempRepo(std::shared_ptr<Sandbox> sandbox, std::string root);
  void configure(bool bare) const;

  std::shared_ptr<Sandbox> sandbox_;
  std::string root_;
};

}  // namespace vell::test
