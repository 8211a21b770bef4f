/*
 * Builds repositories by running the real git through runProgram with an environment assembled
 * from scratch. A Sandbox holds the temporary directory, that environment and the clock;
 * repositories, their clones and linked worktrees share it through a shared_ptr, so the directory
 * lasts as long as any of them. Nearly every operation goes through Sandbox::run, which stamps the
 * current clock value on the git process and then advances it. Object ids therefore depend on the
 * number and order of git runs, and adding a run to a helper shifts the dates of all later
 * commits.
 */
#include "tests/support/temp_repo.hpp"

#include <fstream>
#include <stdexcept>

#include "core/platform/files.hpp"
#include "core/platform/paths.hpp"

namespace vell::test {

namespace {

constexpr long long kClockStart = 1704067200;  // 2024-01-01T00:00:00Z
constexpr long long kClockStep = 60;           // seconds per git run

constexpr std::string_view kGlobalConfig =
    "[init]\n\tdefaultBranch = main\n"
    "[user]\n\tname = Vell Test\n\temail = test@vell.invalid\n"
    "[gc]\n\tauto = 0\n"
    "[maintenance]\n\tauto = false\n"
    "[protocol \"file\"]\n\tallow = always\n"
    "[advice]\n\tdetachedHead = false\n";

// Appended to every repository's own configuration: what git runs of the code under test need,
// whose environment is not the fixture's.
constexpr std::string_view kLocalConfig =
    "[user]\n\tname = Vell Test\n\temail = test@vell.invalid\n"
    "[gc]\n\tauto = 0\n"
    "[maintenance]\n\tauto = false\n"
    "[commit]\n\tgpgSign = false\n";

std::string describe(const std::vector<std::string>& arguments) {
  std::string text = "git";
  for (const auto& argument : arguments) text += " " + argument;
  return text;
}

}  // namespace

// `dir` must stay declared before `home`: members are initialized in declaration order, and the
// constructor creates `home` inside `dir`.
struct TempRepo::Sandbox {
  TempDir dir;
  std::string home;
  std::vector<std::string> baseEnvironment;
  long long clock = kClockStart;

  Sandbox() : home(dir.mkdir("home")) {
    writeFile(home + "/.gitconfig", kGlobalConfig);
    // This is the child's whole environment apart from the two dates; nothing from the test
    // process is added implicitly. The ":" editors succeed without changing the text, so a git
    // command that opens an editor does not wait for a person.
    baseEnvironment = {
        "PATH=/usr/bin:/bin",
        "HOME=" + home,
        "TMPDIR=" + temporaryDirectory(),
        "GIT_CONFIG_NOSYSTEM=1",
        "GIT_CONFIG_GLOBAL=" + home + "/.gitconfig",
        "GIT_TERMINAL_PROMPT=0",
        "GIT_EDITOR=:",
        "EDITOR=:",
        "PAGER=cat",
        "LC_ALL=C.UTF-8",
        "TZ=UTC",
    };
  }

  // The "@" form gives git plain epoch seconds, so no date parsing or local time zone is involved.
  // On the third run the clock stands at 1704067200 + 2 * 60, which gives "@1704067320 +0000".
  std::vector<std::string> environment() const {
    std::vector<std::string> environment = baseEnvironment;
    const std::string date = "@" + std::to_string(clock) + " +0000";
    environment.push_back("GIT_AUTHOR_DATE=" + date);
    environment.push_back("GIT_COMMITTER_DATE=" + date);
    return environment;
  }

  // The clock advances whatever status git returned, so a failing run shifts later dates too. It
  // stays put only when runProgram throws.
  ProgramRun run(const std::string& directory, const std::vector<std::string>& arguments, std::string_view input) {
    ProgramRun result = runProgram(ProgramRequest{.executable = std::string(kRealGit),
                                                  .arguments = arguments,
                                                  .environment = environment(),
                                                  .directory = directory,
                                                  .input = std::string(input)});
    clock += kClockStep;
    return result;
  }

