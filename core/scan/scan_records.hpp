// The records of the repository scanner: what a found directory is (RepositoryKind), one found
// repository (DiscoveredRepository), one directory that could not be read or classified
// (RepositoryScanIssue) and the state of a scan (RepositoryScanProgress).
//
// Plain values built with designated initializers, every field in declaration order. Paths are
// canonical (see RepositoryScanner::canonicalPath) and compare byte for byte. DiscoveredRepository and
// RepositoryScanIssue have JSON forms (to_json/from_json for nlohmann-json); decoding goes through the
// JSON reader (core/model/json_reader.hpp) and throws VellError for a value that is not an object, a
// missing required key, a wrong type or an unknown kind, naming the key. Pure, no I/O, thread-safe as
// values.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model/raw_value.hpp"
#include "core/model/record.hpp"

namespace vell {

enum class RepositoryKind {
  repository,  // the main work tree of a repository
  worktree,    // a linked work tree
  bare,        // a repository without a work tree
};

template <>
struct RawValues<RepositoryKind> {
  static constexpr bool listsAllCases = true;
  static constexpr std::array<std::pair<RepositoryKind, std::string_view>, 3> table{{
      {RepositoryKind::repository, "repository"},
      {RepositoryKind::worktree, "worktree"},
      {RepositoryKind::bare, "bare"},
  }};
};

// The display text of the kind: "仓库", "工作树", "裸仓库".
std::string_view label(RepositoryKind kind) noexcept;

// JSON form: the raw value text. Decoding a value that is not a string throws VellError
// "仓库类型的值类型错误。", another text "仓库类型的值无效。".
void to_json(nlohmann::json& json, RepositoryKind kind);
void to_json(nlohmann::ordered_json& json, RepositoryKind kind);
void from_json(const nlohmann::json& json, RepositoryKind& kind);
void from_json(const nlohmann::ordered_json& json, RepositoryKind& kind);

// One repository found by the scanner. Identity: `path`.
struct DiscoveredRepository {
  std::string path;             // the top level of a repository or work tree; the directory of a bare one
  std::string commonDirectory;  // git's common directory; the same for a repository and its worktrees
  RepositoryKind kind;
  std::optional<std::string> branch;  // absent when bare, detached, or HEAD names no refs/heads/ branch

  [[nodiscard]] const std::string& id() const noexcept { return path; }
  // The last component of `path`.
  [[nodiscard]] std::string name() const;
  // False for a bare repository, which has no work tree to open.
  [[nodiscard]] bool canOpen() const noexcept { return kind != RepositoryKind::bare; }
  // "无工作区，暂不支持打开" when bare (whatever `branch` holds), else the branch or "Detached HEAD".
  [[nodiscard]] std::string branchLabel() const;

  [[nodiscard]] auto fields() const { return std::tie(path, commonDirectory, kind, branch); }
};

// JSON form: {"path", "commonDirectory", "kind", "branch"} in this order (ordered_json keeps it);
// "branch" is left out when absent. Decoding requires the first three (missing or null:
// "已发现的仓库缺少键：path。"; not a string: "已发现的仓库的键类型错误：path。"; an unknown kind:
// "已发现的仓库的键取值无效：kind。"); a missing or null "branch" is absent; other keys are ignored.
void to_json(nlohmann::json& json, const DiscoveredRepository& repository);
void to_json(nlohmann::ordered_json& json, const DiscoveredRepository& repository);
void from_json(const nlohmann::json& json, DiscoveredRepository& repository);
void from_json(const nlohmann::ordered_json& json, DiscoveredRepository& repository);

// One directory or entry that the scanner could not read or classify. No equality.
struct RepositoryScanIssue {
  std::string path;     // the directory or entry concerned
  std::string message;  // the failure's description, as the user sees it
};

// JSON form: {"path", "message"}, both required when decoding (failures as for a repository, labelled
// "扫描问题").
void to_json(nlohmann::json& json, const RepositoryScanIssue& issue);
void to_json(nlohmann::ordered_json& json, const RepositoryScanIssue& issue);
void from_json(const nlohmann::json& json, RepositoryScanIssue& issue);
void from_json(const nlohmann::ordered_json& json, RepositoryScanIssue& issue);

// The state of a scan, as each report and the result carry it. No equality, no JSON form.
struct RepositoryScanProgress {
  std::int64_t directoriesVisited = 0;               // directories taken up so far, each canonical path once
  std::string currentPath{};                         // the directory most recently taken up; empty before the first
  std::vector<DiscoveredRepository> repositories{};  // every one found so far, in the order found
  std::vector<RepositoryScanIssue> issues{};         // the first 100 issues, in the order they occurred
  std::int64_t issueCount = 0;                       // all issues so far, kept or not
};

}  // namespace vell

VELL_RECORD_HASH(vell::DiscoveredRepository);
