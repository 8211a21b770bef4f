// The records of the open-request exchange between vell-cli and Vell.app: the request the tool writes,
// the result the app reports and the reply that carries either, with their JSON forms.
//
// Plain values built with designated initializers (every field, in declaration order). JSON forms are
// compact objects whose keys are the field names, written in field order; an absent optional is left
// out, and on reading a missing key and null both mean absent. Unknown keys are ignored. Decoding
// rejects anything else (not JSON, trailing bytes, not an object, a missing or null required key, a
// wrong JSON type, an unknown raw value, a malformed UUID) with a VellError; encoding refuses a text that
// is not valid UTF-8 with a VellError rather than altering it. Pure, no I/O, thread-safe as values.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/model/raw_value.hpp"
#include "core/model/record.hpp"

namespace vell {

// Where the app opens a repository that it does not show yet.
enum class WorkspaceDestination {
  reuse,   // in the current window (the default)
  window,  // in a separate window
  tab,     // in a native tab, or in a window if the app has none
};

template <>
struct RawValues<WorkspaceDestination> {
  static constexpr std::array<std::pair<WorkspaceDestination, std::string_view>, 3> table{{
      {WorkspaceDestination::reuse, "reuse"},
      {WorkspaceDestination::window, "window"},
      {WorkspaceDestination::tab, "tab"},
  }};
  static constexpr bool listsAllCases = true;
};

struct WorkspaceOpenRequest {
  static constexpr std::int64_t protocolVersion = 1;
  // The app's bundle identifier; also the folder that holds the request directories.
  static constexpr std::string_view bundleIdentifier = "app.vell.Vell";
  // The key of the app's information dictionary that states the protocol version it speaks.
  static constexpr std::string_view versionKey = "VellOpenRequestVersion";

  std::int64_t version;    // the writer's protocol version; protocolVersion when made by make()
  std::string repository;  // absolute canonical path of the directory to open
  WorkspaceDestination destination;
  std::optional<std::string> windowRepository;  // whose window receives the new tab; only with `tab`

  // A request of this protocol version.
  static WorkspaceOpenRequest make(std::string repository, WorkspaceDestination destination,
                                   std::optional<std::string> windowRepository = std::nullopt);

  // Throws VellError when the request is not acceptable: another version first, then a path that is not
  // absolute or holds a NUL byte, or a window repository without `tab`.
  void validate() const;

  [[nodiscard]] auto fields() const { return std::tie(version, repository, destination, windowRepository); }
};

struct WorkspaceOpenResult {
  // How the app showed the repository.
  enum class Presentation {
    window,   // opened in a new window
    tab,      // opened in a new tab
    focused,  // an existing tab was brought forward
  };

  std::string repository;                       // the path the app reports as opened
  std::optional<std::string> mainRepository;    // the main repository the app reports for it, if any
  std::optional<std::string> selectedWorktree;  // the worktree the app reports as selected, if any
  Presentation presentation;
  std::string windowID;  // a UUID in its 36-character form, upper-case digits (normalised on reading)
  std::int64_t tabCount;

  [[nodiscard]] auto fields() const {
    return std::tie(repository, mainRepository, selectedWorktree, presentation, windowID, tabCount);
  }
};

template <>
struct RawValues<WorkspaceOpenResult::Presentation> {
  static constexpr std::array<std::pair<WorkspaceOpenResult::Presentation, std::string_view>, 3> table{{
      {WorkspaceOpenResult::Presentation::window, "window"},
      {WorkspaceOpenResult::Presentation::tab, "tab"},
      {WorkspaceOpenResult::Presentation::focused, "focused"},
  }};
  static constexpr bool listsAllCases = true;
};

// The reply file's content. A reader treats a reply with a result as success whatever its error says.
struct WorkspaceOpenReply {
  std::optional<WorkspaceOpenResult> result;
  std::optional<std::string> error;  // a user-facing message of the app

  static WorkspaceOpenReply withResult(WorkspaceOpenResult result);
  static WorkspaceOpenReply withError(std::string error);

  [[nodiscard]] auto fields() const { return std::tie(result, error); }
};

// True for the 36-character text form of a UUID (groups of 8, 4, 4, 4 and 12 hexadecimal digits joined
// by hyphens); digits of either case.
bool isUuidText(std::string_view text) noexcept;

void to_json(nlohmann::ordered_json& json, const WorkspaceOpenRequest& request);
void to_json(nlohmann::ordered_json& json, const WorkspaceOpenResult& result);
void to_json(nlohmann::ordered_json& json, const WorkspaceOpenReply& reply);

// The compact JSON text. Throws VellError when a text is not valid UTF-8.
std::string encodeJson(const WorkspaceOpenRequest& request);
std::string encodeJson(const WorkspaceOpenResult& result);
std::string encodeJson(const WorkspaceOpenReply& reply);

// Decodes exactly one JSON object from the whole text. Throws VellError.
WorkspaceOpenRequest decodeWorkspaceOpenRequest(std::string_view text);
WorkspaceOpenReply decodeWorkspaceOpenReply(std::string_view text);

}  // namespace vell
