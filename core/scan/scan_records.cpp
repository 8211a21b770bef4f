// Labels and JSON forms of the scanner's records. Decoding goes through nlohmann's checked accessors
// (at() and get<>()), so a missing key or a wrong type fails with the library's own error; only the
// unknown kind needs an error of its own.
#include "core/scan/scan_records.hpp"

#include <nlohmann/json.hpp>

#include "core/scan/messages.hpp"

namespace vell {

namespace {

template <class Json>
void kindToJson(Json& json, RepositoryKind kind) {
  json = std::string(rawValue(kind));
}

template <class Json>
void kindFromJson(const Json& json, RepositoryKind& kind) {
  const auto& text = json.template get_ref<const typename Json::string_t&>();
  const auto value = fromRawValue<RepositoryKind>(text);
  if (!value) {
    throw Json::other_error::create(501, "unknown repository kind \"" + text + "\"", &json);
  }
  kind = *value;
}

template <class Json>
void requireObject(const Json& json, const char* what) {
  if (!json.is_object()) {
    throw Json::type_error::create(302, std::string(what) + " must be an object, but is " + json.type_name(), &json);
  }
}

template <class Json>
void repositoryToJson(Json& json, const DiscoveredRepository& repository) {
  json = Json::object();
  json["path"] = repository.path;
  json["commonDirectory"] = repository.commonDirectory;
  json["kind"] = std::string(rawValue(repository.kind));
  if (repository.branch) json["branch"] = *repository.branch;
}

template <class Json>
void repositoryFromJson(const Json& json, DiscoveredRepository& repository) {
  requireObject(json, "a discovered repository");
  std::optional<std::string> branch;
  if (const auto found = json.find("branch"); found != json.end() && !found->is_null()) {
    branch = found->template get<std::string>();
  }
  RepositoryKind kind{};
  kindFromJson(json.at("kind"), kind);
  repository = DiscoveredRepository{
      .path = json.at("path").template get<std::string>(),
      .commonDirectory = json.at("commonDirectory").template get<std::string>(),
      .kind = kind,
      .branch = std::move(branch),
  };
}

template <class Json>
void issueToJson(Json& json, const RepositoryScanIssue& issue) {
  json = Json::object();
  json["path"] = issue.path;
  json["message"] = issue.message;
}

template <class Json>
void issueFromJson(const Json& json, RepositoryScanIssue& issue) {
  requireObject(json, "a scan issue");
  issue = RepositoryScanIssue{
      .path = json.at("path").template get<std::string>(),
      .message = json.at("message").template get<std::string>(),
  };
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
  return {};
}

std::string DiscoveredRepository::name() const {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DiscoveredRepository::branchLabel() const {
  if (kind == RepositoryKind::bare) return std::string(messages::kBareBranchLabel);
  return branch ? *branch : std::string(messages::kDetachedBranchLabel);
}

void to_json(nlohmann::json& json, RepositoryKind kind) { kindToJson(json, kind); }
void to_json(nlohmann::ordered_json& json, RepositoryKind kind) { kindToJson(json, kind); }
void from_json(const nlohmann::json& json, RepositoryKind& kind) { kindFromJson(json, kind); }
void from_json(const nlohmann::ordered_json& json, RepositoryKind& kind) { kindFromJson(json, kind); }

void to_json(nlohmann::json& json, const DiscoveredRepository& repository) { repositoryToJson(json, repository); }
void to_json(nlohmann::ordered_json& json, const DiscoveredRepository& repository) {
  repositoryToJson(json, repository);
}
void from_json(const nlohmann::json& json, DiscoveredRepository& repository) { repositoryFromJson(json, repository); }
void from_json(const nlohmann::ordered_json& json, DiscoveredRepository& repository) {
  repositoryFromJson(json, repository);
}

void to_json(nlohmann::json& json, const RepositoryScanIssue& issue) { issueToJson(json, issue); }
void to_json(nlohmann::ordered_json& json, const RepositoryScanIssue& issue) { issueToJson(json, issue); }
void from_json(const nlohmann::json& json, RepositoryScanIssue& issue) { issueFromJson(json, issue); }
void from_json(const nlohmann::ordered_json& json, RepositoryScanIssue& issue) { issueFromJson(json, issue); }

}  // namespace vell
