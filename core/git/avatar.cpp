// Avatar addresses: text helpers and SHA-256 only; no git command, no network.
#include "core/git/avatar.hpp"

#include <stdexcept>

#include "core/model/text.hpp"
#include "core/platform/crypto.hpp"

namespace vell {

namespace {

constexpr std::string_view kScheme = "https://";
constexpr std::string_view kStandardEndpoint = "https://www.gravatar.com";
constexpr std::string_view kPathPrefix = "/avatar/";
// Image size, the answer when no avatar exists, and the rating, in the service's order.
constexpr std::string_view kQuery = "?s=96&d=404&r=g";

// Explicit ASCII ranges keep the answer independent of the locale and refuse every byte of a
// non-ASCII UTF-8 character.
bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isValidHost(std::string_view host) {
  if (host.empty()) return false;
  std::size_t labelLength = 0;
  for (const char c : host) {
    // A dot closes a label, so a leading dot or the second one in "a..b" finds a length of 0 and
    // is refused.
    if (c == '.') {
      if (labelLength == 0) return false;
      labelLength = 0;
    } else if (isHostCharacter(c)) {
      ++labelLength;
    } else {
      return false;
    }
  }
  // The last label has no dot after it to check it: "a." ends here with 0 and fails.
  return labelLength != 0;
}

bool isValidPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

AvatarEndpoint::AvatarEndpoint(std::string_view endpoint) {
  if (!endpoint.starts_with(kScheme)) throw std::invalid_argument("avatar endpoint must start with https://");
  std::string_view authority = endpoint.substr(kScheme.size());
  std::string_view host = authority;
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    if (!isValidPort(authority.substr(colon + 1))) throw std::invalid_argument("avatar endpoint has a bad port");
  }
  if (!isValidHost(host)) throw std::invalid_argument("avatar endpoint must name a plain host");
  text_ = std::string(endpoint);
}

const AvatarEndpoint& AvatarEndpoint::standard() {
  // Built once, on the first call, through the same checks as a caller's endpoint; the reference
  // stays valid for later calls.
  static const AvatarEndpoint endpoint(kStandardEndpoint);
  return endpoint;
}

std::optional<std::string> Gravatar::hash(std::string_view email) {
  const std::string address = fullLowercase(trimWhitespace(email));
  if (address.empty()) return std::nullopt;
  Sha256 digest;
  digest.update(address);
  return digest.hexDigest();
}

std::optional<std::string> Gravatar::imageURL(std::string_view email, const AvatarEndpoint& endpoint) {
  auto digest = hash(email);
  if (!digest) return std::nullopt;
  // Plain concatenation needs no escaping: the checked endpoint has no trailing slash and the
  // digest is hexadecimal.
  std::string url = endpoint.text();
  url += kPathPrefix;
  url += *digest;
  url += kQuery;
  return url;
}

}  // namespace vell
