// Checked roots for the tests that call the command core's functions directly. `checked` runs the root
// check (one rev-parse --show-toplevel); `asGiven` runs nothing, so that a test counting git runs sees
// only those of the function it calls.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "core/git/git_core.hpp"
#include "core/git/git_service.hpp"

namespace vell::test {

inline detail::CheckedRoot checked(const GitService& service, const std::string& root, std::stop_token token = {}) {
  return detail::validate(service.commandLine(), root, std::nullopt, std::move(token));
}

inline detail::CheckedRoot asGiven(const GitService& service, const std::string& root, std::stop_token token = {}) {
  return detail::uncheckedRoot(service.commandLine(), root, std::move(token));
}

}  // namespace vell::test
