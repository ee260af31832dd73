// The PEM block scan (RFC 7468) that finds the one public key of a key text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace Keza::Core {

// The DER bytes of the text's one "PUBLIC KEY" block (SubjectPublicKeyInfo).
// Blocks whose labels name no key form are skipped. Throws KeyImportError
// when there is no such block, when there are two key blocks, when a block
// holds an encrypted private key or a key in another form, and when the
// content is not one whole DER structure.
std::vector<std::uint8_t> PublicKeyDerFromPem(std::string_view text);

}  // namespace Keza::Core
