// The entry point with stand-ins for the flow, the mutex and the launcher.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "recovery/installation.h"
#include "recovery/program.h"
#include "support/temp_dir.h"

namespace KezaLauncherRecovery {
namespace {

using KezaTest::TempDir;
namespace Platform = Keza::Platform;

constexpr char kFailurePrefix[] = "自动修复未完成：";

// Every observable event, in order: lines and mutex operations alike.
struct Events : Keza::Core::LineSink {
  void WriteLine(std::string_view line) override { log.emplace_back(line); }
  std::vector<std::string> log;
};

// The destructor logs too, so the log shows whether a mutex was released before it was closed, and
// that a refused one is closed without a release. The mutex holds only a reference to events_,
// which the fixture keeps alive through the run.
class FakeMutex : public Platform::InstanceMutex {
 public:
  FakeMutex(Events& events, bool free) : events_(events), free_(free) {}
  ~FakeMutex() override { events_.log.push_back("[mutex closed]"); }
  bool TryAcquire() override { return free_; }
  void Release() override { events_.log.push_back("[mutex released]"); }

 private:
  Events& events_;
  bool free_;
};

class MainTest : public ::testing::Test {
 protected:
  MainTest() {
    KezaTest::MakeClientRoot(root_);
    // The lambdas capture this and read the flags when called, so a test can set mutexFree_ or
    // repairFails_ after construction and still affect the next Main.
    seams_.executablePath = [this] {
      return Platform::Join(root_.Path(), "KezaLauncherRecovery.exe");
    };
    seams_.openMutex = [this](const std::string& name) {
      mutexName_ = name;
      return std::make_unique<FakeMutex>(events_, mutexFree_);
    };
    seams_.repair = [this](const std::string& root, Installation& installation,
                           bool verifyMode) {
      repairRoot_ = root;
      EXPECT_EQ(installation.Root(), root);
      verifyMode_ = verifyMode;
      if (repairFails_) throw Keza::Core::IoError("修复后的文件回读未通过。");
      return repairResult_;
    };
    seams_.startLauncher = [this](const std::string& file,
                                  const std::string& directory) {
      events_.log.push_back("[start " + file + " in " + directory + "]");
      if (startFails_)
        throw Keza::Core::IoError("The system cannot find the file.");
    };
    seams_.standardInputIsConsole = [this] { return console_; };
    seams_.readLine = [this] { events_.log.push_back("[read line]"); };
    seams_.lines = &events_;
  }

  int Main(std::vector<std::string> arguments) {
    return Program::Main(arguments, seams_);
  }
  std::string Launcher() const {
    return Platform::Join(root_.Path(), kLauncherFileName);
  }

