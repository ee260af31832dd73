/*
 * Hashes a message piece by piece in one OpenSSL context, which the constructor starts, Update
 * feeds and Finish closes.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace Keza::Platform {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here.
    EVP_MD_CTX_free(state_->context);
    throw std::runtime_error("SHA-256 is not available.");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
  if (size != 0 && EVP_DigestUpdate(state_->context, data, size) != 1)
    throw std::runtime_error("SHA-256 failed.");
}

// The context is not started again afterwards, so one object serves one message.
std::array<std::uint8_t, 32> Sha256::Finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 ||
      length != digest.size())
    throw std::runtime_error("SHA-256 failed.");
  return digest;
}

}  // namespace Keza::Platform
