/*
 * Gives the manifest records value-style equality, hashing and a readable text form. Within each
 * record, Equals and Hash use the same fields, so equal records hash alike; a field added to one
 * must be added to the other. The overloads taking std::any first unwrap the value, then hand over
 * to the typed comparison. A manifest compares its file list by pointer, and SameFileList is the
 * separate comparison by content.
 */
#include "manifest/records.h"

#include <functional>

namespace KezaDistribution {
namespace {

// The result depends on the order of calls, so the same text in two different fields contributes
// differently. Unsigned overflow wraps and is harmless here.
void Combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

// An absent text gets a fixed value, as there is no string to hash; Equals still tells it from an
// empty text.
std::size_t HashText(const Text& text) {
  return text ? std::hash<std::string>{}(*text) : 0x5A17u;
}

// The quotes separate an absent text, printed as null, from the text "null".
std::string TextForm(const Text& text) {
  return text ? "\"" + *text + "\"" : "null";
}

// Equality with a value of any type: only a record of exactly this type,
// held the way holders share records, can be equal.
template <typename Record>
const Record* AsRecord(const std::any& other) {
  // The pointer form of any_cast returns null on a mismatch instead of throwing. It matches the
  // exact stored type, so const and non-const shared pointers need separate attempts. The result
  // is borrowed and lives no longer than what the holder keeps alive.
  if (const auto* shared = std::any_cast<std::shared_ptr<const Record>>(&other))
    return shared->get();
  if (const auto* mutableShared =
          std::any_cast<std::shared_ptr<Record>>(&other))
    return mutableShared->get();
  if (const auto* pointer = std::any_cast<const Record*>(&other))
    return *pointer;
  return nullptr;
}

}  // namespace

LauncherPackageFile::LauncherPackageFile(Text path, std::int64_t bytes,
                                         Text sha256)
    : path_(std::move(path)), bytes_(bytes), sha256_(std::move(sha256)) {}

// Two absent texts are equal, but an absent and an empty one are not.
bool LauncherPackageFile::Equals(const LauncherPackageFile* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  return path_ == other->path_ && bytes_ == other->bytes_ &&
         sha256_ == other->sha256_;
}

bool LauncherPackageFile::Equals(const std::any& other) const {
  const auto* record = AsRecord<LauncherPackageFile>(other);
  // An empty holder, another type and a stored null pointer all give false. The call picks the
  // pointer overload, so it does not recurse.
  return record != nullptr && Equals(record);
}

// Built on std::hash, whose results are only guaranteed within one run of the program, so the
// value should not be stored.
std::size_t LauncherPackageFile::Hash() const {
  std::size_t seed = 0x1F11E5u;
  Combine(seed, HashText(path_));
  Combine(seed, std::hash<std::int64_t>{}(bytes_));
  Combine(seed, HashText(sha256_));
  return seed;
}

std::string LauncherPackageFile::ToString() const {
  return "LauncherPackageFile { Path = " + TextForm(path_) +
         ", Bytes = " + std::to_string(bytes_) +
         ", Sha256 = " + TextForm(sha256_) + " }";
}

LauncherManifest::LauncherManifest(std::int32_t schemaVersion, Text version,
                                   Text launcherFile, Text launcherSha256,
                                   Text packageSha256,
                                   std::int64_t packageBytes, Text downloadUrl,
                                   DateTimeOffset expiresAt,
                                   PackageFileListPtr files)
    : schemaVersion_(schemaVersion),
      version_(std::move(version)),
      launcherFile_(std::move(launcherFile)),
      launcherSha256_(std::move(launcherSha256)),
      packageSha256_(std::move(packageSha256)),
      packageBytes_(packageBytes),
      downloadUrl_(std::move(downloadUrl)),
      expiresAt_(expiresAt),
      files_(std::move(files)) {}

bool LauncherManifest::Equals(const LauncherManifest* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  return schemaVersion_ == other->schemaVersion_ &&
         version_ == other->version_ && launcherFile_ == other->launcherFile_ &&
         launcherSha256_ == other->launcherSha256_ &&
         packageSha256_ == other->packageSha256_ &&
         packageBytes_ == other->packageBytes_ &&
         downloadUrl_ == other->downloadUrl_ &&
         expiresAt_.utcTicks == other->expiresAt_.utcTicks &&
         files_ == other->files_;
}

bool LauncherManifest::Equals(const std::any& other) const {
  const auto* record = AsRecord<LauncherManifest>(other);
  return record != nullptr && Equals(record);
}

std::size_t LauncherManifest::Hash() const {
  std::size_t seed = 0x3A41F357u;
  Combine(seed, std::hash<std::int32_t>{}(schemaVersion_));
  Combine(seed, HashText(version_));
  Combine(seed, HashText(launcherFile_));
  Combine(seed, HashText(launcherSha256_));
  Combine(seed, HashText(packageSha256_));
  Combine(seed, std::hash<std::int64_t>{}(packageBytes_));
  Combine(seed, HashText(downloadUrl_));
  Combine(seed, std::hash<std::int64_t>{}(expiresAt_.utcTicks));
  // Hashes the address to match the pointer comparison in Equals; hashing the entries would be
  // wasted work.
  Combine(seed, std::hash<const void*>{}(files_.get()));
  return seed;
}

// Prints the list only as a count and the expiry as UTC ticks, without its offset.
std::string LauncherManifest::ToString() const {
  return "LauncherManifest { SchemaVersion = " +
         std::to_string(schemaVersion_) + ", Version = " + TextForm(version_) +
         ", LauncherFile = " + TextForm(launcherFile_) +
         ", LauncherSha256 = " + TextForm(launcherSha256_) +
         ", PackageSha256 = " + TextForm(packageSha256_) +
         ", PackageBytes = " + std::to_string(packageBytes_) +
         ", DownloadUrl = " + TextForm(downloadUrl_) +
         ", ExpiresAt = " + std::to_string(expiresAt_.utcTicks) + " ticks" +
         ", Files = " +
         (files_ ? std::to_string(files_->size()) + " entries" : "null") + " }";
}

SignedManifest::SignedManifest(Text payload, Text signature)
    : payload_(std::move(payload)), signature_(std::move(signature)) {}

bool SignedManifest::Equals(const SignedManifest* other) const {
  if (other == this) return true;
  if (other == nullptr) return false;
  return payload_ == other->payload_ && signature_ == other->signature_;
}

bool SignedManifest::Equals(const std::any& other) const {
  const auto* record = AsRecord<SignedManifest>(other);
  return record != nullptr && Equals(record);
}

std::size_t SignedManifest::Hash() const {
  std::size_t seed = 0x516E3Du;
  Combine(seed, HashText(payload_));
  Combine(seed, HashText(signature_));
  return seed;
}

// Both texts appear in full, so the output grows with the payload.
std::string SignedManifest::ToString() const {
  return "SignedManifest { Payload = " + TextForm(payload_) +
         ", Signature = " + TextForm(signature_) + " }";
}

bool SameFileList(const PackageFileList* a, const PackageFileList* b) {
  // Also covers two absent lists. An absent list and an empty one differ, by the next test.
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const auto& x = (*a)[i];
    const auto& y = (*b)[i];
    if (!x && !y) continue;
    // At most one side is null by now. A null y reaches Equals as a null pointer, which returns
    // false.
    if (!x || !x->Equals(y.get())) return false;
  }
  return true;
}

}  // namespace KezaDistribution