  TempDir root_;
  Program::MainSeams seams_;
  Events events_;
  bool mutexFree_ = true;
  bool repairResult_ = true;
  bool repairFails_ = false;
  bool startFails_ = false;
  bool console_ = true;
  // Empty means repair was never called; false means it ran in normal mode.
  std::optional<bool> verifyMode_;
  std::string repairRoot_;
  std::string mutexName_;
};

TEST_F(MainTest, BadArgumentsEndWithCode2AndNoOutput) {
  // Only the exact option on its own is accepted: a change of case, an empty argument or anything
  // after it ends the run before the repair, the mutex or the start leaves a trace.
  const std::vector<std::vector<std::string>> cases = {
      {"--VERIFY-AND-REPAIR"}, {""}, {"--verify-and-repair", "x"}, {"x", "y"}};
  for (const auto& arguments : cases) {
    EXPECT_EQ(Main(arguments), 2);
  }
  EXPECT_TRUE(events_.log.empty());
  EXPECT_FALSE(verifyMode_.has_value());
}

TEST_F(MainTest, NormalRunRepairsThenStartsTheLauncher) {
  EXPECT_EQ(Main({}), 0);
  EXPECT_EQ(verifyMode_, false);
  EXPECT_EQ(repairRoot_, root_.Path());
  // The launcher starts and its line is written while the mutex is still held; a second instance
  // could otherwise begin a repair under a launcher that is just opening.
  EXPECT_EQ(events_.log,
            (std::vector<std::string>{
                "[start " + Launcher() + " in " + root_.Path() + "]",
                "已打开登录器。", "[mutex released]", "[mutex closed]"}));
}

TEST_F(MainTest, VerifyModeOrAnOpenLauncherStartsNothing) {
  EXPECT_EQ(Main({"--verify-and-repair"}), 0);
  EXPECT_EQ(verifyMode_, true);
  // A false result means that the launcher must not be started; the run still counts as a success
  // and ends with 0.
  repairResult_ = false;
  EXPECT_EQ(Main({}), 0);
  EXPECT_EQ(events_.log,
            (std::vector<std::string>{"[mutex released]", "[mutex closed]",
                                      "[mutex released]", "[mutex closed]"}));
}

TEST_F(MainTest, SecondInstanceEndsWithCode2WithoutPause) {
  mutexFree_ = false;
  EXPECT_EQ(Main({}), 2);
  EXPECT_FALSE(verifyMode_.has_value());
  EXPECT_EQ(events_.log, (std::vector<std::string>{
                             "这个客户端的自动修复已在运行，请查看原窗口。",
                             "[mutex closed]"}));
}

TEST_F(MainTest, WrongDirectoryFailsBeforeTheMutexAndPauses) {
  TempDir notAClient;
  seams_.executablePath = [&] {
    return Platform::Join(notAClient.Path(), "KezaLauncherRecovery.exe");
  };
  EXPECT_EQ(Main({}), 1);
  // No name was asked for, so the directory check came before openMutex.
  EXPECT_TRUE(mutexName_.empty());
  ASSERT_EQ(events_.log.size(), 3u);
  EXPECT_EQ(events_.log[0], std::string(kFailurePrefix) +
                                "请把自动修复启动程序解压到同时含有 Tundrel 和 "
                                "Binaries 的游戏客户端目录，再双击打开。");
  EXPECT_EQ(events_.log[1], "按回车关闭。");
  EXPECT_EQ(events_.log[2], "[read line]");
}

TEST_F(MainTest, FailureReleasesTheMutexBeforeItsLine) {
  repairFails_ = true;
  EXPECT_EQ(Main({}), 1);
  // The mutex goes first because the pause can last as long as the user likes, and holding it
  // would turn away a new run all that time.
  EXPECT_EQ(events_.log,
            (std::vector<std::string>{
                "[mutex released]", "[mutex closed]",
                std::string(kFailurePrefix) + "修复后的文件回读未通过。",
                "按回车关闭。", "[read line]"}));
}

TEST_F(MainTest, LauncherStartFailureIsAFailure) {
  startFails_ = true;
  console_ = false;  // redirected input: no pause, no read
  EXPECT_EQ(Main({}), 1);
  EXPECT_EQ(
      events_.log,
      (std::vector<std::string>{
          "[start " + Launcher() + " in " + root_.Path() + "]",
          "[mutex released]", "[mutex closed]",
          std::string(kFailurePrefix) + "The system cannot find the file."}));
}

TEST_F(MainTest, VerifyModeNeverPauses) {
  // console_ stays true, so it is the mode alone that suppresses the pause; the failure line must
  // therefore be the last event.
  repairFails_ = true;
  EXPECT_EQ(Main({"--verify-and-repair"}), 1);
  EXPECT_EQ(events_.log.back(),
            std::string(kFailurePrefix) + "修复后的文件回读未通过。");
}

TEST(MutexName, UpperCasedRootHashedAsUpperHex) {
  // The drive letter and folders differ in case only and 盾 has no case, so both spellings share
  // one mutex and a client cannot be repaired twice at once by writing its path differently.
  const std::string name = Program::MutexName("d:\\Game\\Sorvane盾");
  EXPECT_EQ(name, Program::MutexName("D:\\GAME\\SORVANE盾"));
  EXPECT_NE(name, Program::MutexName("D:\\GAME\\SORVANE"));
  // The prefix has 27 characters and a SHA-256 digest of 32 bytes gives 64 hex digits. The
  // assertion stops the test before substr runs on a name that is too short.
  ASSERT_EQ(name.size(), 27u + 64u);
  EXPECT_EQ(name.substr(0, 27), "Local\\KezaLauncherRecovery-");
  Platform::Sha256 sha;
  sha.Update("D:\\GAME\\SORVANE盾");
  const auto digest = sha.Finish();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (auto b : digest) {
    // High half first: a byte of 0xAF gives index 10, 'A', then index 15, 'F'.
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  EXPECT_EQ(name.substr(27), hex);
}

}  // namespace
}  // namespace KezaLauncherRecovery
