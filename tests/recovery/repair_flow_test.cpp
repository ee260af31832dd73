// The repair flow's pass, wait, retry and change rules, with stand-ins.
#include "recovery/repair_flow.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "core/errors.h"
#include "core/text.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Core::CancellationError;
using Keza::Core::IoError;
using KezaDistribution::LauncherManifest;
using KezaDistribution::LauncherPackageFile;
using KezaDistribution::ManifestPtr;
using KezaDistribution::PackageFilePtr;

// The fake environment puts the first letter of a package digest into its events, so these two
// appear there as A and B.
const std::string kDigestA(64, 'A');
const std::string kDigestB(64, 'B');
const std::string kLauncher = "Sorvane(盾).exe";
// A lock that is held does not tell who holds it, so this line speaks of another update task,
// where WaitLine names a program.
const std::string kWaitOther =
    "正在等待 另一个更新任务。请让当前更新完成并退出，随后会自动继续。";
const std::string kChecking = "正在核对官方签名清单和登录器文件。";
const std::string kUpToDate = "已是最新，所有登录器文件通过校验。";

std::string WaitLine(const std::string& name) {
  return "正在等待 " + name + "。请让当前更新完成并退出，随后会自动继续。";
}
std::string Repaired(int n) {
  return "修复完成，已恢复 " + std::to_string(n) + " 个文件并完成全部校验。";
}

// Win32 code 32 is the sharing violation. The flow waits for this code, whereas an IoError without
// it ends the run.
IoError SharingViolation() {
  return IoError("held elsewhere", Keza::Core::HResultFromWin32(32));
}

// The fields of a release are changed by the tests to make two fetches differ in one respect. The
// order of the files counts too, as the flow compares it.
struct Release {
  std::string version = "1.0.0";
  std::string package = kDigestA;
  std::string launcherDigest = std::string(64, 'C');
  std::vector<std::pair<std::string, std::string>> files = {
      {"a.dll", std::string(64, '1')},
      {"b.dll", std::string(64, '2')},
      {"Sorvane(盾).exe", std::string(64, 'C')}};

  // Builds new objects on each call, so two fetches of one release match by their contents and not
  // by being the same pointer.
  ManifestPtr Manifest() const {
    auto list = std::make_shared<KezaDistribution::PackageFileList>();
    for (const auto& [path, digest] : files)
      list->push_back(std::make_shared<LauncherPackageFile>(path, 10, digest));
    return std::make_shared<LauncherManifest>(
        1, version, kLauncher, launcherDigest, package, 100,
        "http://127.0.0.1:1/Vizadu.zip", KezaDistribution::DateTimeOffset{},
        list);
  }
};

// A client, a server and the other processes of the machine, all in memory.
class FakeEnvironment : public RepairEnvironment {
 public:
  // Taking and releasing are logged by the lifetime of the object, which lets the tests check that
  // the lock is also freed when an error passes through.
  struct Lock : Held {
    explicit Lock(FakeEnvironment& env) : env(env) { env.Event("lock taken"); }
    ~Lock() override { env.Event("lock released"); }
    FakeEnvironment& env;
  };
  struct TrackedPackage : Keza::Core::Stream {
    TrackedPackage(FakeEnvironment& env, std::string digest)
        : env(env), digest(std::move(digest)) {}
    ~TrackedPackage() override {
      env.Event("package closed " + digest.substr(0, 1));
    }
    std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
    void Write(const std::uint8_t*, std::size_t) override {}
    std::int64_t Position() const override { return position; }
    void Seek(std::int64_t p) override { position = p; }
    std::int64_t Length() const override { return 0; }
    void SetLength(std::int64_t) override {}
    void Flush() override {}
    FakeEnvironment& env;
    std::string digest;
    // A position other than 0 shows whether the flow rewinds the package: OpenPackage expects 0,
    // also when a package is used a second time.
    std::int64_t position = 7;
  };
  struct Reader : PackageReader {
    explicit Reader(FakeEnvironment& env) : env(env) {
      env.Event("reader opened");
    }
    ~Reader() override { env.Event("reader closed"); }
    void Apply(const LauncherManifest&,
               const std::vector<PackageFilePtr>& writeList) override {
      for (const auto& entry : writeList) {
        // The fault comes before the write, so the file it names stays as it was while those
        // before it in the list are already repaired.
        if (env.applyFault) env.applyFault(*entry->Path());
        // With corruptWrites the write is logged but the disk is unchanged, so the read-back finds
        // the same differences again.
        if (!env.corruptWrites) env.disk[*entry->Path()] = *entry->Sha256();
        env.Event("wrote " + *entry->Path());
      }
    }
    FakeEnvironment& env;
  };

