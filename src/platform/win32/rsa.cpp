/*
 * Holds one RSA public key in Windows CNG and checks PSS signatures over SHA-256 digests with it.
 * Import decodes a DER SubjectPublicKeyInfo, insists on the RSA algorithm identifier and stores
 * the key handle in State, whose destructor frees it. VerifyPssSha256 uses that handle and returns
 * false until an import has succeeded.
 */
#include "platform/rsa.h"

#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>

#include "core/errors.h"

namespace Keza::Platform {
namespace {

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

[[noreturn]] void ImportFailed(const char* reason) {
  throw Core::KeyImportError(
      std::string("The public key could not be imported: ") + reason);
}

}  // namespace

struct RsaPublicKey::State {
  BCRYPT_KEY_HANDLE key = nullptr;
  ~State() {
    if (key != nullptr) BCryptDestroyKey(key);
  }
};

RsaPublicKey::RsaPublicKey() : state_(std::make_unique<State>()) {}
RsaPublicKey::~RsaPublicKey() = default;

void RsaPublicKey::Import(const std::vector<std::uint8_t>& der) {
  CERT_PUBLIC_KEY_INFO* decoded = nullptr;
  DWORD decodedSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(),
                           static_cast<DWORD>(der.size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                           &decodedSize))
    ImportFailed("the key block holds no valid SubjectPublicKeyInfo.");
  // CRYPT_DECODE_ALLOC_FLAG allocates with LocalAlloc, hence LocalFree. Ownership is taken before
  // the checks below because they can throw.
  std::unique_ptr<void, LocalDeleter> owner(decoded);
  if (decoded->Algorithm.pszObjId == nullptr ||
      std::strcmp(decoded->Algorithm.pszObjId, szOID_RSA_RSA) != 0)
    ImportFailed("it is not an RSA key.");
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, decoded, 0, nullptr,
                                   &key))
    ImportFailed("the RSA key is not valid.");
  // The old key is destroyed only once the new one is imported, so a failed Import leaves the
  // earlier key usable.
  if (state_->key != nullptr) BCryptDestroyKey(state_->key);
  state_->key = key;
}

bool RsaPublicKey::VerifyPssSha256(
    const std::array<std::uint8_t, 32>& digest,
    const std::vector<std::uint8_t>& signature) const {
  if (state_->key == nullptr || signature.empty()) return false;
  // The 32 is the salt length in bytes, equal to the digest length; the signer must use the same.
  BCRYPT_PSS_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM, 32};
  const NTSTATUS status = BCryptVerifySignature(
      state_->key, &padding, const_cast<PUCHAR>(digest.data()),
      static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(signature.data()),
      static_cast<ULONG>(signature.size()), BCRYPT_PAD_PSS);
  return status == 0;  // STATUS_SUCCESS
}

}  // namespace Keza::Platform
