// The named single-instance mutex. Windows: CreateMutexExW in the local
// namespace. Linux: a file named after the mutex in the user's runtime
// directory, held with a non-blocking exclusive flock that the kernel drops
// when its owner dies (so an abandoned mutex can be acquired).
#pragma once

#include <memory>
#include <string>

namespace Keza::Platform {

class InstanceMutex {
 public:
  virtual ~InstanceMutex() = default;  // closes the handle, not releasing
  // Tries to acquire without waiting; an abandoned mutex counts as acquired.
  virtual bool TryAcquire() = 0;
  virtual void Release() = 0;
};

// Creates or opens the mutex without taking ownership; throws the OS error.
std::unique_ptr<InstanceMutex> OpenInstanceMutex(const std::string& name);

}  // namespace Keza::Platform
