// The stand-in Vell.app: the program of the bundle that `vell-cli open` talks to where the graphical
// client is not installed. It is started with the request file's path (or file URL) as its one
// argument, takes the request, checks with git that the requested directory lies in a worktree, and
// replies as the client would. It has no window of its own, so every request opens a new window with
// one tab; for a linked worktree the reply also names the main repository and the selected worktree.
//
// Exit status: 0 after a reply was written, 1 when no reply could be written (the request was not
// ours to answer, or its directory is gone), 2 for a wrong command line. Nothing is printed.
#include <optional>
#include <string>
#include <vector>

#include "core/git/git_service.hpp"
#include "core/model/error.hpp"
#include "core/platform/crypto.hpp"
#include "core/platform/paths.hpp"
#include "core/workspace/open_files.hpp"

namespace {

using vell::WorkspaceOpenReply;
using vell::WorkspaceOpenResult;

// The worktree that holds `path`, and for a linked worktree its main repository.
WorkspaceOpenResult openRepository(const std::string& path) {
  const vell::GitService git(vell::GitCommandLine::resolveExecutable());
  const std::string root = git.repository(path, vell::RootRequirement::insideWorktree);
  // Two lines: this worktree's git directory and the common one. They differ only in a linked
  // worktree; the main repository is then the common directory's worktree (or the common directory
  // itself when it is a bare repository).
  const vell::GitCommand directories{
      .arguments = {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"}};
  const std::string output = vell::withoutFinalLineFeed(git.commandLine().run(root, directories, {}).output);
  const std::size_t newline = output.find('\n');
  const std::string gitDirectory = vell::canonicalPath(output.substr(0, newline));
  const std::string commonDirectory =
      newline == std::string::npos ? gitDirectory : vell::canonicalPath(output.substr(newline + 1));

  std::optional<std::string> mainRepository;
  std::optional<std::string> selectedWorktree;
  if (gitDirectory != commonDirectory) {
    const std::size_t slash = commonDirectory.rfind('/');
    const bool isDotGit = commonDirectory.substr(slash + 1) == ".git";
    mainRepository = isDotGit ? commonDirectory.substr(0, slash == 0 ? 1 : slash) : commonDirectory;
    selectedWorktree = root;
  }
  return WorkspaceOpenResult{
      .repository = root,
      .mainRepository = std::move(mainRepository),
      .selectedWorktree = std::move(selectedWorktree),
      .presentation = WorkspaceOpenResult::Presentation::window,
      .windowID = vell::randomUuid(),
      .tabCount = 1,
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    const vell::WorkspaceOpenFiles files = vell::WorkspaceOpenFiles::receive(argv[1]);
    std::optional<vell::WorkspaceOpenRequest> request;
    try {
      request = files.takeRequest();
    } catch (const vell::VellError& error) {
      // A request file that is ours but unusable: say so rather than let the tool wait for nothing.
      files.reply(WorkspaceOpenReply::withError(error.description()));
      return 0;
    }
    try {
      files.reply(WorkspaceOpenReply::withResult(openRepository(request->repository)));
    } catch (const std::exception& error) {
      files.reply(WorkspaceOpenReply::withError(error.what()));
    }
    return 0;
  } catch (const std::exception&) {
    // Not a request of ours, already taken, or its directory is gone: there is no one to answer.
    return 1;
  }
}
