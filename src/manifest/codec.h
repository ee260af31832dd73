// Verification and validation of a signed launcher manifest.
#pragma once

#include <cstdint>
#include <functional>

#include "manifest/records.h"

namespace KezaDistribution {

class LauncherManifestCodec {
 public:
  // The UTC wall clock in 100-ns ticks since 0001-01-01; a seam for tests.
  using UtcClock = std::function<std::int64_t()>;

  static ManifestPtr Verify(const SignedManifest& envelope,
                            const Text& publicKeyPem);
  static ManifestPtr Verify(const SignedManifest& envelope,
                            const Text& publicKeyPem, const UtcClock& clock);
  static void Validate(const LauncherManifest& manifest);
  static bool ValidPackagePath(const Text& path);
  static bool IsHash(const Text& text);
};

}  // namespace KezaDistribution
