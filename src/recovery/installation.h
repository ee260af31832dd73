// The tool's handle on one game client directory: every path that the repair
// reads or writes inside the client goes through it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/stream.h"
#include "manifest/records.h"

namespace Keza::Core {
class ZipArchive;
}

namespace KezaLauncherRecovery {

class Installation {
 public:
  // Fails with the construction message unless the directory is a client
  // root, or with the errors of CheckedPath.
  explicit Installation(const std::string& directory);

  const std::string& Root() const { return root_; }
  // The stage file ".keza-file-patch/launcher-recovery.part".
  std::string Stage() const;

  // The full path of a path relative to the root, confined to the root and
  // with no link from it up to the drive root. Changes nothing.
  std::string CheckedPath(const std::string& relative) const;
  // Fails unless the package path lies in the launcher's scope.
  static void RequireLauncherPath(const std::string& packagePath);
  // SHA-256 of the stream's remaining bytes against a digest, ignoring case.
  static bool HashMatches(Keza::Core::Stream& stream,
                          const KezaDistribution::Text& digest);
  bool Matches(const KezaDistribution::LauncherPackageFile& entry) const;
  std::vector<KezaDistribution::PackageFilePtr> Differences(
      const KezaDistribution::LauncherManifest& manifest) const;

  // Removes a stage left by an interrupted write.
  void ClearStage() const;
  // Fills the stage, which is empty and at position 0; it may throw to
  // reject the content and must not close the stage.
  using Writer = std::function<void(Keza::Core::Stream& stage)>;
  void WriteAtomically(const std::string& relative, const Writer& writer) const;
  void Record(const std::string& relative, const std::string& value) const;
  void RecordVerifiedPackage(
      const KezaDistribution::LauncherManifest& manifest) const;

  // Writes the entries of the write list from the package, launcher last.
  void Apply(
      Keza::Core::ZipArchive& archive,
      const KezaDistribution::LauncherManifest& manifest,
      const std::vector<KezaDistribution::PackageFilePtr>& writeList) const;

 private:
  std::string root_;
};

}  // namespace KezaLauncherRecovery
