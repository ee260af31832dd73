/*
 * Joins a manual flag and an optional fixed deadline into one signal that threads can poll or wait
 * on; the mutex guards the flag.
 */
#include "core/cancellation.h"

#include "core/errors.h"

namespace Keza::Core {

void CancellationSignal::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool CancellationSignal::IsCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_ || (deadline_ && Clock::now() >= *deadline_);
}

bool CancellationSignal::WaitFor(Clock::duration duration) const {
  std::unique_lock lock(mutex_);
  auto until = Clock::now() + duration;
  // Nothing notifies waiters when the deadline passes, so the wait itself is cut short: asked for
  // 10 seconds with 3 left, it ends after 3 and returns true.
  const bool deadlineFirst = deadline_ && *deadline_ <= until;
  if (deadlineFirst) until = *deadline_;
  const bool fired =
      changed_.wait_until(lock, until, [&] { return cancelled_; });
  return fired || (deadlineFirst && Clock::now() >= *deadline_);
}

void CancellationSignal::ThrowIfCancelled(const char* message) const {
  if (IsCancelled()) throw CancellationError(message);
}

}  // namespace Keza::Core
