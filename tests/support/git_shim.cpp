/*
 * Writes a bash script that takes the place of git, and reads back what each of its runs recorded.
 * The constructor creates the directory and the script, cue() adds small shell files that the
 * script sources, and runs() parses the numbered directories the script leaves behind; the
 * remaining queries build on those records. The C++ side and the script share nothing but files
 * under directory_, so file names, action words and the NUL-separated format in kScript have to
 * change together with the code that writes or reads them.
 */
#include "tests/support/git_shim.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_repo.hpp"

namespace vell::test {

namespace {

// Closes the quote, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. Cue files
// are sourced by bash, which would otherwise expand or run parts of the text.
std::string shellQuoted(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    if (c == '\'') {
      result += "'\\''";
    } else {
      result += c;
    }
  }
  return result + "'";
}

// These words have to equal the case labels in kScript; a word without a label falls through to
// the plain run of the real git.
std::string_view actionName(GitShim::Action action) {
  switch (action) {
    case GitShim::Action::exitWith:
      return "exit";
    case GitShim::Action::sleepBefore:
      return "sleep";
    case GitShim::Action::killBefore:
      return "kill-before";
    case GitShim::Action::killAfter:
      return "kill-after";
    case GitShim::Action::exitAfter:
      return "exit-after";
    case GitShim::Action::sleepAfter:
      return "sleep-after";
  }
  return "";
}

// NUL ends a piece rather than separating two: "a\0\0b\0" gives "a", "" and "b", which keeps empty
// arguments and adds no empty piece at the end.
std::vector<std::string> splitNul(const std::string& data) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    pieces.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The recording happens under flock, so the counter and the cue counters stay exact when git runs
// side by side; the real git then runs outside the lock.
constexpr std::string_view kScript = R"SCRIPT(
exec 9>>"$shim/lock"
flock 9
count=0
[ -f "$shim/count" ] && read -r count < "$shim/count"
count=$((count + 1))
printf '%s\n' "$count" > "$shim/count"
run="$shim/runs/$count"
mkdir -p "$run"
printf '%s\0' "$@" > "$run/arguments"
cat > "$run/input"
env -0 | grep -zE '^(GIT_[^=]*|LC_ALL|SSH_ASKPASS_REQUIRE|GCM_INTERACTIVE)=' > "$run/environment"
joined="$*"
action=
for cue in "$shim"/cues/*.cue; do
  [ -e "$cue" ] || continue
  pattern= occurrence=1 kind= status=0 out= err= seconds=0 sig=9
  . "$cue"
  case "$joined" in
    *"$pattern"*)
      seen=0
      [ -f "$cue.seen" ] && read -r seen < "$cue.seen"
      seen=$((seen + 1))
      printf '%s\n' "$seen" > "$cue.seen"
      if [ -z "$action" ] && [ "$seen" -eq "$occurrence" ]; then
        action=$kind chosen_status=$status chosen_out=$out chosen_err=$err chosen_seconds=$seconds chosen_sig=$sig
      fi ;;
  esac
done
exec 9>&-
case "$action" in
  exit) [ "$chosen_seconds" = 0 ] || sleep "$chosen_seconds"
    printf '%s' "$chosen_out"; printf '%s' "$chosen_err" >&2; exit "$chosen_status" ;;
  kill-before) kill -"$chosen_sig" $$ ;;
  sleep) sleep "$chosen_seconds" ;;
  kill-after) "$real" "$@" < "$run/input"; kill -"$chosen_sig" $$ ;;
  exit-after) "$real" "$@" < "$run/input"; printf '%s' "$chosen_out"; printf '%s' "$chosen_err" >&2; exit "$chosen_status" ;;
  sleep-after) "$real" "$@" < "$run/input"; status=$?; : > "$run/git-exited"; sleep "$chosen_seconds"; exit "$status" ;;
esac
exec "$real" "$@" < "$run/input"
)SCRIPT";

}  // namespace

std::vector<std::string> GitShim::Run::operation() const {
  // With a prefix of 10, index 8 must hold "-C" and index 9 is the root, so the operation starts
  // at index 10. The size test comes first because it guards both index reads.
  if (arguments.size() >= kPrefixLength && arguments[kPrefixLength - 2] == "-C" &&
      (arguments[0] == "--literal-pathspecs" || arguments[0] == "--no-literal-pathspecs")) {
    return {arguments.begin() + kPrefixLength, arguments.end()};
  }
  return arguments;
}

// Argument boundaries are lost here: {"a b"} and {"a", "b"} both give "a b". Compare operation()
// where that matters.
std::string GitShim::Run::line() const {
  std::string text;
  for (const auto& argument : operation()) {
    if (!text.empty()) text += ' ';
    text += argument;
  }
  return text;
}

GitShim::GitShim(const TempDir& dir) {
  for (int n = 1;; ++n) {
    directory_ = dir.path("git-shim-" + std::to_string(n));
    if (!std::filesystem::exists(directory_)) break;
  }
  std::filesystem::create_directories(directory_ + "/runs");
  std::filesystem::create_directories(directory_ + "/cues");
  path_ = directory_ + "/git";
  // The assignments of shim and real must precede kScript, which uses both from its first commands
  // on.
  writeFile(path_, "#!/bin/bash\n# A logging stand-in for git, written by the test fixture.\nshim=" +
                       shellQuoted(directory_) + "\nreal=" + shellQuoted(kRealGit) + "\n" + std::string(kScript));
  ::chmod(path_.c_str(), 0755);
}

// The occurrence is counted from the moment the cue file exists; matching runs before that do not
// count.
void GitShim::cue(const Cue& cue) const {
  ++cues_;
  std::ostringstream text;
  // The stream prints a zero double as "0", the exact text the script's exit branch compares with
  // to skip its sleep.
  text << "pattern=" << shellQuoted(cue.pattern) << "\noccurrence=" << cue.occurrence
       << "\nkind=" << actionName(cue.action) << "\nstatus=" << cue.status << "\nout=" << shellQuoted(cue.output)
       << "\nerr=" << shellQuoted(cue.error) << "\nseconds=" << cue.seconds << "\nsig=" << cue.signal << "\n";
  // Zero-padded so that the shell's glob order is the order the cues were given.
  char name[32];
  std::snprintf(name, sizeof name, "/cues/%06d.cue", cues_);
  writeFile(directory_ + name, text.str());
}

std::vector<GitShim::Run> GitShim::runs() const {
  std::vector<Run> runs;
  int count = 0;
  // The script raises the count before it writes the run's files, so call this when no run is
  // still recording. No count file means no run yet.
  if (std::filesystem::exists(directory_ + "/count")) count = std::stoi(readFile(directory_ + "/count"));
  for (int n = 1; n <= count; ++n) {
    const std::string run = directory_ + "/runs/" + std::to_string(n);
    Run record{
        .arguments = splitNul(readFile(run + "/arguments")), .input = readFile(run + "/input"), .environment = {}};
    for (const auto& entry : splitNul(readFile(run + "/environment"))) {
      // Splits at the first '=', so a value may itself contain '='.
      const std::size_t equals = entry.find('=');
      if (equals != std::string::npos) record.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    runs.push_back(std::move(record));
  }
  return runs;
}

bool GitShim::gitExited(int run) const {
  return std::filesystem::exists(directory_ + "/runs/" + std::to_string(run) + "/git-exited");
}

std::vector<std::string> GitShim::lines() const {
  std::vector<std::string> lines;
  for (const Run& run : runs()) lines.push_back(run.line());
  return lines;
}

bool GitShim::anyRunStartsWith(std::string_view prefix) const {
  for (const Run& run : runs()) {
    if (run.line().starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace vell::test
