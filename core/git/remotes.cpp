// Remotes: the listing (for the environment report) and three gated changes, each one git command;
// the configuration file is never edited here. Git commands:
//   remote                            the names, one a line (read-only)
//   remote get-url [--push] -- <name> a remote's fetch or push address (read-only); status 2 or 128
//                                     (no such remote, no address) gives an empty address
//   remote add -- <name> <url>        add
//   remote set-url -- <name> <url>    change the address
//   rev-parse --git-path config.lock  whether another program holds the configuration's lock
//                                     (read-only)
//   remote remove -- <name>           remove
// "--" keeps a name that begins with "-" from being read as an option; git refuses the names it does
// not accept and then changes nothing, except `remote remove`, which deletes the remote-tracking refs
// before it writes the configuration: it runs only while no other program holds config.lock. Names and addresses are
// checked before the gate, so a request that cannot succeed never waits for other operations.
#include "core/git/remotes.hpp"

#include "core/git/gated.hpp"
#include "core/git/messages.hpp"
#include "core/model/error.hpp"
#include "core/model/text.hpp"

namespace vell {

namespace detail {

namespace {

// `remote get-url`: 2 is "no such remote", 128 "no address configured".
constexpr AcceptedStatuses kNoAddress{0, 2, 128};

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto lineBreak = findLineBreak(text, from);
    const std::size_t end = lineBreak ? lineBreak->offset : text.size();
    if (end > from) pieces.emplace_back(text.substr(from, end - from));
    if (!lineBreak) break;
    from = lineBreak->offset + lineBreak->length;
  }
  return pieces;
}

}  // namespace

std::vector<GitRemote> readRemotes(const CheckedRoot& root) {
  std::vector<GitRemote> remotes;
  for (std::string& name : lines(decodeUtf8Lenient(command(root, GitCommand{.arguments = {"remote"}}).output))) {
    std::string fetchURL = line(root, {"remote", "get-url", "--", name}, kNoAddress);
    std::string pushURL = line(root, {"remote", "get-url", "--push", "--", name}, kNoAddress);
    if (pushURL.empty()) pushURL = fetchURL;
    remotes.push_back(
        GitRemote{.name = std::move(name), .fetchURL = std::move(fetchURL), .pushURL = std::move(pushURL)});
  }
  return remotes;
}

}  // namespace detail

namespace {

bool holdsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }
bool holdsLineBreak(std::string_view text) { return findLineBreak(text).has_value(); }

}  // namespace

void GitService::addRemote(const std::string& root, const std::string& name, const std::string& url,
                           std::stop_token token) {
  const std::string trimmedName = trimWhitespace(name);
  const std::string trimmedURL = trimWhitespace(url);
  if (trimmedName.empty() || trimmedURL.empty() || containsWhitespace(trimmedName) ||
      trimmedName.find('/') != std::string::npos || holdsNul(trimmedName) || holdsNul(trimmedURL) ||
      holdsLineBreak(trimmedURL)) {
    throw VellError(detail::messages::kRemoteNameOrURLInvalid);
  }
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    detail::command(checked, GitCommand{.arguments = {"remote", "add", "--", trimmedName, trimmedURL}});
  });
}

void GitService::setRemoteURL(const std::string& root, const std::string& name, const std::string& url,
                              std::stop_token token) {
  const std::string trimmedURL = trimWhitespace(url);
  if (name.empty() || trimmedURL.empty() || holdsNul(trimmedURL) || holdsLineBreak(trimmedURL)) {
    throw VellError(detail::messages::kRemoteURLInvalid);
  }
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    detail::command(checked, GitCommand{.arguments = {"remote", "set-url", "--", name, trimmedURL}});
  });
}

void GitService::removeRemote(const std::string& root, const std::string& name, std::stop_token token) {
  if (name.empty()) throw VellError(detail::messages::kRemoteNameInvalid);
  gated(root, std::nullopt, token, [&](const detail::CheckedRoot& checked) {
    detail::requireNoConfigLock(checked);
    detail::command(checked, GitCommand{.arguments = {"remote", "remove", "--", name}});
  });
}

}  // namespace vell
