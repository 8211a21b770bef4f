// The open command. The result is printed only after the request directory has been removed and the
// termination signals are back to their default action, so that neither a stalled terminal nor a
// signal during the final write can leave a request directory behind.
#include "cli/open_command.hpp"

#include <chrono>
#include <nlohmann/json.hpp>

#include "cli/messages.hpp"
#include "cli/tool_process.hpp"
#include "core/model/error.hpp"
#include "core/platform/bundle.hpp"
#include "core/platform/files.hpp"
#include "core/platform/launch.hpp"
#include "core/platform/paths.hpp"
#include "core/workspace/open_files.hpp"

namespace vell::cli {

namespace {

constexpr std::chrono::milliseconds kReplyTimeout{30'000};

VellError appNotFound() { return VellError(std::string(messages::kAppNotFound)); }

bool hasAppExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0;
}

// The path less its last `count` components ("/" when nothing is left).
std::string dropComponents(std::string path, int count) {
  for (int i = 0; i < count; ++i) {
    const std::size_t slash = path.rfind('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return path;
}

std::optional<std::string> enclosingBundle(const std::string& invokedAs) {
  if (invokedAs.empty()) return std::nullopt;
  const std::string candidate = dropComponents(resolvePath(invokedAs), 3);
  if (!hasAppExtension(candidate) || !pathExists(candidate)) return std::nullopt;
  return candidate;
}

std::string resultLine(const WorkspaceOpenResult& result) {
  std::string_view lead;
  switch (result.presentation) {
    case WorkspaceOpenResult::Presentation::window:
      lead = messages::kOpenedWindow;
      break;
    case WorkspaceOpenResult::Presentation::tab:
      lead = messages::kOpenedTab;
      break;
    case WorkspaceOpenResult::Presentation::focused:
      lead = messages::kFocused;
      break;
  }
  return std::string(lead) + " " + result.repository + "\n";
}

// Removes the request directory when the exchange is left by any way, the exception paths included.
class RequestDirectory {
 public:
  explicit RequestDirectory(WorkspaceOpenFiles files) : files_(std::move(files)) {}
  ~RequestDirectory() { remove(); }
  RequestDirectory(const RequestDirectory&) = delete;
  RequestDirectory& operator=(const RequestDirectory&) = delete;

  [[nodiscard]] const WorkspaceOpenFiles& files() const noexcept { return files_; }
  void remove() noexcept {
    if (!removed_) files_.cleanUp();
    removed_ = true;
  }

 private:
  WorkspaceOpenFiles files_;
  bool removed_ = false;
};

// The exchange proper: returns the text to print.
std::string exchange(const std::string& app, const WorkspaceOpenRequest& request, bool json) {
  TerminationSignals signals;  // released (and a received signal acted on) only after the directory is gone
  std::string output;
  {
    RequestDirectory directory(WorkspaceOpenFiles::create(request));
    try {
      // A signal that came while the files were made: do not start the app for a request about to go.
      if (signals.token().stop_requested()) throw CancellationError{};
      openWithApplication(directory.files().requestPath(), app);
      const WorkspaceOpenReply reply = directory.files().waitForReply(kReplyTimeout, signals.token());
      if (!reply.result) throw VellError(reply.error.value_or(std::string(messages::kOpenRefused)));
      output = json ? encodeJson(*reply.result) + "\n" : resultLine(*reply.result);
    } catch (...) {
      directory.remove();
      signals.release();
      throw;
    }
  }
  signals.release();
  return output;
}

}  // namespace

bool isAppFamilyIdentifier(std::string_view identifier) {
  const std::string base(WorkspaceOpenRequest::bundleIdentifier);
  const std::string development = base + ".development";
  return identifier == base || identifier == development || identifier.starts_with(development + ".");
}

std::string locateApp(const std::optional<std::string>& appPath, const std::string& invokedAs) {
  std::optional<std::string> candidate;
  if (appPath) {
    candidate = canonicalPath(*appPath);
  } else {
    candidate = enclosingBundle(invokedAs);
    if (!candidate) candidate = installedApplication(WorkspaceOpenRequest::bundleIdentifier);
  }
  if (!candidate) throw appNotFound();
  const std::optional<ApplicationBundle> bundle = readBundle(*candidate);
  if (!bundle || !bundle->identifier || !isAppFamilyIdentifier(*bundle->identifier)) throw appNotFound();
  const nlohmann::json* version = bundle->infoValue(WorkspaceOpenRequest::versionKey);
  const bool speaksProtocol = version != nullptr && version->is_number() &&
                              version->get<double>() == static_cast<double>(WorkspaceOpenRequest::protocolVersion);
  if (!speaksProtocol) throw VellError(std::string(messages::kAppUnsupported));
  return *candidate;
}

void openCommand(const OpenOptions& options, const std::string& invokedAs) {
  const std::string app = locateApp(options.appPath, invokedAs);
  std::optional<std::string> windowRepository;
  if (options.windowPath) windowRepository = canonicalPath(*options.windowPath);
  const WorkspaceOpenRequest request =
      WorkspaceOpenRequest::make(canonicalPath(options.path), options.destination, std::move(windowRepository));
  const std::string output = exchange(app, request, options.json);
  writeAll(1, output, "standard output");
}

}  // namespace vell::cli
