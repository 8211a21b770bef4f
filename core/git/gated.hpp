// GitService::gated, the way into every gated operation that checks its root: included by the feature
// areas' sources only.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"

namespace vell {

template <class Work>
auto GitService::gated(const std::string& path, const std::optional<std::string>& expectedHead, std::stop_token token,
                       Work&& work) {
  return gate_.perform(
      token, [&] { return std::forward<Work>(work)(detail::validate(commandLine_, path, expectedHead, token)); });
}

}  // namespace vell
