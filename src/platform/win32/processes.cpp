/*
 * Finds running processes by image name, opens them for limited queries, and tells their image
 * path and whether they show a main window. Ids from ListByName go to Open, whose handle then
 * serves ImagePath and FindMainWindow until Close. The object holds no state, so the caller
 * carries ids and handles from call to call.
 */
#include "platform/processes.h"

#include <windows.h>
#include <winternl.h>

#include "core/text.h"
#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {
namespace {

constexpr DWORD kQueryLimitedInformation = 0x1000;
constexpr DWORD kImagePathCapacity = 32768;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

struct WindowSearch {
  DWORD processId;
  bool found;
};

// Looks for a visible top-level window of the process that has no owner window, which leaves out
// owned dialogs. FALSE ends the enumeration at the first match.
BOOL CALLBACK TestWindow(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == search.processId && ::GetWindow(window, GW_OWNER) == nullptr &&
      ::IsWindowVisible(window)) {
    search.found = true;
    return FALSE;
  }
  return TRUE;
}

class Win32Processes final : public ProcessServices {
 public:
  std::vector<ProcessId> ListByName(const std::string& name) override {
    // Grown until the snapshot fits; the 8-byte elements keep the records
    // aligned.
    std::vector<ULONGLONG> buffer(64 * 1024);
    for (;;) {
      const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof buffer[0]);
      ULONG needed = 0;
      const NTSTATUS status = ::NtQuerySystemInformation(
          SystemProcessInformation, buffer.data(), bytes, &needed);
      if (status == kInfoLengthMismatch) {
        // Processes may start between two calls, so the size is doubled on top of the reported
        // need: 65536 elements and a need of 800000 bytes give 131072 + 100000 = 231072 elements.
        buffer.resize(buffer.size() * 2 + needed / sizeof buffer[0]);
        continue;
      }
      if (status < 0) ThrowOsError(::RtlNtStatusToDosError(status), "");
      break;
    }
    std::vector<ProcessId> ids;
    const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* entry =
          reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
      // Length counts bytes, not characters, and Buffer points into the snapshot, so the snapshot
      // must stay alive and unresized during this walk.
      std::string image = Win32::FromWide(std::wstring_view(
          entry->ImageName.Buffer, entry->ImageName.Length / sizeof(wchar_t)));
      if (Core::EndsWithIgnoreCase(image, ".exe"))
        image.resize(image.size() - 4);
      if (!image.empty() && Core::EqualsIgnoreCase(image, name))
        ids.push_back(static_cast<ProcessId>(
            reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId)));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
    return ids;
  }

  Opened Open(ProcessId id) override {
    const HANDLE handle = ::OpenProcess(kQueryLimitedInformation, FALSE, id);
    // The error is returned, not thrown, so that the caller can tell denied access from a process
    // that has already ended.
    if (handle == nullptr) return {0, ::GetLastError()};
    return {reinterpret_cast<ProcessHandle>(handle), 0};
  }

  std::optional<std::string> ImagePath(ProcessHandle handle) override {
    std::wstring buffer(kImagePathCapacity, L'\0');
    // Goes in as the capacity in characters and comes back as the path's length without the
    // terminating null.
    DWORD size = kImagePathCapacity;
    if (!::QueryFullProcessImageNameW(reinterpret_cast<HANDLE>(handle), 0,
                                      buffer.data(), &size))
      return std::nullopt;
    return Win32::FromWide(std::wstring_view(buffer.data(), size));
  }

  MainWindow FindMainWindow(ProcessHandle handle, ProcessId id) override {
    DWORD exitCode = 0;
    // An open handle outlives the process it refers to, so the exit code is what shows that the
    // process has ended.
    if (!::GetExitCodeProcess(reinterpret_cast<HANDLE>(handle), &exitCode) ||
        exitCode != STILL_ACTIVE)
      return MainWindow::kProcessGone;
    WindowSearch search{id, false};
    ::EnumWindows(TestWindow, reinterpret_cast<LPARAM>(&search));
    return search.found ? MainWindow::kPresent : MainWindow::kNone;
  }

  void Close(ProcessHandle handle) override {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
  }
};

}  // namespace

ProcessServices& SystemProcesses() {
  static Win32Processes processes;
  return processes;
}

}  // namespace Keza::Platform
