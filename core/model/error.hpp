// The library's error types.
//
// VellError carries a user-facing message (shown verbatim, never logged) or, for a safe branch deletion
// that git refused because of unmerged work, the branch name and git's own detail. Everything the library
// detects itself is a VellError; platform errors (std::system_error) and cancellation (CancellationError)
// pass through every layer unchanged. All types here are immutable values, safe to copy between threads.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <variant>

namespace vell {

struct BranchNotMerged {
  std::string name;    // the branch name exactly as the deletion was given it
  std::string detail;  // git's refusal text, trimmed; never part of the description
};

class VellError : public std::exception {
 public:
  explicit VellError(std::string_view message);
  explicit VellError(BranchNotMerged refusal);

  // The message text, or nullptr for a refused branch deletion.
  [[nodiscard]] const std::string* message() const noexcept;
  // The refusal, or nullptr for a plain message.
  [[nodiscard]] const BranchNotMerged* branchNotMerged() const noexcept;
  // What the user is told: the message unchanged, or the fixed sentence that names the branch.
  [[nodiscard]] const std::string& description() const noexcept { return description_; }
  [[nodiscard]] const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::variant<std::string, BranchNotMerged> value_;
  std::string description_;
};

// The cancellation of a blocking call through its std::stop_token. Not a VellError.
class CancellationError : public std::exception {
 public:
  [[nodiscard]] const char* what() const noexcept override;
};

}  // namespace vell
