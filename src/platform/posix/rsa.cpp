/*
 * Holds an RSA public key as an OpenSSL EVP_PKEY and checks PSS signatures with it. Import parses
 * and checks the DER before it touches the stored key. VerifyPssSha256 sets up a fresh context
 * from that key for each call and turns every failure into false.
 */
#include "platform/rsa.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "core/errors.h"

namespace Keza::Platform {
namespace {

struct PkeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

}  // namespace

struct RsaPublicKey::State {
  EVP_PKEY* key = nullptr;
  ~State() { EVP_PKEY_free(key); }
};

RsaPublicKey::RsaPublicKey() : state_(std::make_unique<State>()) {}
RsaPublicKey::~RsaPublicKey() = default;

void RsaPublicKey::Import(const std::vector<std::uint8_t>& der) {
  const unsigned char* cursor = der.data();
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
  if (key == nullptr) {
    ERR_clear_error();
    throw Core::KeyImportError(
        "The public key could not be imported: the key block holds no valid "
        "SubjectPublicKeyInfo.");
  }
  // d2i_PUBKEY moves cursor past what it parsed, so trailing bytes show here: a 294-byte key in
  // 300 bytes of input stops at 294 and is refused.
  const bool whole = cursor == der.data() + der.size();
  if (!whole || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    throw Core::KeyImportError(
        "The public key could not be imported: it is not an RSA key.");
  }
  // The old key goes only now, so a failed import leaves it usable. On the first import it is
  // null, which EVP_PKEY_free accepts.
  EVP_PKEY_free(state_->key);
  state_->key = key;
}

bool RsaPublicKey::VerifyPssSha256(
    const std::array<std::uint8_t, 32>& digest,
    const std::vector<std::uint8_t>& signature) const {
  if (state_->key == nullptr || signature.empty()) return false;
  std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(
      EVP_PKEY_CTX_new(state_->key, nullptr));
  // The padding comes first, because OpenSSL refuses the MGF1 digest and the salt length until PSS
  // is selected.
  if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), 32) != 1) {
    ERR_clear_error();
    return false;
  }
  const int result =
      EVP_PKEY_verify(context.get(), signature.data(), signature.size(),
                      digest.data(), digest.size());
  // A refused signature leaves its reasons queued; they mean only "no".
  ERR_clear_error();
  return result == 1;
}

}  // namespace Keza::Platform
