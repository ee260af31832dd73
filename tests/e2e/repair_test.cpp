// The whole tool against the local release server: the test variant of the
// executable, with the throwaway key and the loopback endpoint built in, in a
// temporary client tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/text.h"
#include "e2e/tool_run.h"
#include "platform/http.h"
#include "platform/instance_mutex.h"
#include "platform/random.h"
#include "recovery/program.h"
#include "support/base64_encode.h"
#include "support/lock_guard_support.h"
#include "support/release_server.h"

namespace {

using KezaTest::ReadFile;
using KezaTest::RunTool;
using KezaTest::TempDir;
using KezaTest::WriteFile;

constexpr char kVerify[] = "--verify-and-repair";
const std::string kChecking = "正在核对官方签名清单和登录器文件。\r\n";
const std::string kDownloading = "下载修复包。\r\n";
const std::string kUpToDate = "已是最新，所有登录器文件通过校验。\r\n";

std::string RandomText(std::size_t size) {
  std::string text(size, '\0');
  Keza::Platform::RandomBytes(reinterpret_cast<std::uint8_t*>(text.data()),
                              text.size());
  return text;
}

// The launcher release on the server, and a client to repair.
class RepairEndToEnd : public ::testing::Test {
 protected:
  RepairEndToEnd() {
    // The server is a Linux program: the release lives under /tmp, which the
    // Windows build reaches through drive Z:. The client lives in the
    // temporary directory (on C: under Wine, since Z:\ is a reparse point).
    const std::string tag = RandomText(6);
    release_ =
        "/tmp/keza-e2e-release-" +
        Keza::Core::HexUpper(reinterpret_cast<const std::uint8_t*>(tag.data()),
                             tag.size());
    files_ = {
        {"Sorvane(盾).exe", ReadFile(KEZA_FAKE_LAUNCHER)},
        {"Sorvane(盾).exe.config", "<configuration/>\r\n"},
        {"Binaries/Win64/LauncherCore.dll", RandomText(300000)},
        {"Resources/splash.png", RandomText(4096)},
        {"runtimes/win-x64/native/helper.dll", RandomText(70000)},
        {"LauncherRuntime/Managed/Empty.dll", ""},
    };
    for (const auto& [path, content] : files_)
      WriteFile(Release(path), content);
    KezaTest::MakeClientRoot(client_);
  }
  ~RepairEndToEnd() override {
    std::error_code ignored;
    std::filesystem::remove_all(KezaTest::FsPath(release_), ignored);
  }

  std::string Release(const std::string& rel) const {
    return release_ + "/" + rel;
  }

