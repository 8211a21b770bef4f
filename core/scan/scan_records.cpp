// Labels and JSON forms of the scanner's records. Decoding goes through the JSON reader, so every
// failure is a VellError that names the record and the key.
#include "core/scan/scan_records.hpp"

#include <nlohmann/json.hpp>

#include "core/model/json_reader.hpp"
#include "core/scan/messages.hpp"

namespace vell {

namespace {

// Json is nlohmann::json or nlohmann::ordered_json; one body serves both public to_json overloads,
// so the two forms cannot drift apart.
template <class Json>
void kindToJson(Json& json, RepositoryKind kind) {
  // Writes the raw value, such as "bare", and not the text of label(), so rewording a display
  // label leaves existing JSON decodable.
  json = std::string(rawValue(kind));
}

constexpr JsonForm kKindForm{.label = messages::kRepositoryKindLabel};
constexpr JsonForm kRepositoryForm{.label = messages::kDiscoveredRepositoryLabel};
constexpr JsonForm kIssueForm{.label = messages::kScanIssueLabel};

void kindFromJson(const nlohmann::json& json, RepositoryKind& kind) {
  kind = JsonReader(kKindForm).rawValue<RepositoryKind>(json);
}

template <class Json>
void repositoryToJson(Json& json, const DiscoveredRepository& repository) {
  // Replaces whatever the target held. Without this a "branch" key from an earlier value would
  // survive when the repository has none, and a target holding an array would make the keyed
  // writes throw.
  json = Json::object();
  json["path"] = repository.path;
  json["commonDirectory"] = repository.commonDirectory;
  json["kind"] = std::string(rawValue(repository.kind));
  if (repository.branch) json["branch"] = *repository.branch;
}

void repositoryFromJson(const nlohmann::json& json, DiscoveredRepository& repository) {
  const JsonObject object = JsonReader(kRepositoryForm).object(json);
  // The braces evaluate in the order written, so with both "path" and "kind" bad the error names
  // "path". The new value is complete before it is assigned; a throw leaves `repository` as it
  // was.
  repository = DiscoveredRepository{
      .path = object.text("path"),
      .commonDirectory = object.text("commonDirectory"),
      .kind = object.rawValue<RepositoryKind>("kind"),
      .branch = object.optionalText("branch"),
  };
}

template <class Json>
void issueToJson(Json& json, const RepositoryScanIssue& issue) {
  json = Json::object();
  json["path"] = issue.path;
  json["message"] = issue.message;
}

void issueFromJson(const nlohmann::json& json, RepositoryScanIssue& issue) {
  const JsonObject object = JsonReader(kIssueForm).object(json);
  issue = RepositoryScanIssue{.path = object.text("path"), .message = object.text("message")};
}

}  // namespace

std::string_view label(RepositoryKind kind) noexcept {
  switch (kind) {
    case RepositoryKind::repository:
      return messages::kKindRepository;
    case RepositoryKind::worktree:
      return messages::kKindWorktree;
    case RepositoryKind::bare:
      return messages::kKindBare;
  }
  // Reached only by a value outside the three enumerators, for instance one made by a cast; the
  // result is then an empty view.
  return {};
}

std::string DiscoveredRepository::name() const {
  // For "/src/vell" the last slash is at 4 and substr(5) gives "vell". A path without a slash is
  // returned whole; "/" gives an empty name.
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DiscoveredRepository::branchLabel() const {
  if (kind == RepositoryKind::bare) return std::string(messages::kBareBranchLabel);
  // An absent branch also covers a HEAD that names something outside refs/heads/, which therefore
  // shows the detached label too.
  return branch ? *branch : std::string(messages::kDetachedBranchLabel);
}

// nlohmann-json finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the record types.
void to_json(nlohmann::json& json, RepositoryKind kind) { kindToJson(json, kind); }
void to_json(nlohmann::ordered_json& json, RepositoryKind kind) { kindToJson(json, kind); }
void from_json(const nlohmann::json& json, RepositoryKind& kind) { kindFromJson(json, kind); }
void from_json(const nlohmann::ordered_json& json, RepositoryKind& kind) { kindFromJson(nlohmann::json(json), kind); }

void to_json(nlohmann::json& json, const DiscoveredRepository& repository) { repositoryToJson(json, repository); }
void to_json(nlohmann::ordered_json& json, const DiscoveredRepository& repository) {
  repositoryToJson(json, repository);
}
void from_json(const nlohmann::json& json, DiscoveredRepository& repository) { repositoryFromJson(json, repository); }
void from_json(const nlohmann::ordered_json& json, DiscoveredRepository& repository) {
  // Copied into a plain json because the decoder takes only that type. The copy loses the key
  // order, which does not matter as keys are looked up by name.
  repositoryFromJson(nlohmann::json(json), repository);
}

void to_json(nlohmann::json& json, const RepositoryScanIssue& issue) { issueToJson(json, issue); }
void to_json(nlohmann::ordered_json& json, const RepositoryScanIssue& issue) { issueToJson(json, issue); }
void from_json(const nlohmann::json& json, RepositoryScanIssue& issue) { issueFromJson(json, issue); }
void from_json(const nlohmann::ordered_json& json, RepositoryScanIssue& issue) {
  // The temporary lives until the call returns, which is long enough because the issue owns its
  // strings.
  issueFromJson(nlohmann::json(json), issue);
}

}  // namespace vell