  Keza::Core::LineSink& Lines() override { return lines; }
  void OpenSource() override { Event("source opened"); }
  void CloseSource() override { Event("source closed"); }
  std::unique_ptr<Keza::Core::CancellationSignal> StartDeadline() override {
    auto signal = std::make_unique<Keza::Core::CancellationSignal>();
    // The flow owns the signal; this pointer is for callbacks that cancel it while the run is
    // still going.
    deadline = signal.get();
    return signal;
  }
  bool Sleep(std::chrono::milliseconds duration,
             const Keza::Core::CancellationSignal& signal) override {
    EXPECT_EQ(duration.count(), 1000);
    EXPECT_EQ(lockHeld(), false) << "never wait while holding the lock";
    ++sleeps;
    // The callback runs before the signal is read, so a cancellation made in it already ends this
    // same wait.
    if (onSleep) onSleep(sleeps);
    return !signal.IsCancelled();
  }
  std::optional<std::string> ActiveProgram(bool& launcherWindow) override {
    // Calls are counted from 1 over the whole run, not per pass, and the guard receives that
    // number to choose which check finds a program.
    ++guardCalls;
    launcherWindow = false;
    if (guard) return guard(guardCalls, launcherWindow);
    return std::nullopt;
  }
  std::unique_ptr<Held> EnterLock() override {
    ++lockAttempts;
    // The attempt is counted before it can fail, so lockAttempts includes the refused ones. A
    // callback may also throw an error of its own to stand for another failure.
    if (lockBusy && lockBusy(lockAttempts)) throw SharingViolation();
    return std::make_unique<Lock>(*this);
  }
  void ClearStage() override { Event("stage cleared"); }
  ManifestPtr Current(const Keza::Core::CancellationSignal&) override {
    ++fetches;
    // Releases are handed out in order, and the last one stays and repeats. The list must
    // therefore hold at least one; a test with a single release sees the same answer in each
    // fetch.
    if (releases.size() > 1) {
      Release next = releases.front();
      releases.pop_front();
      return next.Manifest();
    }
    return releases.front().Manifest();
  }
  std::unique_ptr<Keza::Core::Stream> Archive(
      const LauncherManifest& manifest,
      const Keza::Core::CancellationSignal&) override {
    Event("download " + manifest.PackageSha256()->substr(0, 1));
    return std::make_unique<TrackedPackage>(*this, *manifest.PackageSha256());
  }
  // A file differs when it is absent or its digest is another, without regard to case. The result
  // keeps the manifest's order, which is also the order of the writes.
  std::vector<PackageFilePtr> Differences(
      const LauncherManifest& manifest) override {
    std::vector<PackageFilePtr> out;
    for (const auto& entry : *manifest.Files()) {
      const auto it = disk.find(*entry->Path());
      if (it == disk.end() ||
          !Keza::Core::EqualsIgnoreCase(it->second, *entry->Sha256()))
        out.push_back(entry);
    }
    return out;
  }
  std::unique_ptr<PackageReader> OpenPackage(
      Keza::Core::Stream& package) override {
    EXPECT_EQ(package.Position(), 0);
    return std::make_unique<Reader>(*this);
  }
  void RecordVerifiedPackage(const LauncherManifest& manifest) override {
    ++recordAttempts;
    // The fault strikes before anything is recorded, so a failed attempt leaves the version as it
    // was.
    if (recordFault) recordFault(recordAttempts);
    recorded = *manifest.Version();
    Event("recorded " + recorded);
  }

  void Event(const std::string& what) { events.push_back(what); }
  // Worked out from the event log instead of a flag of its own, so it agrees with what the tests
  // compare.
  bool lockHeld() const {
    int held = 0;
    for (const auto& e : events) {
      if (e == "lock taken") ++held;
      if (e == "lock released") --held;
    }
    return held > 0;
  }
  void Intact(const Release& release) {
    for (const auto& [path, digest] : release.files) disk[path] = digest;
  }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }

  Keza::Core::RecordingLineSink lines;
  std::vector<std::string> events;
  Keza::Core::CancellationSignal* deadline = nullptr;
  std::deque<Release> releases{Release{}};
  std::map<std::string, std::string> disk;
  std::function<std::optional<std::string>(int, bool&)> guard;
  std::function<bool(int)> lockBusy;
  std::function<void(const std::string&)> applyFault;
  std::function<void(int)> recordFault;
  std::function<void(int)> onSleep;
  bool corruptWrites = false;
  int sleeps = 0, guardCalls = 0, lockAttempts = 0, fetches = 0,
      recordAttempts = 0;
  std::string recorded;
};

