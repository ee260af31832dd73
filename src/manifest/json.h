// Reading the JSON documents of the signed launcher manifest.
#pragma once

#include <string_view>

#include "manifest/records.h"

namespace KezaDistribution {

class LauncherManifestJson {
 public:
  // Each entry reads one whole document. The literal null gives nullptr;
  // any breach of the document rules throws Keza::Core::JsonReadError.
  static SignedManifestPtr SignedManifest(std::string_view document);
  static ManifestPtr LauncherManifest(std::string_view document);
};

}  // namespace KezaDistribution
