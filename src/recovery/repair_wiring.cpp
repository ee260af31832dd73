// The real collaborators of the repair flow.
#include <optional>

#include "client_update/client_install_lock.h"
#include "core/zip.h"
#include "platform/console.h"
#include "recovery/installation.h"
#include "recovery/program.h"
#include "recovery/release_source.h"
#include "recovery/repair_flow.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Core::CancellationSignal;

// One signal with this span serves the whole run, so lock waits, downloads and retry pauses all
// draw on the same 20 minutes.
constexpr auto kDeadline = std::chrono::minutes(20);

// Ties the install lock to an object's lifetime: when the flow resets its Held pointer, the lock
// is given up, also while an exception unwinds. The pointer passed in must not be null, because
// the destructor uses it unchecked.
class HeldLock final : public Held {
 public:
  explicit HeldLock(std::unique_ptr<Keza::ClientUpdate::ClientInstallLock> lock)
      : lock_(std::move(lock)) {}
  ~HeldLock() override { lock_->Dispose(); }

 private:
  std::unique_ptr<Keza::ClientUpdate::ClientInstallLock> lock_;
};

// Keeps a reference to the installation and opens the archive on the caller's stream. The flow
// drops the reader before that package stream.
class ZipPackageReader final : public PackageReader {
 public:
  ZipPackageReader(const Installation& installation,
                   Keza::Core::Stream& package)
      : installation_(installation), archive_(package) {}
  void Apply(
      const KezaDistribution::LauncherManifest& manifest,
      const std::vector<KezaDistribution::PackageFilePtr>& writeList) override {
    installation_.Apply(archive_, manifest, writeList);
  }

 private:
  const Installation& installation_;
  Keza::Core::ZipArchive archive_;
};

class RealEnvironment final : public RepairEnvironment {
 public:
  RealEnvironment(const std::string& clientRoot, Installation& installation)
      : root_(clientRoot), installation_(installation) {}

  Keza::Core::LineSink& Lines() override { return console_; }
  // The constructor throws when the key resource is absent. The flow has not marked the source as
  // open by then, so it does not call CloseSource.
  void OpenSource() override { source_.emplace(console_, sleeper_); }
  void CloseSource() override {
    // The test lets a call without an open source pass, so a second close does nothing.
    if (source_) source_->Dispose();
    source_.reset();
  }
  std::unique_ptr<CancellationSignal> StartDeadline() override {
    return std::make_unique<CancellationSignal>(kDeadline);
  }
  bool Sleep(std::chrono::milliseconds duration,
             const CancellationSignal& deadline) override {
    return sleeper_.Sleep(duration, deadline);
  }
  std::optional<std::string> ActiveProgram(bool& launcherWindow) override {
    return Program::ActiveProgram(root_, launcherWindow);
  }
  std::unique_ptr<Held> EnterLock() override {
    // If Enter throws an IoError for a sharing or lock violation, the flow waits and tries again
    // instead of failing.
    return std::make_unique<HeldLock>(
        Keza::ClientUpdate::ClientInstallLock::Enter(root_, true));
  }
  void ClearStage() override { installation_.ClearStage(); }
  KezaDistribution::ManifestPtr Current(
      const CancellationSignal& deadline) override {
    // Valid only between OpenSource and CloseSource, as source_ is used without a test; the same
    // holds for Archive.
    return source_->Current(deadline);
  }
  std::unique_ptr<Keza::Core::Stream> Archive(
      const KezaDistribution::LauncherManifest& manifest,
      const CancellationSignal& deadline) override {
    return source_->Archive(manifest, deadline);
  }
  std::vector<KezaDistribution::PackageFilePtr> Differences(
      const KezaDistribution::LauncherManifest& manifest) override {
    // A repairing pass calls this twice: first to choose the files to write, then to confirm that
    // none still differs.
    return installation_.Differences(manifest);
  }
  std::unique_ptr<PackageReader> OpenPackage(
      Keza::Core::Stream& package) override {
    return std::make_unique<ZipPackageReader>(installation_, package);
  }
  void RecordVerifiedPackage(
      const KezaDistribution::LauncherManifest& manifest) override {
    installation_.RecordVerifiedPackage(manifest);
  }

 private:
  const std::string root_;
  Installation& installation_;
  Keza::Platform::ConsoleLines console_;
  Keza::Core::RealSleeper sleeper_;
  // Declared last and so destroyed first, because the source holds references to console_ and
  // sleeper_.
  std::optional<ReleaseSource> source_;
};

}  // namespace

bool Program::Repair(const std::string& clientRoot, Installation& installation,
                     bool verifyMode) {
  // Outlives the flow, whose destructor still calls CloseSource on it. Exceptions pass through to
  // Main, which reports them and returns 1.
  RealEnvironment environment(clientRoot, installation);
  return RunRepairFlow(environment, verifyMode);
}

}  // namespace KezaLauncherRecovery
