/*
 * Wraps a named Win32 mutex behind InstanceMutex. The factory opens or creates the kernel object
 * without owning it, TryAcquire asks for ownership without waiting, and the destructor closes the
 * handle.
 */
#include "platform/instance_mutex.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace Keza::Platform {
namespace {

class WindowsMutex final : public InstanceMutex {
 public:
  explicit WindowsMutex(HANDLE handle) : handle_(handle) {}
  ~WindowsMutex() override { ::CloseHandle(handle_); }

  bool TryAcquire() override {
    switch (::WaitForSingleObject(handle_, 0)) {
      case WAIT_OBJECT_0:
      case WAIT_ABANDONED:  // its last owner died holding it
        return true;
      case WAIT_TIMEOUT:
        return false;
      default:
        Win32::ThrowLastError("instance mutex");
    }
  }

  // Windows lets only the owning thread release a mutex, so call this on the thread whose
  // TryAcquire returned true.
  void Release() override { ::ReleaseMutex(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<InstanceMutex> OpenInstanceMutex(const std::string& name) {
  const HANDLE handle =
      ::CreateMutexExW(nullptr, Win32::ToWide(name).c_str(), 0,
                       MAXIMUM_ALLOWED | SYNCHRONIZE | MUTEX_MODIFY_STATE);
  if (handle == nullptr) Win32::ThrowLastError(name);
  return std::make_unique<WindowsMutex>(handle);
}

}  // namespace Keza::Platform
