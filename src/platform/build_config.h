// Settings built into each executable at configure time.
#pragma once

#include <optional>
#include <string>

namespace Keza::Platform {

// The manifest endpoint (KEZA_MANIFEST_URI).
const char* BuiltInManifestUri();
// The whole content of an embedded resource, or nothing when the executable
// carries none of that name. The only one is "relay-public-key.pem".
std::optional<std::string> EmbeddedResource(const std::string& name);

}  // namespace Keza::Platform
