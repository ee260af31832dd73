// The flow's cancellation signal: fired by hand or when its deadline passes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace Keza::Core {

class CancellationSignal {
 public:
  using Clock = std::chrono::steady_clock;

  CancellationSignal() = default;
  // Fires by itself once the given time has passed.
  explicit CancellationSignal(Clock::duration deadline)
      : deadline_(Clock::now() + deadline) {}
  CancellationSignal(const CancellationSignal&) = delete;
  CancellationSignal& operator=(const CancellationSignal&) = delete;

  void Cancel();
  bool IsCancelled() const;
  // Waits for the duration or until the signal fires; true when it fired.
  bool WaitFor(Clock::duration duration) const;
  // Throws CancellationError(message) when the signal has fired.
  void ThrowIfCancelled(const char* message) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool cancelled_ = false;
  std::optional<Clock::time_point> deadline_;
};

// The pauses of the flow and of the transfers; tests replace it.
class Sleeper {
 public:
  virtual ~Sleeper() = default;
  // Sleeps; returns false when the signal fired first.
  virtual bool Sleep(std::chrono::milliseconds duration,
                     const CancellationSignal& signal) = 0;
};

class RealSleeper final : public Sleeper {
 public:
  bool Sleep(std::chrono::milliseconds duration,
             const CancellationSignal& signal) override {
    return !signal.WaitFor(duration);
  }
};

}  // namespace Keza::Core
