// The identity that `git var` prints, as GitParser::identity() reads it.
#include "core/model/error.hpp"
#include "core/model/git_parser.hpp"
#include "core/model/messages.hpp"
#include "core/model/text.hpp"

namespace vell {

GitCommitIdentity GitParser::identity(std::string_view output) {
  const std::string text = decodeUtf8Lenient(output);
  // The last ">" closes the address: whatever the name holds, the timestamp and zone hold none.
  const std::size_t close = text.rfind('>');
  if (close == std::string::npos || close == 0) throw VellError(messages::kIdentityUnreadable);
  const std::size_t open = text.rfind('<', close - 1);
  if (open == std::string::npos) throw VellError(messages::kIdentityUnreadable);
  return GitCommitIdentity{.name = trimSpacesAndTabs(std::string_view(text).substr(0, open)),
                           .email = text.substr(open + 1, close - open - 1)};
}

}  // namespace vell
