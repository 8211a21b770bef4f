/*
 * Maps each pull strategy to its caption; a value outside the three declared cases falls through
 * to an empty view.
 */
#include "core/model/pull_records.hpp"

#include "core/model/messages.hpp"

namespace vell {

std::string_view label(PullStrategy strategy) {
  switch (strategy) {
    case PullStrategy::fastForward:
      return messages::kPullFastForwardLabel;
    case PullStrategy::merge:
      return messages::kPullMergeLabel;
    case PullStrategy::rebase:
      return messages::kPullRebaseLabel;
  }
  return {};
}

}  // namespace vell
