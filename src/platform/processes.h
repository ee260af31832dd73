// The process services that the process guard needs: a listing by process
// name, and per process an open handle, its image path and its main window.
// Windows: NtQuerySystemInformation, kernel32 and user32. Linux: /proc and
// pidfds; a Linux process has no main window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Keza::Platform {

using ProcessHandle = std::uintptr_t;  // 0 is no handle
using ProcessId = std::uint32_t;

class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // A fresh snapshot of the processes whose name (the image file name
  // without a final ".exe") equals name ignoring case, in system order.
  virtual std::vector<ProcessId> ListByName(const std::string& name) = 0;

  struct Opened {
    ProcessHandle handle = 0;  // 0 when the open failed
    std::uint32_t error = 0;   // the Windows error when it failed
  };
  // Opens with query-limited-information access (0x1000), not inherited.
  virtual Opened Open(ProcessId id) = 0;
  // The full Win32 image path, or nothing when it cannot be read.
  virtual std::optional<std::string> ImagePath(ProcessHandle handle) = 0;

  enum class MainWindow { kNone, kPresent, kProcessGone };
  // Whether the process has a visible top-level window without an owner;
  // kProcessGone when the process record is no longer valid.
  virtual MainWindow FindMainWindow(ProcessHandle handle, ProcessId id) = 0;
  virtual void Close(ProcessHandle handle) = 0;
};

// The operating system's process services.
ProcessServices& SystemProcesses();

}  // namespace Keza::Platform
