// Derived properties of the commit records.
#include "core/model/commit_records.hpp"

namespace vell {

std::string CommitMessage::text() const {
  if (body.empty()) return subject;
  return subject + "\n\n" + body;
}

}  // namespace vell
