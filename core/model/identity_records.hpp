// The commit identity: a name and address (GitCommitIdentity, with its JSON form) and the identities
// that apply in a repository (GitCommitIdentityDetails).
//
// Plain values built with designated initializers (every field, in declaration order); an identity
// compares by canonical equivalence (core/model/record.hpp). Decoding goes through the JSON reader
// (core/model/json_reader.hpp) and throws VellError naming the key. Pure, no I/O, thread-safe as values.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/record.hpp"

namespace vell {

// A name and e-mail address for commits. JSON form: {"name": ..., "email": ...}, both keys required.
struct GitCommitIdentity {
  std::string name;
  std::string email;

  [[nodiscard]] auto fields() const { return fieldTuple(canonical(name), canonical(email)); }
};

// Written only into ordered_json: a plain nlohmann::json object sorts its keys and would put "email"
// first. Embed an identity in an ordered_json document to keep "name" before "email".
void to_json(nlohmann::ordered_json& json, const GitCommitIdentity& identity);
// Throws VellError: "提交身份必须是 JSON 对象。", "提交身份缺少键：name。", "提交身份的键不是文本：name。"
// (also for null), and the same for "email". Other keys are ignored.
void from_json(const nlohmann::json& json, GitCommitIdentity& identity);
void from_json(const nlohmann::ordered_json& json, GitCommitIdentity& identity);

// The compact JSON text, "name" before "email". Ill-formed UTF-8 in a field is written as U+FFFD.
std::string encodeJson(const GitCommitIdentity& identity);
// Decodes exactly one JSON value from the whole text: "提交身份不是有效的 JSON。" for anything else
// (trailing bytes other than white space included), then as from_json. Throws VellError.
GitCommitIdentity decodeGitCommitIdentity(std::string_view text);

// The identities that apply in a repository. No equality.
struct GitCommitIdentityDetails {
  GitCommitIdentity local;                     // from the repository's own configuration
  std::optional<GitCommitIdentity> author;     // absent when git cannot tell
  std::optional<GitCommitIdentity> committer;  // absent when git cannot tell
};

}  // namespace vell
