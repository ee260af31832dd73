// The three immutable records of the signed launcher manifest. Holders share
// them by reference (std::shared_ptr<const T>); nothing ever changes a field.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KezaDistribution {

// A text that may be absent; an absent text differs from an empty one.
using Text = std::optional<std::string>;

// An instant in UTC (100-ns ticks since 0001-01-01T00:00:00Z) with the
// offset, in minutes, with which the document wrote it. Only the instant
// takes part in decisions and equality.
struct DateTimeOffset {
  std::int64_t utcTicks = 0;
  std::int32_t offsetMinutes = 0;
};

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;

class LauncherPackageFile final {
 public:
  LauncherPackageFile(Text path, std::int64_t bytes, Text sha256);

  const Text& Path() const { return path_; }
  std::int64_t Bytes() const { return bytes_; }
  const Text& Sha256() const { return sha256_; }

  bool Equals(const LauncherPackageFile* other) const;
  bool Equals(const std::any& other) const;
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  const Text path_;
  const std::int64_t bytes_;
  const Text sha256_;
};

using PackageFilePtr = std::shared_ptr<const LauncherPackageFile>;
// A list of entries; an absent entry is a null pointer.
using PackageFileList = std::vector<PackageFilePtr>;
// An absent list is a null pointer; lists compare by identity.
using PackageFileListPtr = std::shared_ptr<const PackageFileList>;

class LauncherManifest final {
 public:
  LauncherManifest(std::int32_t schemaVersion, Text version, Text launcherFile,
                   Text launcherSha256, Text packageSha256,
                   std::int64_t packageBytes, Text downloadUrl,
                   DateTimeOffset expiresAt, PackageFileListPtr files);

  std::int32_t SchemaVersion() const { return schemaVersion_; }
  const Text& Version() const { return version_; }
  const Text& LauncherFile() const { return launcherFile_; }
  const Text& LauncherSha256() const { return launcherSha256_; }
  const Text& PackageSha256() const { return packageSha256_; }
  std::int64_t PackageBytes() const { return packageBytes_; }
  const Text& DownloadUrl() const { return downloadUrl_; }
  const DateTimeOffset& ExpiresAt() const { return expiresAt_; }
  const PackageFileListPtr& Files() const { return files_; }

  bool Equals(const LauncherManifest* other) const;
  bool Equals(const std::any& other) const;
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  const std::int32_t schemaVersion_;
  const Text version_;
  const Text launcherFile_;
  const Text launcherSha256_;
  const Text packageSha256_;
  const std::int64_t packageBytes_;
  const Text downloadUrl_;
  const DateTimeOffset expiresAt_;
  const PackageFileListPtr files_;
};

using ManifestPtr = std::shared_ptr<const LauncherManifest>;

class SignedManifest final {
 public:
  SignedManifest(Text payload, Text signature);

  const Text& Payload() const { return payload_; }
  const Text& Signature() const { return signature_; }

  bool Equals(const SignedManifest* other) const;
  bool Equals(const std::any& other) const;
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  const Text payload_;
  const Text signature_;
};

using SignedManifestPtr = std::shared_ptr<const SignedManifest>;

// The repair flow's comparison of two file lists: same length and, position
// by position, equal entries (two absent entries count as equal).
bool SameFileList(const PackageFileList* a, const PackageFileList* b);

}  // namespace KezaDistribution
