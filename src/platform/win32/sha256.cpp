/*
 * Computes SHA-256 incrementally through Windows CNG. The constructor creates a hash object on a
 * provider shared by the whole process, Update calls feed it in order, and Finish returns the
 * digest. The hash is created without the reusable flag, so after Finish a further message needs a
 * new object.
 */
#include "platform/sha256.h"

#include <windows.h>
// windows.h first
#include <bcrypt.h>

#include <stdexcept>

namespace Keza::Platform {

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {
BCRYPT_ALG_HANDLE Algorithm() {
  // Opened once and kept for the life of the process.
  static const BCRYPT_ALG_HANDLE algorithm = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(
            &handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      handle = nullptr;
    // A failed opening is kept as null as well: it is not tried again, and later constructors
    // throw.
    return handle;
  }();
  return algorithm;
}
}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (Algorithm() == nullptr ||
      !BCRYPT_SUCCESS(::BCryptCreateHash(Algorithm(), &state_->hash, nullptr, 0,
                                         nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 is not available.");
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) ::BCryptDestroyHash(state_->hash);
}

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // BCryptHashData takes a 32-bit length, so input goes in pieces of at most 1 GiB: 0x50000000
    // bytes become 0x40000000 and then 0x10000000.
    const ULONG chunk =
        size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(
            ::BCryptHashData(state_->hash, const_cast<PUCHAR>(data), chunk, 0)))
      throw std::runtime_error("SHA-256 failed.");
    data += chunk;
    size -= chunk;
  }
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  std::array<std::uint8_t, 32> digest{};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(state_->hash, digest.data(),
                                         static_cast<ULONG>(digest.size()), 0)))
    throw std::runtime_error("SHA-256 failed.");
  return digest;
}

}  // namespace Keza::Platform
