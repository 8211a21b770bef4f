// Remotes and the quick remote actions: one configured remote (GitRemote) and the actions of the
// remote buttons (RemoteAction).
//
// GitRemote is a plain value built with designated initializers; its name compares byte for byte, its
// URLs by canonical equivalence (core/model/record.hpp). Pure, no I/O, thread-safe as values.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "core/model/raw_value.hpp"
#include "core/model/record.hpp"

namespace vell {

// One configured remote.
struct GitRemote {
  std::string name;  // also its id
  std::string fetchURL;
  std::string pushURL;  // the fetch URL when the remote has no separate push URL

  [[nodiscard]] const std::string& id() const noexcept { return name; }
  [[nodiscard]] auto fields() const { return fieldTuple(name, canonical(fetchURL), canonical(pushURL)); }
};

// The quick remote actions.
enum class RemoteAction { fetch, pull, push, stash };

template <>
struct RawValues<RemoteAction> {
  static constexpr std::array<std::pair<RemoteAction, std::string_view>, 4> table{{
      {RemoteAction::fetch, "fetch"},
      {RemoteAction::pull, "pull"},
      {RemoteAction::push, "push"},
      {RemoteAction::stash, "stash"},
  }};
};

}  // namespace vell

VELL_RECORD_HASH(vell::GitRemote);