  std::string git(const std::string& directory, const std::vector<std::string>& arguments, std::string_view input) {
    ProgramRun result = run(directory, arguments, input);
    if (result.status != 0) {
      throw std::runtime_error(describe(arguments) + " failed (" + std::to_string(result.status) +
                               "): " + result.error);
    }
    // A member of a local object is not moved implicitly on return, hence the explicit move.
    return std::move(result.output);
  }
};

TempRepo::TempRepo() : TempRepo(Options{}) {}

// The repository directory does not exist before init, so git runs in the temporary directory and
// receives the target as an argument.
TempRepo::TempRepo(const Options& options) : sandbox_(std::make_shared<Sandbox>()) {
  root_ = sandbox_->dir.path(options.name);
  std::vector<std::string> arguments{"init", "-q", "-b", "main"};
  if (options.bare) arguments.emplace_back("--bare");
  arguments.push_back(root_);
  sandbox_->git(sandbox_->dir.path(), arguments, {});
  configure(options.bare);
}

// Wraps a repository that git has already created in the same sandbox; it runs nothing and writes
// no configuration.
TempRepo::TempRepo(std::shared_ptr<Sandbox> sandbox, std::string root)
    : sandbox_(std::move(sandbox)), root_(std::move(root)) {}

// Appending works because git takes the last value of a single-valued key, so these settings win
// over earlier ones in the same file. The clock is not advanced.
void TempRepo::configure(bool bare) const {
  // Straight into the configuration file: no git run needed.
  std::ofstream out(root_ + (bare ? "/config" : "/.git/config"), std::ios::app | std::ios::binary);
  out << kLocalConfig;
  if (!out) throw std::runtime_error("cannot configure '" + root_ + "'");
}

const TempDir& TempRepo::dir() const noexcept { return sandbox_->dir; }

std::string TempRepo::path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

std::string TempRepo::write(std::string_view relative, std::string_view content) const {
  std::string target = path(relative);
  writeFile(target, content);
  return target;
}

void TempRepo::remove(std::string_view relative) const { removeTree(path(relative)); }

std::string TempRepo::read(std::string_view relative) const { return readFile(path(relative)); }

std::string TempRepo::git(const std::vector<std::string>& arguments, std::string_view input) const {
  return sandbox_->git(root_, arguments, input);
}

ProgramRun TempRepo::run(const std::vector<std::string>& arguments, std::string_view input) const {
  return sandbox_->run(root_, arguments, input);
}

// Takes three git runs, the last one in head(). In a fresh repository init runs at 00:00, add at
// 00:01 and commit at 00:02, so the first commit is dated 00:02 and the clock ends at 00:04.
std::string TempRepo::commit(std::string_view message) const {
  git({"add", "-A"});
  git({"commit", "-q", "--allow-empty", "-m", std::string(message)});
  return head();
}

std::string TempRepo::commitFile(std::string_view relative, std::string_view content, std::string_view message) const {
  write(relative, content);
  return commit(message);
}

std::string TempRepo::head() const {
  std::string output = git({"rev-parse", "HEAD"});
  if (output.ends_with('\n')) output.pop_back();
  return output;
}

// Uses run() because an unknown ref is an expected answer here, not an error. On success the
// output is the id and a line feed, which substr cuts off. The lookup advances the clock like any
// other run.
std::string TempRepo::tipOf(std::string_view ref) const {
  const ProgramRun found = run({"rev-parse", "-q", "--verify", std::string(ref)});
  return found.status == 0 ? found.output.substr(0, found.output.size() - 1) : "";
}

void TempRepo::branch(std::string_view name, std::string_view startPoint) const {
  git({"branch", std::string(name), std::string(startPoint)});
}

void TempRepo::checkout(std::string_view branch) const { git({"switch", "-q", std::string(branch)}); }

void TempRepo::tag(std::string_view name, std::string_view target) const {
  git({"tag", std::string(name), std::string(target)});
}

void TempRepo::annotatedTag(std::string_view name, std::string_view message, std::string_view target) const {
  git({"tag", "-a", "-m", std::string(message), std::string(name), std::string(target)});
}

// configure() is not needed: a linked worktree uses the configuration of the repository it belongs
// to, and its .git is a file rather than a directory with a config in it.
TempRepo TempRepo::addWorktree(std::string_view name, std::string_view newBranch) const {
  const std::string target = sandbox_->dir.path(name);
  if (newBranch.empty()) {
    git({"worktree", "add", "-q", "--detach", target});
  } else {
    git({"worktree", "add", "-q", "-b", std::string(newBranch), target});
  }
  return TempRepo(sandbox_, resolvePath(target));
}

TempRepo TempRepo::clone(std::string_view name) const {
  const std::string target = sandbox_->dir.path(name);
  sandbox_->git(sandbox_->dir.path(), {"clone", "-q", root_, target}, {});
  TempRepo copy(sandbox_, resolvePath(target));
  // A clone starts with a configuration of its own and does not take over the source's local
  // settings, so they are appended again.
  copy.configure(false);
  return copy;
}

std::string TempRepo::bareClone(std::string_view name) const {
  std::string target = sandbox_->dir.path(name);
  sandbox_->git(sandbox_->dir.path(), {"clone", "-q", "--bare", root_, target}, {});
  return target;
}

// Does not advance the clock: two calls without a git run between them return the same dates.
std::vector<std::string> TempRepo::environment() const { return sandbox_->environment(); }

}  // namespace vell::test
