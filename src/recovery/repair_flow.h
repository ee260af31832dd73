// The repair flow over its collaborators, so that its wait, retry and change
// rules can be exercised with stand-ins. Program::Repair wires the real ones.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cancellation.h"
#include "core/lines.h"
#include "core/stream.h"
#include "manifest/records.h"

namespace KezaLauncherRecovery {

// Something held for a while and given back when destroyed (the update
// lock, an open archive reader).
class Held {
 public:
  virtual ~Held() = default;
};

// An open reader over the downloaded package.
class PackageReader : public Held {
 public:
  virtual void Apply(
      const KezaDistribution::LauncherManifest& manifest,
      const std::vector<KezaDistribution::PackageFilePtr>& writeList) = 0;
};

class RepairEnvironment {
 public:
  virtual ~RepairEnvironment() = default;

  virtual Keza::Core::LineSink& Lines() = 0;
  // The release source lives from OpenSource to CloseSource.
  virtual void OpenSource() = 0;
  virtual void CloseSource() = 0;
  // The run's deadline, which fires on its own (20 minutes for real).
  virtual std::unique_ptr<Keza::Core::CancellationSignal> StartDeadline() = 0;
  // One wait of the wait step; false when the deadline fired meanwhile.
  virtual bool Sleep(std::chrono::milliseconds duration,
                     const Keza::Core::CancellationSignal& deadline) = 0;

  virtual std::optional<std::string> ActiveProgram(bool& launcherWindow) = 0;
  virtual std::unique_ptr<Held> EnterLock() = 0;
  virtual void ClearStage() = 0;
  virtual KezaDistribution::ManifestPtr Current(
      const Keza::Core::CancellationSignal& deadline) = 0;
  virtual std::unique_ptr<Keza::Core::Stream> Archive(
      const KezaDistribution::LauncherManifest& manifest,
      const Keza::Core::CancellationSignal& deadline) = 0;
  virtual std::vector<KezaDistribution::PackageFilePtr> Differences(
      const KezaDistribution::LauncherManifest& manifest) = 0;
  virtual std::unique_ptr<PackageReader> OpenPackage(
      Keza::Core::Stream& package) = 0;
  virtual void RecordVerifiedPackage(
      const KezaDistribution::LauncherManifest& manifest) = 0;
};

// Runs the flow to its end: true when every launcher file is verified, false
// when the launcher is open with a window and verify mode is off.
bool RunRepairFlow(RepairEnvironment& environment, bool verifyMode);

}  // namespace KezaLauncherRecovery
