// Never a shell: the program path comes from the bundle's Info.json, and a single path component under
// Contents/MacOS is all that a bundle may name (see ApplicationBundle::programPath). The start goes
// through spawnChild, detached, like every other child of the library.
#include "core/platform/launch.hpp"

#include <cerrno>
#include <optional>

#include "core/platform/bundle.hpp"
#include "core/platform/errno_error.hpp"
#include "core/platform/spawn.hpp"

namespace vell {

void openWithApplication(const std::string& filePath, const std::string& bundlePath) {
  const std::optional<ApplicationBundle> bundle = readBundle(bundlePath);
  if (!bundle) detail::throwErrno(ENOENT, "open application '" + bundlePath + "'");
  const std::optional<std::string> program = bundle->programPath();
  if (!program) detail::throwErrno(ENOEXEC, "open application '" + bundlePath + "': no usable CFBundleExecutable");
  // Names the program on failure ("start '<program>'"): a missing or non-executable program is the
  // bundle's fault, not the file's.
  spawnChild(SpawnRequest{
      .executable = *program,
      .arguments = {*program, filePath},
      .environment = processEnvironment(),
      .directory = "/",
      .mode = SpawnMode::detached,
  });
}

}  // namespace vell
