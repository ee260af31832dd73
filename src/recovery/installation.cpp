/*
 * Ties the repair to one game client directory and finds which of its files differ from a
 * manifest. The constructor refuses a directory without the client's layout. Differences hands the
 * entries to Matches, which resolves the path with CheckedPath and then compares existence, size
 * and SHA-256, so that a file of the wrong size is never hashed. Only the root is kept between
 * calls, so results reflect the disk at the time of the call. Differences does not apply
 * RequireLauncherPath, which is a separate test for callers.
 */
#include "recovery/installation.h"

#include <array>
#include <vector>

#include "core/errors.h"
#include "core/text.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/sha256.h"

namespace KezaLauncherRecovery {

using Keza::Core::InvalidDataError;
using Keza::Core::IoError;
namespace Platform = Keza::Platform;

namespace {

constexpr char kNotAClientRoot[] =
    "请把自动修复启动程序解压到同时含有 Tundrel 和 Binaries "
    "的游戏客户端目录，再双击打开。";
constexpr char kOutsideRoot[] = "文件超出游戏目录。";
constexpr char kLinkOnTheWay[] = "目录含有链接，请从原始客户端目录运行。";
constexpr char kOutsideScope[] = "清单含有登录器范围以外的文件，已停止修复。";

constexpr std::size_t kHashBuffer = 4096;

}  // namespace

Installation::Installation(const std::string& directory)
    : root_(Platform::TrimTrailingSeparator(Platform::FullPath(directory))) {
  if (Platform::PathRoot(root_) == root_ ||
      !Platform::DirectoryExists(Platform::Join(root_, "Tundrel")) ||
      !Platform::DirectoryExists(
          Platform::Join(Platform::Join(root_, "Binaries"), "Win64"))) {
    throw IoError(kNotAClientRoot);
  }
  // Called for their checks alone: a link in either path or above the root makes the construction
  // fail.
  CheckedPath("Tundrel");
  CheckedPath("Binaries/Win64");
}

std::string Installation::Stage() const {
  return Platform::Join(Platform::Join(root_, ".keza-file-patch"),
                        "launcher-recovery.part");
}

std::string Installation::CheckedPath(const std::string& relative) const {
  const std::string full = Platform::FullPath(Platform::Join(root_, relative));
  // The root itself, even with a separator after it, is not below it.
  std::string prefix = root_;
  prefix += Platform::kSeparator;
  // With the root C:\Game, the path C:\Game2\a.dll fails because the prefix ends in a separator.
  if (full.size() <= prefix.size() || !Platform::PathStartsWith(full, prefix)) {
    throw InvalidDataError(kOutsideRoot);
  }
  // From the file itself up to the drive root, no component may be a link;
  // components that do not exist yet are skipped.
  std::optional<std::string> current = full;
  while (current) {
    std::uint32_t attributes = 0;
    const std::uint32_t error = Platform::QueryAttributes(*current, attributes);
    if (error == 0) {
      if (attributes & Platform::kAttributeReparsePoint)
        throw IoError(kLinkOnTheWay);
    } else if (error != Keza::Core::kErrorFileNotFound &&
               error != Keza::Core::kErrorPathNotFound) {
      Platform::ThrowOsError(error, *current);
    }
    current = Platform::Parent(*current);
  }
  return full;
}

void Installation::RequireLauncherPath(const std::string& path) {
  static constexpr std::array<const char*, 4> kTopLevelNames = {
      "Sorvane(盾).exe", "Sorvane(盾).exe.config", "LauncherSplashUpdater.exe",
      "LauncherSplashUpdater.exe.config"};
  // The closing slash keeps out siblings: "Resources2/a.png" does not match "Resources/".
  static constexpr std::array<const char*, 4> kDirectories = {
      "Binaries/Win64/", "Resources/", "LauncherRuntime/Managed/", "runtimes/"};
  // Without a slash the path is a top-level name. The .dll ending is compared ignoring case, but
  // the listed names must match exactly.
  if (path.find('/') == std::string::npos) {
    if (Keza::Core::EndsWithIgnoreCase(path, ".dll")) return;
    for (const char* name : kTopLevelNames) {
      if (path == name) return;
    }
  } else {
    for (const char* directory : kDirectories) {
      if (Keza::Core::StartsWithIgnoreCase(path, directory)) return;
    }
  }
  throw InvalidDataError(kOutsideScope);
}

bool Installation::HashMatches(Keza::Core::Stream& stream,
                               const KezaDistribution::Text& digest) {
  Platform::Sha256 sha;
  std::vector<std::uint8_t> buffer(kHashBuffer);
  for (;;) {
    const std::size_t n = stream.Read(buffer.data(), buffer.size());
    if (n == 0) break;
    sha.Update(buffer.data(), n);
  }
  const auto computed = sha.Finish();
  // An entry without a digest counts as a mismatch, so Differences reports its file.
  return digest.has_value() &&
         Keza::Core::EqualsIgnoreCase(
             Keza::Core::HexUpper(computed.data(), computed.size()), *digest);
}

bool Installation::Matches(
    const KezaDistribution::LauncherPackageFile& entry) const {
  // A missing path becomes the empty string, which stands for the root itself, so CheckedPath
  // throws instead of reporting a mismatch.
  const std::string path = CheckedPath(entry.Path().value_or(""));
  if (!Platform::FileExists(path)) return false;
  if (Platform::FileSize(path) != entry.Bytes()) return false;
  const auto file = Platform::OpenForReading(path);
  return HashMatches(*file, entry.Sha256());
}

std::vector<KezaDistribution::PackageFilePtr> Installation::Differences(
    const KezaDistribution::LauncherManifest& manifest) const {
  std::vector<KezaDistribution::PackageFilePtr> differences;
  if (!manifest.Files()) return differences;
  for (const auto& entry : *manifest.Files()) {
    // Null entries are skipped. An exception from Matches, for instance for a path outside the
    // root, ends the whole comparison.
    if (entry && !Matches(*entry)) differences.push_back(entry);
  }
  return differences;
}

}  // namespace KezaLauncherRecovery
