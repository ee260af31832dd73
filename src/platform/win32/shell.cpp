#include "platform/shell.h"

#include <windows.h>
// windows.h first
#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace Keza::Platform {
namespace {

DWORD ShellStart(const std::wstring& file, const std::wstring& directory) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask =
      SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
  info.lpFile = file.c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = SW_SHOWNORMAL;
  // The returned process handle is neither used nor released.
  return ::ShellExecuteExW(&info) ? 0 : ::GetLastError();
}

}  // namespace

void StartDetached(const std::string& file,
                   const std::string& workingDirectory) {
  const std::wstring wideFile = Win32::ToWide(file);
  const std::wstring wideDirectory = Win32::ToWide(workingDirectory);
  DWORD error = 0;
  // The shell wants a single-threaded apartment; the main thread is in none,
  // so the call gets a thread of its own.
  std::thread([&] {
    const HRESULT com = ::CoInitializeEx(
        nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    error = ShellStart(wideFile, wideDirectory);
    if (SUCCEEDED(com)) ::CoUninitialize();
  }).join();
  if (error != 0) ThrowOsError(error, file);
}

}  // namespace Keza::Platform