// Verify mode is the default here. A run that ends without an error gives a text that matches none
// of the expected messages.
std::string FailureOf(FakeEnvironment& env, bool verify = true) {
  try {
    RunRepairFlow(env, verify);
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no failure)";
}

TEST(RepairFlow, NothingDifferingMeansNoDownloadAndOneFetch) {
  FakeEnvironment env;
  env.Intact(Release{});
  EXPECT_TRUE(RunRepairFlow(env, false));
  EXPECT_EQ(env.fetches, 1);
  // The checks are before the lock and right after it; the third belongs to the writes, which do
  // not happen here. The version is recorded all the same.
  EXPECT_EQ(env.guardCalls, 2);  // no third check
  EXPECT_EQ(env.lines.lines, (std::vector<std::string>{kChecking, kUpToDate}));
  EXPECT_EQ(env.events,
            (std::vector<std::string>{"source opened", "lock taken",
                                      "stage cleared", "recorded 1.0.0",
                                      "lock released", "source closed"}));
}

TEST(RepairFlow, RepairsWhatDiffersLauncherIncluded) {
  FakeEnvironment env;
  // One file is already right, so two remain to be restored: b.dll and the launcher.
  env.disk["a.dll"] = std::string(64, '1');
  EXPECT_TRUE(RunRepairFlow(env, false));
  // The second fetch comes after the download and before the writes, to see whether the release
  // changed in the meantime.
  EXPECT_EQ(env.fetches, 2);
  EXPECT_EQ(env.guardCalls, 3);
  EXPECT_EQ(env.lines.lines,
            (std::vector<std::string>{kChecking, Repaired(2)}));
  // The lock is released before the package is closed: the package outlives the pass, so that a
  // later pass can use it again.
  EXPECT_EQ(env.events,
            (std::vector<std::string>{
                "source opened", "lock taken", "stage cleared", "download A",
                "reader opened", "wrote b.dll", "wrote Sorvane(盾).exe",
                "reader closed", "recorded 1.0.0", "lock released",
                "package closed A", "source closed"}));
}

TEST(RepairFlow, LauncherWindowEndsANormalRunButIsWaitedForInVerifyMode) {
  FakeEnvironment normal;
  // The window flag, not the name, ends the normal run. It does so at the first check, before the
  // lock or a fetch.
  normal.guard = [](int, bool& window) {
    window = true;
    return std::optional<std::string>(kLauncher);
  };
  EXPECT_FALSE(RunRepairFlow(normal, false));
  EXPECT_EQ(normal.lines.lines,
            (std::vector<std::string>{"这个客户端的登录器已打开。"}));
  EXPECT_EQ(normal.lockAttempts, 0);
  EXPECT_EQ(normal.fetches, 0);

  FakeEnvironment verify;
  verify.Intact(Release{});
  verify.guard = [](int call, bool& window) -> std::optional<std::string> {
    // The window is found by the first three checks, which makes three waits of one second but a
    // single line, since lines come 15 waits apart.
    window = call <= 3;
    return call <= 3 ? std::optional<std::string>(kLauncher) : std::nullopt;
  };
  EXPECT_TRUE(RunRepairFlow(verify, true));
  EXPECT_EQ(verify.sleeps, 3);
  EXPECT_EQ(
      verify.lines.lines,
      (std::vector<std::string>{WaitLine(kLauncher), kChecking, kUpToDate}));
}

TEST(RepairFlow, EachProcessCheckSendsTheFlowToItsWait) {
  // The check that finds the process: 1 before the lock, 2 right after it,
  // 3 just before the writes.
  for (int check = 1; check <= 3; ++check) {
    FakeEnvironment env;
    env.guard = [check](int call, bool&) -> std::optional<std::string> {
      return call == check ? std::optional<std::string>("Tundrel.exe")
                           : std::nullopt;
    };
    EXPECT_TRUE(RunRepairFlow(env, false)) << check;
    EXPECT_EQ(env.sleeps, 1) << check;
    // The first two checks come before the checking line, so the wait line is the first one
    // written. By the third check the pass has already announced its checking.
    EXPECT_EQ(env.lines.lines.front(),
              check == 3 ? kChecking : WaitLine("Tundrel.exe"));
    // The first check finds the program before the lock is tried. The other two find it with the
    // lock held, so the lock is given up for the wait and taken a second time.
    EXPECT_EQ(env.lockAttempts, check == 1 ? 1 : 2) << check;
    // The package downloaded before the third check is reused.
    EXPECT_EQ(env.Count("download A"), 1) << check;
    EXPECT_EQ(env.Count("wrote b.dll"), 1) << check;
  }
}

