// The tool's entry, its process guard and its repair flow.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/lines.h"
#include "platform/instance_mutex.h"
#include "platform/processes.h"

namespace KezaLauncherRecovery {

class Installation;

class Program {
 public:
  Program() = delete;

  // The collaborators of Main; the real ones by default, stand-ins in tests.
  struct MainSeams {
    std::function<std::string()> executablePath;
    std::function<std::unique_ptr<Keza::Platform::InstanceMutex>(
        const std::string& name)>
        openMutex;
    std::function<bool(const std::string& clientRoot, Installation&,
                       bool verifyMode)>
        repair;
    std::function<void(const std::string& file,
                       const std::string& workingDirectory)>
        startLauncher;
    std::function<bool()> standardInputIsConsole;
    std::function<void()> readLine;
    Keza::Core::LineSink* lines = nullptr;
  };
  static MainSeams RealMainSeams();

  static int Main(const std::vector<std::string>& arguments);
  static int Main(const std::vector<std::string>& arguments,
                  const MainSeams& seams);

  // "Local\KezaLauncherRecovery-" and the SHA-256 of the upper-cased root.
  static std::string MutexName(const std::string& clientRoot);

  // The repair flow; true when every launcher file is verified, false when
  // the launcher is open with a window and verify mode is off.
  static bool Repair(const std::string& clientRoot, Installation& installation,
                     bool verifyMode);
  // Whether an I/O error means another update task holds a file (32 or 33).
  static bool SharingConflict(const Keza::Core::IoError& error);

  // The first watched process that runs from the root, as its watched name
  // and ".exe"; launcherWindow tells whether the launcher shows a window.
  static std::optional<std::string> ActiveProgram(const std::string& root,
                                                  bool& launcherWindow);
  static std::optional<std::string> ActiveProgram(
      const std::string& root, bool& launcherWindow,
      Keza::Platform::ProcessServices& processes);
};

inline constexpr char kLauncherFileName[] = "Sorvane(盾).exe";

}  // namespace KezaLauncherRecovery
