/*
 * Computes SHA-256 digests piece by piece and makes random UUID texts, with library failures in
 * hashing thrown as std::runtime_error. The constructor prepares the context that update feeds and
 * hexDigest finishes, so hexDigest comes last and is called once.
 */
#include "core/platform/crypto.hpp"

#include <openssl/evp.h>
#include <uuid/uuid.h>

#include <stdexcept>

namespace vell {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  // Freeing a null context is allowed, so this also holds when the constructor throws because none
  // could be made.
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 digest unavailable");
  }
}

// Defaulted here, where State is complete, as unique_ptr needs to delete it. A moved-from object
// has no state and may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view data) {
  if (EVP_DigestUpdate(state_->context, data.data(), data.size()) != 1) {
    throw std::runtime_error("SHA-256 update failed");
  }
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1) throw std::runtime_error("SHA-256 final failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(static_cast<std::size_t>(length) * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA3 becomes "a3".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::string randomUuid() {
  uuid_t value;
  uuid_generate_random(value);
  // 36 characters and the closing NUL.
  char text[37];
  uuid_unparse_upper(value, text);
  return {text, 36};
}

}  // namespace vell
