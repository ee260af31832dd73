#include "platform/build_config.h"

#include <cstddef>

namespace Keza::Platform {
namespace Embedded {
// Generated per executable from its PEM file.
extern const unsigned char kRelayPublicKeyPem[];
extern const std::size_t kRelayPublicKeyPemSize;
}  // namespace Embedded

std::optional<std::string> EmbeddedResource(const std::string& name) {
  if (name != "relay-public-key.pem") return std::nullopt;
  return std::string(
      reinterpret_cast<const char*>(Embedded::kRelayPublicKeyPem),
      Embedded::kRelayPublicKeyPemSize);
}

}  // namespace Keza::Platform
