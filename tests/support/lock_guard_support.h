// Support of the lock and process-guard tests: temporary trees, files by
// UTF-8 path, and helper programs started with arguments, waited for or
// killed. Header-only; the process part has one small piece per system.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"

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

// A filesystem path from UTF-8 text, on both systems.
inline std::filesystem::path U8(const std::string& text) {
  return std::filesystem::path(std::u8string(
      reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(U8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(U8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(
      std::filesystem::symlink_status(U8(path), error));
}

// Waits until a file exists; false when the time runs out first.
inline bool WaitForFile(const std::string& path,
                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Keza::Platform::FileExists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A fresh directory in the user's temporary directory, removed at the end.
class TempTree {
 public:
  explicit TempTree(const std::string& label) {
    std::random_device random;
    const auto ticks =
        std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = Keza::Platform::TemporaryDirectory() + "keza-" + label + "-" +
            std::to_string(random()) + "-" + std::to_string(ticks);
    std::filesystem::create_directories(U8(path_));
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(U8(path_), ignored);
  }
  const std::string& Path() const { return path_; }
  // A path inside the tree; "/" in relative becomes the system separator.
  std::string operator/(std::string relative) const {
    for (char& c : relative)
      if (c == '/') c = Keza::Platform::kSeparator;
    return Keza::Platform::Join(path_, relative);
  }

 private:
  std::string path_;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program,
               const std::vector<std::string>& arguments) {
#ifdef _WIN32
    std::string commandLine = "\"" + program + "\"";
    for (const auto& argument : arguments)
      commandLine += " \"" + argument + "\"";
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
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(),
                      environ) != 0)
      pid_ = -1;
#endif
  }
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
    if (exitCode_) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
#ifdef _WIN32
      if (process_ == nullptr) return std::nullopt;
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
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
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
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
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
  std::optional<int> exitCode_;
};

}  // namespace KezaTest
