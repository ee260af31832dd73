// Staged writes and the two record files.
#include <exception>
#include <vector>

#include "core/text.h"
#include "core/text_decode.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "recovery/installation.h"

namespace KezaLauncherRecovery {

namespace Platform = Keza::Platform;

namespace {

constexpr char kStageRelative[] = ".keza-file-patch/launcher-recovery.part";
constexpr char kVersionRecord[] = "Binaries/LauncherVer.ini";
constexpr char kDigestRecord[] = "Binaries/LauncherPackage.sha256";
// Larger record files are rewritten without being read.
constexpr std::int64_t kRecordReadLimit = 1024;
constexpr std::size_t kReadChunk = 4096;

std::string ReadText(const std::string& path) {
  const auto file = Platform::OpenForReading(path);
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> chunk(kReadChunk);
  for (;;) {
    const std::size_t n = file->Read(chunk.data(), chunk.size());
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  return Keza::Core::DecodeText(bytes.data(), bytes.size());
}

}  // namespace

void Installation::ClearStage() const {
  CheckedPath(kStageRelative);
  Platform::RemoveFile(Stage());
}

void Installation::WriteAtomically(const std::string& relative,
                                   const Writer& writer) const {
  const std::string target = CheckedPath(relative);
  if (const auto directory = Platform::Parent(target))
    Platform::CreateDirectories(*directory);
  // A directory just created or found must be no link either.
  CheckedPath(relative);
  ClearStage();

  // From here on the stage is removed whatever happens; a failure of that
  // clean-up replaces the failure that led to it.
  std::exception_ptr failure;
  try {
    {
      const auto stage = Platform::CreateNewExclusive(Stage());
      writer(*stage);
      stage->Flush();
    }  // the stage is closed before it takes the target's place
    CheckedPath(relative);
    if (Platform::FileExists(target)) {
      Platform::ReplaceExistingFile(target, Stage());
    } else {
      Platform::MoveFileNoReplace(Stage(), target);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  ClearStage();
  if (failure) std::rethrow_exception(failure);
}

void Installation::Record(const std::string& relative,
                          const std::string& value) const {
  const std::string target = CheckedPath(relative);
  if (Platform::FileExists(target) &&
      Platform::FileSize(target) <= kRecordReadLimit &&
      Keza::Core::EqualsIgnoreCase(Keza::Core::TrimWhiteSpace(ReadText(target)),
                                   value)) {
    return;  // up to date: left in whatever case and encoding it has
  }
  WriteAtomically(relative, [&value](Keza::Core::Stream& stage) {
    std::string line = value;
    line += "\r\n";
    stage.Write(reinterpret_cast<const std::uint8_t*>(line.data()),
                line.size());
  });
}

void Installation::RecordVerifiedPackage(
    const KezaDistribution::LauncherManifest& manifest) const {
  Record(kVersionRecord, manifest.Version().value_or(""));
  Record(kDigestRecord,
         Keza::Core::ToUpperInvariant(manifest.PackageSha256().value_or("")));
}

}  // namespace KezaLauncherRecovery
