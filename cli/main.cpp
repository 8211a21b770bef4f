// vell-cli: asks Vell.app to show a repository. The only place that turns errors into exit statuses:
// 0 for success and the usage text, 2 for a wrong command line, 1 for every other failure.
#include <string>
#include <variant>
#include <vector>

#include "cli/messages.hpp"
#include "cli/open_command.hpp"
#include "cli/options.hpp"
#include "cli/tool_process.hpp"
#include "core/platform/files.hpp"

namespace {

// Writes "vell-cli: ", the message and a line feed to standard error in one write; returns the status.
int fail(std::string_view message, int status) {
  std::string line(vell::cli::messages::kErrorPrefix);
  line += message;
  line += '\n';
  try {
    vell::writeAll(2, line, "standard error");
  } catch (const std::exception&) {
    // Nowhere left to report to; the status still tells.
  }
  return status;
}

int run(const std::vector<std::string>& arguments) {
  using namespace vell::cli;
  try {
    const auto command = parseCommandLine(arguments);
    if (std::holds_alternative<ShowUsage>(command)) {
      vell::writeAll(1, std::string(messages::kUsage) + "\n", "standard output");
      return 0;
    }
    openCommand(std::get<OpenOptions>(command), arguments.empty() ? std::string() : arguments.front());
    return 0;
  } catch (const UsageError& error) {
    return fail(error.message() + "\n" + std::string(messages::kUsageHint), 2);
  } catch (const std::exception& error) {
    return fail(error.what(), 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vell::reserveStandardStreams();
  vell::ignoreBrokenPipe();
  return run(std::vector<std::string>(argv, argv + argc));
}
