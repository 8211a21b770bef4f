// The command line of vell-cli: the decision when the usage text is printed, the options of `open`
// and the error of a wrong command line. Pure; nothing here touches the file system.
#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/workspace/open_request.hpp"

namespace vell::cli {

// A wrong command line: printed with a hint to --help, exit status 2.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string_view message) : message_(message) {}
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The parsed options of `open`, exactly as the command line has them; canonicalising the paths and
// resolving the app is the open command's business.
struct OpenOptions {
  std::string path = ".";
  WorkspaceDestination destination = WorkspaceDestination::reuse;
  std::optional<std::string> windowPath;  // "--in"; only together with "--tab"
  std::optional<std::string> appPath;     // "--app"
  bool json = false;
};

// Parses the arguments after "open". The first error ends the parse. Throws UsageError.
OpenOptions parseOpenOptions(std::span<const std::string> arguments);

struct ShowUsage {};
// What the whole argument list asks for (element 0 is the tool's own path): the usage text, or `open`
// with its options. Throws UsageError.
std::variant<ShowUsage, OpenOptions> parseCommandLine(std::span<const std::string> arguments);

}  // namespace vell::cli
