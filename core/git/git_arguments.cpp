// The argument builder and the pathspec form. No git runs here.
#include "core/git/git_arguments.hpp"

#include <algorithm>
#include <cassert>

#include "core/git/messages.hpp"
#include "core/model/error.hpp"

namespace vell {

GitArguments::GitArguments(std::initializer_list<std::string_view> words) {
  // The four spare slots only save a reallocation; a longer command still grows past them.
  words_.reserve(words.size() + 4);
  for (const std::string_view word : words) words_.emplace_back(word);
}

GitArguments& GitArguments::add(std::string word) {
  assert(!pathsGiven_);
  words_.push_back(std::move(word));
  return *this;
}

GitArguments& GitArguments::add(const std::vector<std::string>& words) {
  assert(!pathsGiven_);
  words_.insert(words_.end(), words.begin(), words.end());
  return *this;
}

GitArguments& GitArguments::value(std::string value) {
  assert(!pathsGiven_);
  // The flag keeps the marker single: value("a").value("b") on {"log"} builds log --end-of-options
  // a b. Options must therefore be added before the first value(), or git would read them as
  // revisions.
  if (!optionsEnded_) {
    words_.emplace_back("--end-of-options");
    optionsEnded_ = true;
  }
  words_.push_back(std::move(value));
  return *this;
}

GitArguments& GitArguments::unseparatedValue(std::string value, std::string_view refusal) {
  assert(!pathsGiven_);
  // Checked before the append, so a refused value leaves the words unchanged; an empty value
  // passes.
  if (value.starts_with('-')) throw VellError(refusal);
  words_.push_back(std::move(value));
  return *this;
}

GitArguments& GitArguments::paths(const std::vector<std::string>& paths) {
  assert(!pathsGiven_);
  // From here on the asserts of the other calls, and of a second paths(), fail in debug builds.
  pathsGiven_ = true;
  words_.emplace_back("--");
  words_.insert(words_.end(), paths.begin(), paths.end());
  return *this;
}

GitCommand withPathspecsOnInput(GitCommand command, const std::vector<std::string>& paths) {
  // After a "--" the two options would be read as paths.
  assert(std::find(command.arguments.begin(), command.arguments.end(), "--") == command.arguments.end());
  if (paths.empty()) throw VellError(detail::messages::kPathInvalid);
  Bytes input;
  for (const std::string& path : paths) {
    // NUL ends a path in the input, so "a\0b" would reach git as two paths, a and b.
    if (path.find('\0') != std::string::npos) throw VellError(detail::messages::kPathInvalid);
    input += path;
    input.push_back('\0');
  }
  command.arguments.emplace_back("--pathspec-from-file=-");
  command.arguments.emplace_back("--pathspec-file-nul");
  // Replaces any input the command already carried.
  command.input = std::move(input);
  // Overrides the caller's mode, so "*.txt" names only a file spelled that way.
  command.literalPaths = LiteralPaths::on;
  return command;
}

}  // namespace vell
