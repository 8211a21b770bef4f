// GitShim: a logging stand-in for git. It writes a bash script named "git" into a directory of a
// TempDir; give its path() to GitService (or any runner) in place of the real git. Every run records
// its argument list, its standard input and its GIT_*, LC_ALL, SSH_ASKPASS_REQUIRE and GCM_INTERACTIVE
// environment, then runs the real git with the same arguments and input, unless a cue says otherwise:
//
//   GitShim shim(dir);
//   shim.cue({.pattern = "status --porcelain", .occurrence = 2, .action = GitShim::Action::exitWith,
//             .status = 128, .error = "fatal: boom\n"});
//   GitService service(shim.path());
//   ... ;
//   auto runs = shim.runs();  // in the order they started; runs[0].operation() drops the prefix
//
// A cue matches a run when `pattern` is a substring of the run's arguments joined by single spaces
// (prefix included); it acts on the `occurrence`-th matching run only. When several cues act on one
// run, the one given first wins. Runs are recorded under a lock, so concurrent runs are counted
// exactly. Cues may be added at any time. Not thread-safe itself (call it from the test's thread).
//
// Cues serve what only the child can do: be killed, exit with a crafted status or output, take long
// before or after git's effect. `exitAfter` gives a failure after git changed the repository (a commit
// made, then status 1); `sleepAfter` leaves time to cancel or time out once git's effect is there:
//
//   shim.cue({.pattern = "stash push", .action = GitShim::Action::sleepAfter, .seconds = 30});
//   std::jthread stopper([&] { waitFor(stashMade); source.request_stop(); });
//
// Changes between two git runs (edit a file, move a ref) and a stop request just before the Nth run
// belong to the runner's observer instead, which runs on the calling thread right before each child
// starts and right after it exits, so the test acts at an exact point without timing:
//
//   int started = 0;
//   GitService service(shim.path(), ProcessRunner([&](ProcessEvent event, const ProcessRequest&) {
//     if (event == ProcessEvent::starting && ++started == 3) source.request_stop();
//     if (event == ProcessEvent::exited && started == 1) repo.write("a.txt", "changed");
//   }));
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vell::test {

class GitShim {
 public:
  // The command core's prefix: the pathspec switch, "--no-optional-locks", "-c" "core.fsmonitor=false",
  // "-c" "log.showSignature=false", "-c" "diff.autoRefreshIndex=false", "-C" and the root.
  static constexpr std::size_t kPrefixLength = 10;

  enum class Action {
    exitWith,     // after `seconds` (none by default), write `output` and `error`, exit with `status`;
                  // git does not run
    sleepBefore,  // sleep `seconds`, then run git
    killBefore,   // kill itself with `signal` before git runs
    killAfter,    // run git, then kill itself with `signal`
    exitAfter,    // run git, then write `output` and `error` and exit with `status`
    sleepAfter,   // run git, then sleep `seconds` and exit with git's status
  };

  struct Cue {
    std::string pattern;  // substring of the space-joined arguments; empty matches every run
    int occurrence = 1;   // acts on this matching run, counted from 1
    Action action = Action::exitWith;
    int status = 1;
    std::string output{};
    std::string error{};
    double seconds = 0;
    int signal = 9;
  };

  struct Run {
    std::vector<std::string> arguments;  // everything after argv[0]
    std::string input;
    // GIT_*, LC_ALL, SSH_ASKPASS_REQUIRE and GCM_INTERACTIVE only.
    std::map<std::string, std::string> environment;

    // The arguments after the command core's prefix (pathspec switch, quiet switches, "-C", root), when
    // present.
    [[nodiscard]] std::vector<std::string> operation() const;
    // operation() joined by single spaces.
    [[nodiscard]] std::string line() const;
  };

  // Writes the shim into dir/git-shim-N/ (N makes several shims per directory possible).
  explicit GitShim(const TempDir& dir);

  // The script to run in place of git.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  void cue(const Cue& cue) const;
  // Every run so far, in the order they were recorded.
  [[nodiscard]] std::vector<Run> runs() const;
  // Run::line() of every run so far, in the same order.
  [[nodiscard]] std::vector<std::string> lines() const;
  // Whether the real git of run `run` (counted from 1) has exited while a sleepAfter cue holds the run;
  // safe to call from another thread while the run sleeps.
  [[nodiscard]] bool gitExited(int run) const;
  // Whether some run so far has a line() that begins with `prefix`.
  [[nodiscard]] bool anyRunStartsWith(std::string_view prefix) const;

 private:
  std::string directory_;
  std::string path_;
  mutable int cues_ = 0;
};

}  // namespace vell::test
