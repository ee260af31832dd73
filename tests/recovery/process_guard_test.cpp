/*
 * Tests how Program::ActiveProgram finds a watched game or launcher process whose image lies under
 * a given root, and whether the launcher shows a main window. The first part scans FakeProcesses,
 * a table of made-up processes that logs snapshots and window tests and checks that handles are
 * opened and closed in step. The scan takes a snapshot per watched name, opens the ids it lists,
 * reads their paths and, for the launcher, looks for a window. The second part starts a helper
 * under watched names in a temporary tree and scans the real system.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "core/errors.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/processes.h"
#include "recovery/program.h"
#include "support/lock_guard_support.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Platform::ProcessHandle;
using Keza::Platform::ProcessId;
using Keza::Platform::ProcessServices;
using MainWindow = ProcessServices::MainWindow;

constexpr char kAccessDenied[] =
    "Windows 拒绝核对同名游戏程序的位置，请退出该程序再试。";
// The order is part of the contract: the scan stops at the first match, so a launcher is reported
// ahead of a game that also runs.
const std::vector<std::string> kWatchedInOrder = {"Sorvane(盾)",
                                                  "Sorvane",
                                                  "LauncherSplashUpdater",
                                                  "Sorvane下载器",
                                                  "Tundrel-Win64-Shipping",
                                                  "Tundrel-Win32-Shipping",
                                                  "Tundrel",
                                                  "Rusk_Game",
                                                  "Rusk_Game64"};

std::string AsciiLower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which UTF-8 bytes above 127 become where char is signed.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One process of the fake system.
struct FakeProcess {
  std::string name;  // as the snapshot lists it
  ProcessId id;
  std::optional<std::string> image;  // nothing: the path cannot be read
  std::uint32_t openError = 0;       // non-zero: opening fails with it
  MainWindow window = MainWindow::kNone;
};

class FakeProcesses final : public ProcessServices {
 public:
  explicit FakeProcesses(std::vector<FakeProcess> table)
      : table_(std::move(table)) {}

  std::vector<ProcessId> ListByName(const std::string& name) override {
    snapshots.push_back(name);
    std::vector<ProcessId> ids;
    for (const auto& process : table_)
      if (Keza::Core::EqualsIgnoreCase(process.name, name))
        ids.push_back(process.id);
    return ids;
  }
  Opened Open(ProcessId id) override {
    const FakeProcess& process = Find(id);
    // A failed open returns handle 0 and enters nothing in open_, so the scan has nothing to close
    // for it.
    if (process.openError != 0) return {0, process.openError};
    // Starts at 1 and never reuses a number, so 0 stays free for failures and a use after Close is
    // noticed in OpenId.
    const ProcessHandle handle = nextHandle_++;
    open_[handle] = id;
    return {handle, 0};
  }
  std::optional<std::string> ImagePath(ProcessHandle handle) override {
    return Find(OpenId(handle)).image;
  }
  MainWindow FindMainWindow(ProcessHandle handle, ProcessId id) override {
    EXPECT_EQ(OpenId(handle), id);
    windowTests.push_back(id);
    return Find(id).window;
  }
  void Close(ProcessHandle handle) override {
    EXPECT_EQ(open_.erase(handle), 1u) << "closed twice or never opened";
  }

  std::size_t OpenHandles() const { return open_.size(); }
  std::vector<std::string> snapshots;
  std::vector<ProcessId> windowTests;

 private:
  const FakeProcess& Find(ProcessId id) const {
    const auto at = std::find_if(table_.begin(), table_.end(),
                                 [&](const auto& p) { return p.id == id; });
    EXPECT_NE(at, table_.end());
    return *at;
  }
  ProcessId OpenId(ProcessHandle handle) const {
    const auto at = open_.find(handle);
    EXPECT_NE(at, open_.end()) << "used after close";
    return at == open_.end() ? 0 : at->second;
  }

  std::vector<FakeProcess> table_;
  std::map<ProcessHandle, ProcessId> open_;
  ProcessHandle nextHandle_ = 1;
};

// A root on the current volume: "/Game" on Linux, "Z:\Game" under Wine.
const std::string& Root() {
  static const std::string root = KezaTest::NativePath(
      Keza::Platform::PathRoot(Keza::Platform::FullPath(".")) + "Game");
  return root;
}
std::string UnderRoot(const std::string& relative) {
  return Root() + KezaTest::NativePath("/" + relative);
}
// The extra 2 gives a directory such as /Game2, whose path begins with the text of /Game. A
// comparison without a separator after the root would wrongly accept it.
std::string UnderSibling(const std::string& relative) {
  return Root() + "2" + KezaTest::NativePath("/" + relative);
}

TEST(ProcessGuard, NothingRunningTakesOneSnapshotPerNameInOrder) {
  FakeProcesses processes({{"Tundrel", 7, UnderSibling("Tundrel.exe")}});
  bool window = true;
  EXPECT_EQ(Program::ActiveProgram(Root(), window, processes), std::nullopt);
  EXPECT_FALSE(window);
  EXPECT_EQ(processes.snapshots, kWatchedInOrder);
  EXPECT_EQ(processes.OpenHandles(), 0u);
}

TEST(ProcessGuard, ReportsTheFirstWatchedProcessUnderTheRoot) {
  // Lower-cases the whole path, the root included, so the match under the root has to ignore case
  // as well.
  const std::string game =
      AsciiLower(UnderRoot("Binaries/Win64/Tundrel-Win64-Shipping.exe"));
  struct Case {
    const char* what;
    std::vector<FakeProcess> table;
    std::optional<std::string> result;
    bool window;
  };
  // Columns of a process are name, id, path, open error and window. In "the table's order wins",
  // Tundrel comes first in the list but Sorvane(盾) is the first watched name, so it is reported.
  // Errors 87 and 6 only skip a process, while 5 ends the scan, as AccessDeniedAnywhereEndsTheScan
  // shows. In the case of the launcher gone during the window test, 23 is skipped, 24 matches
  // without a window, and 25 is never reached, so its window cannot set the flag.
  const Case cases[] = {
      {"a game under the root, case ignored",
       {{"Tundrel-Win64-Shipping", 10, game}},
       "Tundrel-Win64-Shipping.exe",
       false},
      {"a sibling whose name begins with the root's does not match",
       {{"Tundrel", 11, UnderSibling("Tundrel.exe")}},
       std::nullopt,
       false},
      {"the table's order wins over the snapshot's",
       {{"Tundrel", 12, UnderRoot("Tundrel.exe")},
        {"Sorvane(盾)", 13, UnderRoot("Sorvane(盾).exe"), 0,
         MainWindow::kPresent}},
       "Sorvane(盾).exe",
       true},
      {"the result is the watched spelling, not the process's",
       {{"RUSK_GAME", 14, UnderRoot("Binaries/RUSK_GAME.EXE")}},
       "Rusk_Game.exe",
       false},
      {"the same name elsewhere first, then under the root",
       {{"Tundrel", 15, UnderSibling("Tundrel.exe")},
        {"Tundrel", 16, UnderRoot("Tundrel.exe")}},
       "Tundrel.exe",
       false},
      {"other open failures and unreadable paths are skipped",
       {{"Sorvane", 17, UnderRoot("Sorvane.exe"), 87},
        {"Sorvane", 18, std::nullopt},
        {"Sorvane", 19, UnderRoot("Sorvane.exe"), 6},
        {"Tundrel", 20, UnderRoot("Tundrel.exe")}},
       "Tundrel.exe",
       false},
      {"the downloader never reports a window",
       {{"Sorvane下载器", 21, UnderRoot("Sorvane下载器.exe"), 0,
         MainWindow::kPresent}},
       "Sorvane下载器.exe",
       false},
      {"the launcher without a main window",
       {{"Sorvane(盾)", 22, UnderRoot("Sorvane(盾).exe")}},
       "Sorvane(盾).exe",
       false},
      {"a launcher gone during the window test is skipped",
       {{"Sorvane(盾)", 23, UnderRoot("Sorvane(盾).exe"), 0,
         MainWindow::kProcessGone},
        {"Sorvane(盾)", 24, UnderRoot("Sorvane(盾).exe"), 0, MainWindow::kNone},
        {"LauncherSplashUpdater", 25, UnderRoot("LauncherSplashUpdater.exe"), 0,
         MainWindow::kPresent}},
       "Sorvane(盾).exe",
       false},
      {"a gone launcher leaves the window flag false",
       {{"Sorvane(盾)", 26, UnderRoot("Sorvane(盾).exe"), 0,
         MainWindow::kProcessGone},
        {"Tundrel", 27, UnderRoot("Tundrel.exe")}},
       "Tundrel.exe",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcesses processes(c.table);
    // Starts as the opposite of the expected value, so a flag left unset fails the check.
    bool window = !c.window;
    EXPECT_EQ(Program::ActiveProgram(Root(), window, processes), c.result);
    EXPECT_EQ(window, c.window);
    EXPECT_EQ(processes.OpenHandles(), 0u);
    // Only the launcher is asked for its window.
    for (const ProcessId id : processes.windowTests) {
      const auto at = std::find_if(c.table.begin(), c.table.end(),
                                   [&](const auto& p) { return p.id == id; });
      EXPECT_EQ(at->name, "Sorvane(盾)");
    }
  }
}

TEST(ProcessGuard, TheRootMaySpellItsSeparatorsFreely) {
  FakeProcesses processes({{"Tundrel", 30, UnderRoot("Tundrel.exe")}});
  // A trailing separator and an x/.. detour name the same directory, so the root must be brought
  // to one form before it is compared with image paths.
  for (const std::string& root :
       {Root() + Keza::Platform::kSeparator, Root() + "/", UnderRoot("x/..")}) {
    SCOPED_TRACE(root);
    bool window = false;
    EXPECT_EQ(Program::ActiveProgram(root, window, processes), "Tundrel.exe");
  }
}

TEST(ProcessGuard, AccessDeniedAnywhereEndsTheScan) {
  FakeProcesses processes({
      {"Sorvane", 40, UnderSibling("Sorvane.exe")},
      {"Sorvane", 41, std::nullopt, 5},
      {"Tundrel", 42, UnderRoot("Tundrel.exe")},
  });
  bool window = true;
  try {
    Program::ActiveProgram(Root(), window, processes);
    FAIL() << "no error";
  } catch (const Keza::Core::IoError& error) {
    EXPECT_EQ(error.Message(), kAccessDenied);
    EXPECT_EQ(error.Code(), Keza::Core::kGenericIoCode);
  }
  EXPECT_FALSE(window);
  // The two snapshots are "Sorvane(盾)" and "Sorvane": process 41 fails with 5 there, so Tundrel is
  // never listed although 42 would match.
  EXPECT_EQ(processes.snapshots.size(), 2u);
  EXPECT_EQ(processes.OpenHandles(), 0u);
}

// The real processes of this system: the helper copied under watched names.
class ProcessGuardSystemTest : public ::testing::Test {
 protected:
  ProcessGuardSystemTest() : root_(tree_ / "Game"), sibling_(tree_ / "Game2") {}

  // Starts the helper as the file given and returns its ready line.
  std::string Start(const std::string& file, const std::string& mode = "none") {
    const auto path = KezaTest::FsPath(file);
    std::filesystem::create_directories(path.parent_path());
    // copy_file throws when the file exists, so a test that starts the same path again must remove
    // it first.
    std::filesystem::copy_file(KezaTest::FsPath(KEZA_GUARD_HELPER), path);
    // The name comes from the count before this child is added: ready-0, then ready-1. A fresh
    // name keeps WaitForFile from taking an earlier child's file for this one's.
    const std::string ready =
        tree_ / ("ready-" + std::to_string(children_.size()));
    children_.push_back(std::make_unique<KezaTest::ChildProcess>(
        file, std::vector{ready, mode}));
    EXPECT_TRUE(children_.back()->Started()) << file;
    EXPECT_TRUE(KezaTest::WaitForFile(ready, std::chrono::seconds(30)));
    return KezaTest::ReadFile(ready);
  }

  std::optional<std::string> Active(const std::string& root, bool& window) {
    return Program::ActiveProgram(root, window);
  }

  KezaTest::TempDir tree_;
  std::string root_;
  std::string sibling_;
  std::vector<std::unique_ptr<KezaTest::ChildProcess>> children_;
};

TEST_F(ProcessGuardSystemTest, FindsOnlyProcessesRunningFromTheRoot) {
  bool window = true;
  EXPECT_EQ(Active(root_, window), std::nullopt);
  EXPECT_FALSE(window);

  Start(KezaTest::NativePath(sibling_ + "/Sorvane(盾).exe"));
  Start(KezaTest::NativePath(sibling_ + "/Tundrel.exe"));
  EXPECT_EQ(Active(sibling_, window), "Sorvane(盾).exe");
  // Both processes still run, yet neither counts for Game, whose path is a prefix of Game2.
  EXPECT_EQ(Active(root_, window), std::nullopt);

  // The file name differs from the watched name in case, and the result must still carry the
  // watched spelling.
  Start(KezaTest::NativePath(root_ +
                             "/Binaries/Win64/TUNDREL-win64-shipping.EXE"));
  EXPECT_EQ(Active(root_, window), "Tundrel-Win64-Shipping.exe");
  EXPECT_FALSE(window);
  EXPECT_EQ(Active(root_ + Keza::Platform::kSeparator, window),
            "Tundrel-Win64-Shipping.exe");
}

TEST_F(ProcessGuardSystemTest, TellsWhetherTheLauncherShowsAMainWindow) {
  const std::string launcher = KezaTest::NativePath(root_ + "/Sorvane(盾).exe");
  struct Case {
    const char* mode;
    bool window;
  };
  // A window that is hidden or owned by another one does not count as a main window, so only the
  // visible mode expects true.
  for (const Case c : {Case{"none", false}, Case{"visible", true},
                       Case{"hidden", false}, Case{"owned", false}}) {
    SCOPED_TRACE(c.mode);
    const std::string state = Start(launcher, c.mode);
    bool window = !c.window;
    const auto found = Active(root_, window);
    EXPECT_EQ(found, "Sorvane(盾).exe");
    if (state == "no-windows") {
      EXPECT_FALSE(window);  // a Linux process has no main window
    } else if (state == "failed") {
      std::cout << "[ SKIPPED  ] no window for mode " << c.mode
                << " (no display?)\n";
    } else {
      EXPECT_EQ(window, c.window);
    }
    // The next round copies the helper to the same path and expects its own process to be found,
    // so the old one must be gone and its file removed. Killing comes first, because Windows does
    // not delete the file of a running program.
    children_.back()->Kill();
    std::filesystem::remove(KezaTest::FsPath(launcher));
  }
}

}  // namespace
}  // namespace KezaLauncherRecovery
