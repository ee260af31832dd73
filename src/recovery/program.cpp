/*
 * Turns the command line into one guarded repair run and an exit code. The executable's own
 * directory is taken as the client root, and a hash of that path names a mutex, so that one
 * process at a time repairs a given client. The first Main sets up the console and hands the real
 * collaborators to the second, which takes the mutex, runs the repair, may start the launcher and
 * gives the mutex back. It returns 0 when the repair ends without an exception, 1 on a failure and
 * 2 for wrong arguments or a mutex already taken.
 */
#include "recovery/program.h"

#include <exception>

#include "core/text.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/sha256.h"
#include "platform/shell.h"
#include "recovery/installation.h"

namespace KezaLauncherRecovery {
namespace {

constexpr char kVerifyArgument[] = "--verify-and-repair";
constexpr char kMutexPrefix[] = "Local\\KezaLauncherRecovery-";

// The directory part of the executable's path; a root keeps its separator.
std::string DirectoryOf(const std::string& executable) {
  // Scans back to just after the last separator: "C:\Games\tool.exe" gives "C:\Games\", then
  // "C:\Games". A path without a separator gives an empty string.
  std::size_t end = executable.size();
  while (end > 0 && !Keza::Platform::IsSeparator(executable[end - 1])) --end;
  std::string directory = executable.substr(0, end);
  return Keza::Platform::TrimTrailingSeparator(directory);
}

}  // namespace

std::string Program::MutexName(const std::string& clientRoot) {
  // Windows paths ignore case, so "C:\Games" and "c:\games" have to lead to the same mutex.
  const std::string upper = Keza::Core::ToUpperInvariant(clientRoot);
  Keza::Platform::Sha256 sha;
  sha.Update(upper);
  const auto digest = sha.Finish();
  return kMutexPrefix + Keza::Core::HexUpper(digest.data(), digest.size());
}

Program::MainSeams Program::RealMainSeams() {
  static Keza::Platform::ConsoleLines console;
  MainSeams seams;
  seams.executablePath = [] { return Keza::Platform::ExecutablePath(); };
  seams.openMutex = [](const std::string& name) {
    return Keza::Platform::OpenInstanceMutex(name);
  };
  seams.repair = [](const std::string& root, Installation& installation,
                    bool verifyMode) {
    return Program::Repair(root, installation, verifyMode);
  };
  seams.startLauncher = [](const std::string& file, const std::string& dir) {
    Keza::Platform::StartDetached(file, dir);
  };
  seams.standardInputIsConsole = [] {
    return Keza::Platform::StandardInputIsConsole();
  };
  seams.readLine = [] { Keza::Platform::ReadConsoleLine(); };
  seams.lines = &console;
  return seams;
}

int Program::Main(const std::vector<std::string>& arguments) {
  Keza::Platform::SetUpConsole();
  return Main(arguments, RealMainSeams());
}

int Program::Main(const std::vector<std::string>& arguments,
                  const MainSeams& seams) {
  const bool verifyMode =
      arguments.size() == 1 && arguments[0] == kVerifyArgument;
  if (!arguments.empty() && !verifyMode) return 2;

  std::unique_ptr<Keza::Platform::InstanceMutex> mutex;
  bool owned = false;
  try {
    const std::string clientRoot = DirectoryOf(seams.executablePath());
    Installation installation(clientRoot);

    mutex = seams.openMutex(MutexName(clientRoot));
    if (!mutex->TryAcquire()) {
      seams.lines->WriteLine("这个客户端的自动修复已在运行，请查看原窗口。");
      mutex.reset();  // closed without releasing: another instance owns it
      return 2;
    }
    owned = true;

    const bool verified = seams.repair(clientRoot, installation, verifyMode);
    // False means the launcher is already open: the run still ends with 0, but no second launcher
    // is started.
    if (verified && !verifyMode) {
      seams.startLauncher(Keza::Platform::Join(clientRoot, kLauncherFileName),
                          clientRoot);
      seams.lines->WriteLine("已打开登录器。");
    }
    // Cleared before Release, so that the handler below does not release a second time if Release
    // throws.
    owned = false;
    mutex->Release();
    mutex.reset();
    return 0;
  } catch (const std::exception& failure) {
    // The mutex goes first, so that another instance can start while this
    // one still shows its failure.
    if (mutex) {
      if (owned) mutex->Release();
      mutex.reset();
    }
    seams.lines->WriteLine(std::string("自动修复未完成：") + failure.what());
    // Verify mode and redirected input skip the prompt, since nobody may be there to press Enter.
    if (!verifyMode && seams.standardInputIsConsole()) {
      seams.lines->WriteLine("按回车关闭。");
      seams.readLine();
    }
    return 1;
  }
}

bool Program::SharingConflict(const Keza::Core::IoError& error) {
  // An HRESULT such as 0x80070020 carries the Win32 code in its low 16 bits, here 0x20, which is
  // 32.
  const std::uint32_t low = error.Code() & 0xFFFFu;
  return low == Keza::Core::kErrorSharingViolation ||
         low == Keza::Core::kErrorLockViolation;
}

}  // namespace KezaLauncherRecovery
