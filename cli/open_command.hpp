// The work of `vell-cli open`: find the app, send it the open request through a fresh private request
// directory, wait for its reply and print the result. Blocking; throws VellError, CancellationError and
// std::system_error. Every way out after the request directory exists removes it first; a termination
// signal during the exchange ends the process by that signal once the directory is gone.
#pragma once

#include <optional>
#include <string>

#include "cli/options.hpp"

namespace vell::cli {

// The bundle directory of the app to talk to: the explicit `appPath` when given (canonicalised; it
// counts as soon as it is given, there is no fallback), else the bundle that encloses the tool
// (`invokedAs`, element 0 of the argument list, taken against the current directory when relative,
// links resolved, less three components, when that ends in ".app" and exists), else the installed app.
// The bundle's identifier must be of the app's family and its VellOpenRequestVersion the number 1.
// Throws VellError.
std::string locateApp(const std::optional<std::string>& appPath, const std::string& invokedAs);

// True for the app's bundle identifier, the same followed by ".development", or one that begins with
// the identifier followed by ".development.".
bool isAppFamilyIdentifier(std::string_view identifier);

// Runs the command; the result goes to standard output.
void openCommand(const OpenOptions& options, const std::string& invokedAs);

}  // namespace vell::cli
