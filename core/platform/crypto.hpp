// SHA-256 over OpenSSL's EVP interface, streamed, and random UUIDs over libuuid. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vell {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view data);
  // The digest as 64 lowercase hexadecimal digits; the object may not be updated afterwards.
  std::string hexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A new random (version 4) UUID in its 36-character form, upper-case hexadecimal digits.
std::string randomUuid();

}  // namespace vell