TEST(RepairFlow, LockHeldElsewhereIsWaitedForWithALineEvery15Seconds) {
  FakeEnvironment env;
  env.Intact(Release{});
  // Thirty-one refused attempts make 31 waits of a second, with a line at waits 1, 16 and 31.
  env.lockBusy = [](int attempt) { return attempt <= 31; };
  EXPECT_TRUE(RunRepairFlow(env, false));
  EXPECT_EQ(env.sleeps, 31);
  EXPECT_EQ(env.lines.lines,
            (std::vector<std::string>{kWaitOther, kWaitOther, kWaitOther,
                                      kChecking, kUpToDate}));
}

TEST(RepairFlow, The301stWaitFailsAfter20Lines) {
  FakeEnvironment env;
  env.guard = [](int, bool&) {
    return std::optional<std::string>("Rusk_Game.exe");
  };
  EXPECT_EQ(FailureOf(env),
            "等待 Rusk_Game.exe 超时，等它结束后再打开修复入口。");
  // The budget is 300 waits; the next one fails in place of sleeping. Lines fall on waits 1, 16
  // and so on to 286, which makes 20.
  EXPECT_EQ(env.sleeps, 300);
  EXPECT_EQ(env.lines.lines.size(), 20u);
  EXPECT_EQ(env.events.back(), "source closed");
}

TEST(RepairFlow, WaitsOfBothCausesShareOneBudget) {
  FakeEnvironment env;
  env.Intact(Release{});
  env.guard = [](int call, bool&) -> std::optional<std::string> {
    return call <= 10 ? std::optional<std::string>("Tundrel.exe")
                      : std::nullopt;
  };
  env.lockBusy = [](int attempt) { return attempt <= 10; };
  EXPECT_TRUE(RunRepairFlow(env, false));
  EXPECT_EQ(env.sleeps, 20);
  // Ten waits for the program are followed by ten for the lock. The count of lines runs on when
  // the cause changes: the second line falls on wait 16, the sixth for the lock, and not on wait
  // 11.
  EXPECT_EQ(env.lines.lines,
            (std::vector<std::string>{WaitLine("Tundrel.exe"), kWaitOther,
                                      kChecking, kUpToDate}));
}

TEST(RepairFlow, TwoChangedSecondFetchesRestartAtOnceTheThirdFails) {
  Release a, b, c;
  b.package = kDigestB;
  c.launcherDigest = std::string(64, 'D');
  FakeEnvironment env;
  // Pass 1: a then b (changed). Pass 2: b then b (matches, repairs).
  env.releases = {a, b, b};
  EXPECT_TRUE(RunRepairFlow(env, false));
  // A changed release restarts the pass at once and does not use up the waiting budget.
  EXPECT_EQ(env.sleeps, 0);
  EXPECT_EQ(env.Count("download A"), 1);
  EXPECT_EQ(env.Count("download B"), 1);
  // The package of the first pass has another digest than the new release, so it is closed and a
  // new one is downloaded.
  EXPECT_EQ(env.Count("package closed A"), 1);

  FakeEnvironment third;
  Release lower = a;
  // Gives the same digest in small letters. Differences ignores case, but the comparison of the
  // two fetches counts this as a change.
  lower.package = Keza::Core::ToUpperInvariant(a.package);
  for (char& ch : lower.package) ch = static_cast<char>(std::tolower(ch));
  Release moved = a;
  std::swap(moved.files[0], moved.files[1]);
  // Changed: the package digest in another case, the launcher digest, then
  // the file order.
  third.releases = {a, lower, a, c, a, moved};
  EXPECT_EQ(FailureOf(third), "服务器正在切换版本，请稍后重开。");
  EXPECT_EQ(third.sleeps, 0);
  EXPECT_EQ(third.Count("lock taken"), third.Count("lock released"));
}

TEST(RepairFlow,
     SecondFetchDifferingOnlyInVersionMatchesAndTheFirstIsRecorded) {
  Release first, second;
  // The version is not part of the comparison between the fetches, so the repair goes on with the
  // first manifest and records its version.
  second.version = "1.0.1";
  FakeEnvironment env;
  env.releases = {first, second};
  EXPECT_TRUE(RunRepairFlow(env, false));
  EXPECT_EQ(env.recorded, "1.0.0");
  EXPECT_EQ(env.fetches, 2);
}

