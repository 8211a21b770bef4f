// vellErrorText: the description of the VellError that an action throws, for asserting exact
// user-facing texts; "<no error>" when the action returns. systemErrorOf: the errno of the
// std::system_error that an action throws; 0 when it returns. Any other exception propagates.
#pragma once

#include <string>
#include <system_error>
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

template <class Action>
int systemErrorOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

}  // namespace vell::test
