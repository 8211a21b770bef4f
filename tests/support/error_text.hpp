// vellErrorText: the description of the VellError that an action throws, for asserting exact
// user-facing texts; "<no error>" when the action returns. Any other exception propagates.
#pragma once

#include <string>
#include <utility>

#include "core/model/error.hpp"

namespace vell::test {

template <class Action>
std::string vellErrorText(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const VellError& error) {
    return error.description();
  }
  return "<no error>";
}

}  // namespace vell::test
