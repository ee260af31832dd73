// Support of the lock and process-guard tests: helper programs started with
// arguments, waited for or killed. Header-only, one small piece per system.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace KezaTest {

// The link itself is looked up, not what it points to, so a dangling symbolic link counts as
// existing.
inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(
      std::filesystem::symlink_status(FsPath(path), error));
}

// Waits until a file exists; false when the time runs out first.
inline bool WaitForFile(const std::string& path,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The file is looked for before the clock is read, so even a zero timeout gets one check.
  while (!Keza::Platform::FileExists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A helper program, killed at the end if it still runs.
class ChildProcess {
 public:
  // A failed start does not throw; it leaves the handle null or the pid at -1, which Started()
  // reports and Wait() and Kill() accept.
  ChildProcess(const std::string& program,
               const std::vector<std::string>& arguments) {
#ifdef _WIN32
    std::string commandLine = "\"" + program + "\"";
    // Quotes keep an argument with spaces whole: "a b" arrives as one argument, not two.
    for (const auto& argument : arguments)
      commandLine += " \"" + argument + "\"";
    // CreateProcessW may write into its command line, so it needs a modifiable buffer of its own.
    std::wstring wide = Wide(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(Wide(program).c_str(), wide.data(), nullptr, nullptr,
                         FALSE, 0, nullptr, nullptr, &startup, &info)) {
      ::CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
#else
    // The array borrows the callers' strings, which outlive the spawn call. It starts with the
    // program's own name and must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(),
                      environ) != 0)
      pid_ = -1;
#endif
  }
  // A copy would own the same process, and both destructors would try to end it and release it.
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Kill(); }

  bool Started() const {
#ifdef _WIN32
    return process_ != nullptr;
#else
    return pid_ > 0;
#endif
  }

  // The exit code once the process has ended, waiting up to the time given.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    // The handle or pid is given up once the end has been seen, so later calls are answered from
    // the stored code.
    if (exitCode_) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
#ifdef _WIN32
      if (process_ == nullptr) return std::nullopt;
      // A zero wait only polls; the pause between polls is the sleep at the loop's end.
      if (::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process_, &code);
        ::CloseHandle(process_);
        process_ = nullptr;
        exitCode_ = static_cast<int>(code);
        return exitCode_;
      }
#else
      if (pid_ <= 0) return std::nullopt;
      int status = 0;
      // With WNOHANG the call returns 0 while the child runs. Once it returns the pid, the child
      // is reaped and the system may reuse the number, so pid_ is cleared to keep Kill() from
      // signalling another process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // An exit with 3 gives 3; a child ended by a signal has no exit code and gives -1.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitCode_;
      }
#endif
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Ends the process if it still runs and waits until it is gone.
  void Kill() {
#ifdef _WIN32
    if (process_ == nullptr) return;
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
    process_ = nullptr;
#else
    // Nothing is left to do after a failed start, an end seen by Wait() or an earlier Kill().
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // The killed child must still be waited for, or it would stay behind as a zombie.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
#endif
  }

 private:
#ifdef _WIN32
  static std::wstring Wide(const std::string& text) {
    const int size = ::MultiByteToWideChar(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(),
                          static_cast<int>(text.size()), out.data(), size);
    return out;
  }
  HANDLE process_ = nullptr;
#else
  pid_t pid_ = -1;
#endif
  // Set only by Wait(); after a Kill() that ended the process it stays empty, and Wait() then
  // returns no value.
  std::optional<int> exitCode_;
};

}  // namespace KezaTest
