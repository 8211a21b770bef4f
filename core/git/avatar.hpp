// Avatar image addresses for commit authors. The library never fetches an image: it only turns an
// e-mail address into the address of the image that an avatar service keeps for it, a service that
// addresses its images by the SHA-256 digest of the trimmed, lower-cased address.
//
// The service's endpoint (scheme and host) is a setting of the implementation: imageURL uses the
// service's own unless a caller gives another AvatarEndpoint, which accepts only "https://" followed by
// a plain host name (and an optional port), so that every address built from it is a valid URL. Pure
// functions, synchronous, thread-safe; only the AvatarEndpoint constructor throws
// (std::invalid_argument for a malformed endpoint).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vell {

class AvatarEndpoint {
 public:
  // "https://" then a host of letters, digits, "-" and "." (no empty label), optionally ":" and a port
  // of 1 to 5 digits; nothing else (no path, query, user or trailing slash).
  explicit AvatarEndpoint(std::string_view endpoint);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  // The avatar service's own endpoint, the default of Gravatar::imageURL.
  static const AvatarEndpoint& standard();

 private:
  std::string text_;
};

struct Gravatar {
  Gravatar() = delete;

  // The avatar hash: white space and line ends removed from both ends, full Unicode lower-casing
  // (locale-independent), then SHA-256 of the UTF-8 bytes as 64 lowercase hexadecimal digits. Absent
  // when nothing is left after trimming. Inner white space is kept and hashed.
  static std::optional<std::string> hash(std::string_view email);

  // endpoint + "/avatar/" + hash + "?s=96&d=404&r=g"; absent when hash() is.
  static std::optional<std::string> imageURL(std::string_view email,
                                             const AvatarEndpoint& endpoint = AvatarEndpoint::standard());
};

}  // namespace vell
