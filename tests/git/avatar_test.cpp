/*
 * Checks how an e-mail address becomes a hash through Gravatar::hash and then a picture URL joined
 * from an endpoint, a path, that hash and a query. Trimming and lower-casing come before hashing,
 * so several spellings of one address share a hash. A blank address has neither hash nor URL,
 * shown as nullopt. An AvatarEndpoint is judged in its constructor, before it can reach imageURL.
 */
#include "core/git/avatar.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vell {
namespace {

constexpr const char* kAlice = "ff8d9819fc0e12bf0d24892e45987e249a28dce836a85cad60e28eaaa8c6d976";

TEST(AvatarTest, HashesTheTrimmedLowerCasedAddress) {
  struct Case {
    const char* email;
    const char* hash;
  };
  const Case cases[] = {
      {"alice@example.com", kAlice},
      {"  Alice@Example.COM\n", kAlice},
      {"\t\r\nALICE@EXAMPLE.COM \u3000", kAlice},  // ideographic space is Unicode white space too
      // Full lower-casing: the dotted capital I becomes "i" plus a combining dot above.
      {"\u0130nci@Example.com", "5446efd98a0c2e58506f5fa4489a20ad91c82a6d8cb751eefe5f6281398c3f01"},
      {"\u00c9LISE@example.com", "6140b9824e8af08296bb1d796cd941aad53f4dac76ffe58373a3a56c80fb8707"},
      // Inner white space stays and is hashed.
      {" A B@example.com ", "b850be68dee4b4908abb415054aa4d1cf016853c71cdd7b3446deff7da982b0b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    // Comparing with a filled optional turns a nullopt result into a failed expectation instead of
    // a bad dereference.
    EXPECT_EQ(Gravatar::hash(c.email), std::optional<std::string>(c.hash));
  }
}

TEST(AvatarTest, EmptyOrBlankAddressHasNoHashAndNoUrl) {
  const AvatarEndpoint endpoint("https://avatars.example.org");
  // The last entry is a no-break space and a line separator, both outside ASCII. A trim that knew
  // ASCII alone would leave their bytes and hash them.
  for (const char* email : {"", " ", "\n\t ", "\u00a0\u2028"}) {
    SCOPED_TRACE(email);
    EXPECT_EQ(Gravatar::hash(email), std::nullopt);
    EXPECT_EQ(Gravatar::imageURL(email, endpoint), std::nullopt);
  }
}

TEST(AvatarTest, UrlIsEndpointPathHashAndFixedQuery) {
  const AvatarEndpoint endpoint("https://avatars.example.org");
  EXPECT_EQ(
      Gravatar::imageURL(" Alice@Example.com ", endpoint),
      std::optional<std::string>(std::string("https://avatars.example.org/avatar/") + kAlice + "?s=96&d=404&r=g"));
  const AvatarEndpoint withPort("https://localhost:8443");
  EXPECT_EQ(Gravatar::imageURL("alice@example.com", withPort),
            std::optional<std::string>(std::string("https://localhost:8443/avatar/") + kAlice + "?s=96&d=404&r=g"));
}

TEST(AvatarTest, TheServicesOwnEndpointUnlessACallerGivesAnother) {
  EXPECT_EQ(Gravatar::imageURL("Alice@example.com"),
            std::optional<std::string>(std::string("https://www.gravatar.com/avatar/") + kAlice + "?s=96&d=404&r=g"));
  EXPECT_EQ(AvatarEndpoint::standard().text(), "https://www.gravatar.com");
  EXPECT_EQ(Gravatar::imageURL(" "), std::nullopt);
}

TEST(AvatarTest, EndpointMustBeHttpsAndAPlainHost) {
  // Entries fail for different reasons, such as a lone trailing slash, an empty label in a..b, a
  // colon without a port, or 123456, which is above the port limit of 65535.
  for (const char* bad : {"", "http://avatars.example.org", "https://", "https://avatars.example.org/",
                          "https://avatars.example.org/path", "https://a..b", "https://.example", "https://host:",
                          "https://host:123456", "https://user@host", "https://host?x=1", "https://ho st"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(AvatarEndpoint{bad}, std::invalid_argument);
  }
}

}  // namespace
}  // namespace vell
