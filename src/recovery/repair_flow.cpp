#include "recovery/repair_flow.h"

#include "core/errors.h"
#include "recovery/program.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Core::CancellationError;
using Keza::Core::IoError;
using KezaDistribution::LauncherManifest;

constexpr auto kWaitBudget = std::chrono::seconds(300);
constexpr auto kOneWait = std::chrono::milliseconds(1000);
constexpr int kChangesThatFail = 3;
constexpr char kAnotherUpdate[] = "另一个更新任务";

// The second fetch matches when the package, the launcher and the file list
// are the same; nothing else is compared.
bool SameRelease(const LauncherManifest& first,
                 const LauncherManifest& second) {
  return first.PackageSha256() == second.PackageSha256() &&
         first.LauncherSha256() == second.LauncherSha256() &&
         KezaDistribution::SameFileList(first.Files().get(),
                                        second.Files().get());
}

class Flow {
 public:
  Flow(RepairEnvironment& environment, bool verifyMode)
      : env_(environment), verifyMode_(verifyMode) {}

  ~Flow() {
    // However the flow ends, in this order.
    reader_.reset();
    lock_.reset();
    package_.reset();
    deadline_.reset();
    if (sourceOpen_) env_.CloseSource();
  }

  bool Run() {
    env_.OpenSource();
    sourceOpen_ = true;
    deadline_ = env_.StartDeadline();
    for (;;) {
      deadline_->ThrowIfCancelled(Keza::Core::kOperationCanceled);
      bool launcherWindow = false;
      std::optional<std::string> waitingName =
          env_.ActiveProgram(launcherWindow);
      if (launcherWindow && !verifyMode_) {
        env_.Lines().WriteLine("这个客户端的登录器已打开。");
        return false;
      }
      if (!waitingName) {
        try {
          const Outcome outcome = LockedPass(waitingName);
          if (outcome == Outcome::kVerified) return true;
          if (outcome == Outcome::kChanged) continue;
        } catch (const IoError& error) {
          if (!Program::SharingConflict(error)) throw;
          // Another update task holds a file: wait for it, unlocked.
          reader_.reset();
          lock_.reset();
          waitingName = kAnotherUpdate;
        }
      }
      Wait(*waitingName);
    }
  }

 private:
  enum class Outcome { kVerified, kChanged, kWait };

  // Steps 5 to 14 of a pass, from taking the update lock to releasing it.
  Outcome LockedPass(std::optional<std::string>& waitingName) {
    lock_ = env_.EnterLock();
    if (ProcessFound(waitingName)) return Outcome::kWait;
    env_.ClearStage();
    env_.Lines().WriteLine("正在核对官方签名清单和登录器文件。");
    const KezaDistribution::ManifestPtr first = env_.Current(*deadline_);
    const auto differences = env_.Differences(*first);
    if (!differences.empty()) {
      if (!package_ || heldDigest_ != first->PackageSha256()) {
        package_.reset();  // deletes the old package's file
        package_ = env_.Archive(*first, *deadline_);
        heldDigest_ = first->PackageSha256();
      }
      const KezaDistribution::ManifestPtr second = env_.Current(*deadline_);
      if (!SameRelease(*first, *second)) {
        if (++changes_ >= kChangesThatFail)
          throw IoError("服务器正在切换版本，请稍后重开。");
        lock_.reset();
        return Outcome::kChanged;
      }
      if (ProcessFound(waitingName)) return Outcome::kWait;
      package_->Seek(0);
      reader_ = env_.OpenPackage(*package_);
      reader_->Apply(*second, differences);
      if (!env_.Differences(*second).empty())
        throw IoError("修复后的文件回读未通过。");
      reader_.reset();
    }
    // The first manifest is recorded, also when files were applied against
    // the second.
    env_.RecordVerifiedPackage(*first);
    if (differences.empty()) {
      env_.Lines().WriteLine("已是最新，所有登录器文件通过校验。");
    } else {
      env_.Lines().WriteLine("修复完成，已恢复 " +
                             std::to_string(differences.size()) +
                             " 个文件并完成全部校验。");
    }
    lock_.reset();
    return Outcome::kVerified;
  }

  // The second and third process checks: a watched process found releases
  // the lock and sends the flow to its wait step.
  bool ProcessFound(std::optional<std::string>& waitingName) {
    bool ignored = false;
    waitingName = env_.ActiveProgram(ignored);
    if (!waitingName) return false;
    lock_.reset();
    return true;
  }

  void Wait(const std::string& name) {
    if (waited_ >= kWaitBudget) {
      throw IoError("等待 " + name + " 超时，等它结束后再打开修复入口。");
    }
    if (waited_.count() % 15 == 0) {
      env_.Lines().WriteLine("正在等待 " + name +
                             "。请让当前更新完成并退出，随后会自动继续。");
    }
    if (!env_.Sleep(kOneWait, *deadline_))
      throw CancellationError(Keza::Core::kTaskCanceled);
    // The nominal delay, not the measured time.
    waited_ += std::chrono::seconds(1);
  }

  RepairEnvironment& env_;
  const bool verifyMode_;
  bool sourceOpen_ = false;
  std::unique_ptr<Keza::Core::CancellationSignal> deadline_;
  std::unique_ptr<Keza::Core::Stream> package_;
  KezaDistribution::Text heldDigest_;
  std::chrono::seconds waited_{0};
  int changes_ = 0;
  std::unique_ptr<Held> lock_;
  std::unique_ptr<PackageReader> reader_;
};

}  // namespace

bool RunRepairFlow(RepairEnvironment& environment, bool verifyMode) {
  Flow flow(environment, verifyMode);
  return flow.Run();
}

}  // namespace KezaLauncherRecovery