TEST(RepairFlow, SharingViolationDuringWritesWaitsAndCountsWhatStillDiffers) {
  FakeEnvironment env;
  bool once = true;
  env.applyFault = [&](const std::string& path) {
    if (path == "b.dll" && once) {
      once = false;
      throw SharingViolation();
    }
  };
  EXPECT_TRUE(RunRepairFlow(env, false));
  EXPECT_EQ(env.sleeps, 1);
  // The first pass wrote a.dll before b.dll failed. The second compares the disk anew and finds
  // b.dll and the launcher, so the final line counts 2 files and not 3.
  EXPECT_EQ(env.lines.lines,
            (std::vector<std::string>{kChecking, kWaitOther, kChecking,
                                      Repaired(2)}));
  EXPECT_EQ(env.Count("download A"), 1);
}

TEST(RepairFlow, SharingViolationWhileRecordingFindsNothingToDoNext) {
  FakeEnvironment env;
  // All files are written by the time the recording fails. The next pass finds no difference,
  // reports that everything is up to date and records on its second attempt.
  env.recordFault = [](int attempt) {
    if (attempt == 1) throw SharingViolation();
  };
  EXPECT_TRUE(RunRepairFlow(env, false));
  EXPECT_EQ(env.lines.lines, (std::vector<std::string>{kChecking, kWaitOther,
                                                       kChecking, kUpToDate}));
}

TEST(RepairFlow, OtherFailuresInTheLockedStretchEndTheRun) {
  FakeEnvironment pending;
  pending.lockBusy = [](int) -> bool {
    // This error carries no sharing code, so it is not taken for a busy lock and its text reaches
    // the caller unchanged.
    throw IoError("上次客户端更新尚未恢复，请通过下载器恢复后再继续。");
  };
  EXPECT_EQ(FailureOf(pending),
            "上次客户端更新尚未恢复，请通过下载器恢复后再继续。");

  FakeEnvironment denied;
  denied.guard = [](int call, bool&) -> std::optional<std::string> {
    // The second check runs with the lock held, so this failure also shows that the lock is
    // released on the way out.
    if (call == 2)
      throw IoError("Windows 拒绝核对同名游戏程序的位置，请退出该程序再试。");
    return std::nullopt;
  };
  EXPECT_EQ(FailureOf(denied),
            "Windows 拒绝核对同名游戏程序的位置，请退出该程序再试。");
  EXPECT_FALSE(denied.lockHeld());
}

TEST(RepairFlow, FailedReadBackReleasesEverythingFirst) {
  FakeEnvironment env;
  env.corruptWrites = true;
  EXPECT_EQ(FailureOf(env), "修复后的文件回读未通过。");
  // The last four events show the order of the release: reader, lock, package, source. The lock is
  // free before the error reaches the caller.
  const std::vector<std::string> tail(env.events.end() - 4, env.events.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"reader closed", "lock released",
                                      "package closed A", "source closed"}));
}

TEST(RepairFlow, DeadlineFiresDuringAWaitOrBeforeAPass) {
  FakeEnvironment waiting;
  waiting.guard = [](int, bool&) {
    return std::optional<std::string>("Tundrel.exe");
  };
  waiting.onSleep = [&](int n) {
    // The fifth wait reports the cancellation, which gives the message of a cancelled task; the
    // check before a pass gives a different text.
    if (n == 5) waiting.deadline->Cancel();
  };
  EXPECT_EQ(FailureOf(waiting), "A task was canceled.");

  FakeEnvironment changed;
  Release b;
  b.package = kDigestB;
  changed.releases = {Release{}, b, b};
  // Fires during the first pass's second fetch; the next pass sees it.
  changed.applyFault = nullptr;
  changed.guard = [&](int call, bool&) -> std::optional<std::string> {
    // The second check is the one right after the first pass takes its lock. The fake's fetches
    // and download do not look at the signal, so they do not end the pass themselves.
    if (call == 2) changed.deadline->Cancel();
    return std::nullopt;
  };
  EXPECT_EQ(FailureOf(changed), "The operation was canceled.");
}

TEST(RepairFlow, DeadlineDuringTheWritesDoesNotStopThePass) {
  FakeEnvironment env;
  // The deadline is cancelled at the first write, yet all three files are restored: a pass that
  // has begun writing is finished rather than left half done.
  env.applyFault = [&](const std::string&) { env.deadline->Cancel(); };
  EXPECT_TRUE(RunRepairFlow(env, false));
  EXPECT_EQ(env.lines.lines.back(), Repaired(3));
}

}  // namespace
}  // namespace KezaLauncherRecovery
