// Helpers of the history tests: histories made with one `git fast-import` run (exact committer dates,
// merges, thousands of commits in well under a second), object-id lists and hex forms.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/model/records.hpp"
#include "tests/support/temp_repo.hpp"

namespace vell::test {

// One commit of an imported history. `parents` name earlier commits by their index in the list.
struct ImportedCommit {
  std::string ref;           // the ref the commit is made on ("refs/heads/main")
  std::vector<int> parents;  // indexes of earlier commits; empty for a root commit
  std::int64_t minutes;      // committer and author date: 2024-01-01T00:00Z plus these minutes
  std::string message;       // subject (and body after a blank line)
  std::string author = "Vell Test <test@vell.invalid>";
};

// Imports the commits (each changing the file "f" to its index) and returns their object ids, in
// list order. Refs end at the last commit made on them. The worktree is left alone.
inline std::vector<std::string> importCommits(const TempRepo& repo, const std::vector<ImportedCommit>& commits) {
  std::string stream;
  for (std::size_t i = 0; i < commits.size(); ++i) {
    const auto& c = commits[i];
    const std::string when = std::to_string(1704067200 + c.minutes * 60) + " +0000\n";
    stream += "commit " + c.ref + "\nmark :" + std::to_string(i + 1) + "\n";
    stream += "author " + c.author + " " + when + "committer Vell Test <test@vell.invalid> " + when;
    stream += "data " + std::to_string(c.message.size()) + "\n" + c.message + "\n";
    if (c.parents.empty()) {
      stream += "from 0000000000000000000000000000000000000000\n";
    } else {
      stream += "from :" + std::to_string(c.parents[0] + 1) + "\n";
      for (std::size_t p = 1; p < c.parents.size(); ++p) stream += "merge :" + std::to_string(c.parents[p] + 1) + "\n";
    }
    const std::string content = std::to_string(i) + "\n";
    stream += "M 100644 inline f\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
  }
  stream += "get-mark :" + std::to_string(commits.size()) + "\n";
  const std::string marksFile = repo.dir().path("marks-" + std::to_string(commits.size()));
  repo.git({"fast-import", "--quiet", "--export-marks=" + marksFile, "--force"}, stream);
  // The marks file lists ":N oid" per line.
  std::vector<std::string> oids(commits.size());
  const std::string marks = readFile(marksFile);
  std::size_t position = 0;
  while (position < marks.size()) {
    std::size_t end = marks.find('\n', position);
    if (end == std::string::npos) end = marks.size();
    const std::string line = marks.substr(position, end - position);
    if (const auto space = line.find(' '); !line.empty() && line[0] == ':' && space != std::string::npos) {
      oids[std::stoul(line.substr(1, space - 1)) - 1] = line.substr(space + 1);
    }
    position = end + 1;
  }
  return oids;
}

// A main line of `count` commits on refs/heads/main, one minute apart, with a two-commit side branch
// merged back every `mergeEvery` commits (0: none). Every commit is counted in `count`.
inline std::vector<ImportedCommit> mainLine(int count, int mergeEvery = 0) {
  std::vector<ImportedCommit> commits;
  int mainTip = -1;
  for (int i = 0; static_cast<int>(commits.size()) < count; ++i) {
    const int index = static_cast<int>(commits.size());
    if (mergeEvery > 0 && mainTip >= 0 && i % mergeEvery == mergeEvery - 1 && count - index >= 3) {
      commits.push_back({.ref = "refs/heads/side",
                         .parents = {mainTip},
                         .minutes = index,
                         .message = "side " + std::to_string(index)});
      commits.push_back({.ref = "refs/heads/side",
                         .parents = {index},
                         .minutes = index + 1,
                         .message = "side " + std::to_string(index + 1)});
      commits.push_back({.ref = "refs/heads/main",
                         .parents = {mainTip, index + 1},
                         .minutes = index + 2,
                         .message = "merge " + std::to_string(index + 2)});
      mainTip = index + 2;
      continue;
    }
    commits.push_back({.ref = "refs/heads/main",
                       .parents = mainTip >= 0 ? std::vector<int>{mainTip} : std::vector<int>{},
                       .minutes = index,
                       .message = "commit " + std::to_string(index)});
    mainTip = index;
  }
  return commits;
}

// The ids at the given indexes, in that order.
inline std::vector<std::string> idsAt(const std::vector<std::string>& ids, std::initializer_list<int> indexes) {
  std::vector<std::string> out;
  for (const int index : indexes) out.push_back(ids.at(static_cast<std::size_t>(index)));
  return out;
}

inline std::vector<std::string> oidsOf(const std::vector<Commit>& commits) {
  std::vector<std::string> out;
  out.reserve(commits.size());
  for (const auto& commit : commits) out.push_back(commit.oid);
  return out;
}

// Lines of a text, empty ones dropped.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t end = text.find('\n', position);
    if (end == std::string::npos) end = text.size();
    if (end > position) out.push_back(text.substr(position, end - position));
    position = end + 1;
  }
  return out;
}

inline std::string hexOf(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

}  // namespace vell::test