  // All end-to-end runs share the tool's built-in port: wait until the
  // previous test's server has let it go.
  static void WaitForFreePort() {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      try {
        Keza::Core::CancellationSignal signal(std::chrono::seconds(2));
        Keza::Platform::HttpClient client(std::chrono::seconds(2));
        client.Get("http://127.0.0.1:" + std::to_string(KEZA_TEST_PORT) + "/",
                   signal);
      } catch (const std::exception&) {
        return;  // refused: nobody listens
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::unique_ptr<KezaTest::ReleaseServer> StartServer() {
    WaitForFreePort();
    return std::make_unique<KezaTest::ReleaseServer>(
        std::vector<std::string>{"--port=" + std::to_string(KEZA_TEST_PORT),
                                 "--package-dir=" + release_});
  }

  void InstallIntactClient() {
    for (const auto& [path, content] : files_)
      WriteFile(client_ / path, content);
  }

  void ExpectIntact() {
    for (const auto& [path, content] : files_) {
      EXPECT_EQ(ReadFile(client_ / path), content) << path;
    }
  }

  TempDir client_;
  std::string release_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(RepairEndToEnd, RepairsAFreshClientThenFindsNothingToDo) {
  auto server = StartServer();
  TempDir temp;
  const auto run = RunTool(client_.Path(), kVerify, temp.Path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The package went to the temporary directory and is gone again.
  for (const auto& entry :
       std::filesystem::directory_iterator(KezaTest::FsPath(temp.Path()))) {
    EXPECT_EQ(KezaTest::Utf8(entry.path().filename()).rfind("keza-mutex-", 0),
              0u)
        << KezaTest::Utf8(entry.path());
  }
  EXPECT_EQ(run.output.rfind(kChecking + kDownloading, 0), 0u) << run.output;
  EXPECT_NE(run.output.find("下载 100%\r\n"), std::string::npos) << run.output;
  EXPECT_TRUE(
      run.output.ends_with("修复完成，已恢复 6 个文件并完成全部校验。\r\n"))
      << run.output;
  ExpectIntact();
  const std::string package = server->State()["package"]["sha256"];
  EXPECT_EQ(ReadFile(client_ / "Binaries/LauncherPackage.sha256"),
            package + "\r\n");
  EXPECT_EQ(ReadFile(client_ / "Binaries/LauncherPackage.sha256").size(), 66u);
  EXPECT_EQ(ReadFile(client_ / "Binaries/LauncherVer.ini"), "1.0.0\r\n");
  EXPECT_FALSE(
      KezaTest::Exists(client_ / "launcher-started.txt"));  // verify mode
  EXPECT_FALSE(
      KezaTest::Exists(client_ / ".keza-file-patch/launcher-recovery.part"));

  // Up to date: no download and no write at all.
  const auto before = std::filesystem::last_write_time(
      KezaTest::FsPath(client_ / "Binaries/LauncherVer.ini"));
  server->Control("/control/clear-log");
  const auto again = RunTool(client_.Path(), kVerify);
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.output, kChecking + kUpToDate);
  EXPECT_TRUE(server->Requests("package").empty());
  EXPECT_EQ(server->Requests("manifest").size(), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(
                KezaTest::FsPath(client_ / "Binaries/LauncherVer.ini")),
            before);
}

TEST_F(RepairEndToEnd, NormalModeStartsTheLauncherAfterRepairing) {
  InstallIntactClient();
  std::filesystem::permissions(KezaTest::FsPath(client_ / "Sorvane(盾).exe"),
                               std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  WriteFile(client_ / "Resources/splash.png", "damaged");
  std::filesystem::remove(KezaTest::FsPath(client_ / "Sorvane(盾).exe.config"));
  auto server = StartServer();
  const auto run = RunTool(client_.Path(), "");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(run.output.ends_with(
      "修复完成，已恢复 2 个文件并完成全部校验。\r\n已打开登录器。\r\n"))
      << run.output;
  ExpectIntact();
  EXPECT_TRUE(KezaTest::WaitForFile(client_ / "launcher-started.txt",
                                    std::chrono::seconds(20)));
}

TEST_F(RepairEndToEnd, SecondInstanceForTheSameRootEndsWithCode2) {
  auto server = StartServer();
  // This test holds the client's mutex, as a first instance would, under a
  // root spelled in other letter case.
  auto mutex = Keza::Platform::OpenInstanceMutex(
      KezaLauncherRecovery::Program::MutexName(
          Keza::Core::ToUpperInvariant(client_.Path())));
  ASSERT_TRUE(mutex->TryAcquire());
  const auto run = RunTool(client_.Path(), "");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "这个客户端的自动修复已在运行，请查看原窗口。\r\n");
  EXPECT_TRUE(server->Requests("manifest").empty());
  mutex->Release();
}

TEST_F(RepairEndToEnd, WaitsWhileAnotherProcessHoldsTheUpdateLock) {
  InstallIntactClient();
  auto server = StartServer();
  KezaTest::MakeDirectory(client_ / ".keza-file-patch");
  KezaTest::ChildProcess holder(
      KEZA_LOCK_HOLDER, {"hold", client_ / ".keza-file-patch/update.lock",
                         client_.Path() + ".held"});
  ASSERT_TRUE(KezaTest::WaitForFile(client_.Path() + ".held",
                                    std::chrono::seconds(20)));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    holder.Kill();
  });
  const auto run = RunTool(client_.Path(), kVerify);
  release.join();
  std::filesystem::remove(KezaTest::FsPath(client_.Path() + ".held"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.rfind(
                "正在等待 "
                "另一个更新任务。请让当前更新完成并退出，随后会自动继续。\r\n",
                0),
            0u)
      << run.output;
  EXPECT_TRUE(run.output.ends_with(kChecking + kUpToDate)) << run.output;
}

TEST_F(RepairEndToEnd, ServerSwitchingVersionsThreeTimesFailsTheRun) {
  auto server = StartServer();
  const std::string first = server->State()["envelope"];
  // The same release with one file listed differently: a changed manifest.
  nlohmann::json fields = server->State()["manifest"];
  fields["Files"][1]["Sha256"] = std::string(64, 'A');
  server->Control("/control/manifest?fields=" +
                  KezaTest::ReleaseServer::Encode(fields.dump()));
  const std::string second = server->State()["envelope"];
  const auto raw = [](const std::string& text) {
    return "raw:" + KezaTest::EncodeBase64(text);
  };
  server->Queue("manifest", {raw(first), raw(second), raw(first), raw(second),
                             raw(first), raw(second)});
  const auto run = RunTool(client_.Path(), kVerify);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.output.ends_with(
      "自动修复未完成：服务器正在切换版本，请稍后重开。\r\n"))
      << run.output;
  EXPECT_EQ(server->Requests("package").size(), 1u);  // the held package serves
}

TEST_F(RepairEndToEnd, TamperedPackageOrForgedSignatureFails) {
  auto server = StartServer();
  // The manifest keeps naming the real package; the server sends other bytes
  // of the same length.
  const nlohmann::json state = server->State();
  const std::int64_t bytes = state["package"]["bytes"];
  nlohmann::json fixed;
  fixed["PackageSha256"] = state["package"]["sha256"];
  server->Control("/control/manifest?fields=" +
                  KezaTest::ReleaseServer::Encode(fixed.dump()));
  server->Control("/control/package?size=" + std::to_string(bytes));
  ASSERT_EQ(server->State()["manifest"]["PackageSha256"],
            state["package"]["sha256"]);
  const auto tampered = RunTool(client_.Path(), kVerify);
  EXPECT_EQ(tampered.exitCode, 1);
  EXPECT_TRUE(
      tampered.output.ends_with("自动修复未完成：下载包的大小或 SHA-256 "
                                "与签名清单不符，请重新打开修复入口。\r\n"))
      << tampered.output;

  server->Control("/control/manifest?signature=forged");
  const auto forged = RunTool(client_.Path(), kVerify);
  EXPECT_EQ(forged.exitCode, 1);
  EXPECT_EQ(forged.output,
            kChecking + "自动修复未完成：登录器更新配置签名不匹配。\r\n");
  // Nothing written into the client but the work directory and its lock.
  EXPECT_FALSE(KezaTest::Exists(client_ / "Sorvane(盾).exe"));
  EXPECT_FALSE(KezaTest::Exists(client_ / "Binaries/LauncherVer.ini"));
}

}  // namespace
