// RSA public keys and RSASSA-PSS verification (OpenSSL on Linux, CNG on
// Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Keza::Platform {

// One RSA public key, owned by the object and released with it. It starts
// empty and holds key material once Import succeeds.
class RsaPublicKey {
 public:
  RsaPublicKey();
  ~RsaPublicKey();
  RsaPublicKey(const RsaPublicKey&) = delete;
  RsaPublicKey& operator=(const RsaPublicKey&) = delete;

  // Imports a DER SubjectPublicKeyInfo with the rsaEncryption algorithm.
  // Throws Core::KeyImportError for anything else.
  void Import(const std::vector<std::uint8_t>& subjectPublicKeyInfo);

  // RSASSA-PSS over a SHA-256 digest: MGF1 with SHA-256, salt of exactly 32
  // bytes. Every failure, an empty key included, answers false.
  bool VerifyPssSha256(const std::array<std::uint8_t, 32>& digest,
                       const std::vector<std::uint8_t>& signature) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Keza::Platform
