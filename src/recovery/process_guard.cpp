#include <array>
#include <string_view>

#include "core/errors.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/processes.h"
#include "recovery/program.h"

namespace KezaLauncherRecovery {
namespace {

using Keza::Platform::ProcessServices;

// The order decides which match is reported: the first one wins.
constexpr std::array<std::string_view, 9> kWatchedNames = {
    "Sorvane(盾)",
    "Sorvane",
    "LauncherSplashUpdater",
    "Sorvane下载器",
    "Tundrel-Win64-Shipping",
    "Tundrel-Win32-Shipping",
    "Tundrel",
    "Rusk_Game",
    "Rusk_Game64",
};

constexpr char kAccessDenied[] =
    "Windows 拒绝核对同名游戏程序的位置，请退出该程序再试。";

// Closes the one process handle that the scan holds, on every path.
class OpenedProcess {
 public:
  OpenedProcess(ProcessServices& processes, Keza::Platform::ProcessHandle h)
      : processes_(processes), handle_(h) {}
  OpenedProcess(const OpenedProcess&) = delete;
  OpenedProcess& operator=(const OpenedProcess&) = delete;
  ~OpenedProcess() { processes_.Close(handle_); }
  Keza::Platform::ProcessHandle Handle() const { return handle_; }

 private:
  ProcessServices& processes_;
  Keza::Platform::ProcessHandle handle_;
};

// The root with exactly one trailing separator, so that a sibling directory
// whose name only begins with the root's name does not match.
std::string Prefix(const std::string& root) {
  std::string prefix =
      Keza::Platform::TrimTrailingSeparator(Keza::Platform::FullPath(root));
  if (prefix.empty() || !Keza::Platform::IsSeparator(prefix.back()))
    prefix += Keza::Platform::kSeparator;
  return prefix;
}

}  // namespace

std::optional<std::string> Program::ActiveProgram(const std::string& root,
                                                  bool& launcherWindow) {
  return ActiveProgram(root, launcherWindow, Keza::Platform::SystemProcesses());
}

std::optional<std::string> Program::ActiveProgram(const std::string& root,
                                                  bool& launcherWindow,
                                                  ProcessServices& processes) {
  launcherWindow = false;
  const std::string prefix = Prefix(root);
  for (const std::string_view watched : kWatchedNames) {
    const std::string name(watched);
    for (const Keza::Platform::ProcessId id : processes.ListByName(name)) {
      const ProcessServices::Opened opened = processes.Open(id);
      if (opened.handle == 0) {
        // Where such a process runs cannot be told, so it may be ours.
        if (opened.error == Keza::Core::kErrorAccessDenied)
          throw Keza::Core::IoError(kAccessDenied);
        continue;
      }
      const OpenedProcess process(processes, opened.handle);
      const auto image = processes.ImagePath(process.Handle());
      if (!image || !Keza::Core::StartsWithIgnoreCase(*image, prefix)) continue;
      std::string result = name + ".exe";
      if (result == kLauncherFileName) {
        const auto window = processes.FindMainWindow(process.Handle(), id);
        if (window == ProcessServices::MainWindow::kProcessGone) continue;
        launcherWindow = window == ProcessServices::MainWindow::kPresent;
      }
      return result;
    }
  }
  return std::nullopt;
}

}  // namespace KezaLauncherRecovery
