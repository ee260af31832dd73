// Writing the launcher files out of the launcher package.
#include <algorithm>
#include <map>
#include <vector>

#include "core/errors.h"
#include "core/zip.h"
#include "recovery/installation.h"

namespace KezaLauncherRecovery {

using Keza::Core::InvalidDataError;

namespace {

constexpr char kListMismatch[] = "压缩包文件清单与签名不符。";
constexpr char kEndedEarly[] = "压缩包文件提前结束。";
constexpr char kDigestFailed[] = "修复文件 SHA-256 校验失败。";
constexpr char kLauncher[] = "Sorvane(盾).exe";
constexpr std::size_t kCopyBuffer = 81920;

// Copies exactly the listed number of bytes of an entry into the stage and
// verifies that nothing follows and that the stage has the listed digest.
void CopyEntry(Keza::Core::Stream& entry,
               const KezaDistribution::LauncherPackageFile& file,
               Keza::Core::Stream& stage) {
  std::vector<std::uint8_t> buffer(kCopyBuffer);
  std::int64_t remaining = file.Bytes();
  while (remaining > 0) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(remaining, kCopyBuffer));
    const std::size_t n = entry.Read(buffer.data(), want);
    if (n == 0) throw InvalidDataError(kEndedEarly);
    stage.Write(buffer.data(), n);
    remaining -= static_cast<std::int64_t>(n);
  }
  stage.Seek(0);
  std::uint8_t extra;
  if (entry.Read(&extra, 1) != 0) throw InvalidDataError(kDigestFailed);
  if (!Installation::HashMatches(stage, file.Sha256()))
    throw InvalidDataError(kDigestFailed);
}

}  // namespace

void Installation::Apply(
    Keza::Core::ZipArchive& archive,
    const KezaDistribution::LauncherManifest& manifest,
    const std::vector<KezaDistribution::PackageFilePtr>& writeList) const {
  // Every entry under its exact name; a repeated name is a duplicate key.
  std::map<std::string, const Keza::Core::ZipEntry*> table;
  for (const auto& entry : archive.Entries()) {
    if (!table.emplace(entry.FullName(), &entry).second) {
      throw Keza::Core::ArgumentError(
          "An item with the same key has already been added. Key: " +
          entry.FullName());
    }
  }

  // The archive must hold exactly the listed files with the listed sizes;
  // nothing is written before this holds.
  const auto& files = manifest.Files();
  const std::size_t listed = files ? files->size() : 0;
  if (table.size() != listed) throw InvalidDataError(kListMismatch);
  if (files) {
    for (const auto& file : *files) {
      const auto found =
          file && file->Path() ? table.find(*file->Path()) : table.end();
      if (found == table.end() || found->second->Length() != file->Bytes())
        throw InvalidDataError(kListMismatch);
    }
  }

  // The launcher executable last, the others in their given order.
  std::vector<KezaDistribution::PackageFilePtr> ordered = writeList;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) {
                     const auto isLauncher = [](const auto& f) {
                       return f && f->Path() == kLauncher;
                     };
                     return !isLauncher(a) && isLauncher(b);
                   });

  for (const auto& file : ordered) {
    const std::string path = file && file->Path() ? *file->Path() : "";
    const auto found = table.find(path);
    if (!file || found == table.end()) {
      throw Keza::Core::MissingKeyError("The given key '" + path +
                                        "' was not present in the dictionary.");
    }
    // The entry stream is closed when this iteration ends, also on failure.
    const auto entry = archive.Open(*found->second);
    WriteAtomically(path, [&](Keza::Core::Stream& stage) {
      CopyEntry(*entry, *file, stage);
    });
  }
}

}  // namespace KezaLauncherRecovery
