// A stand-in for a watched game or launcher process, for the process-guard
// tests; copied under watched names and started from there.
//   guard_helper <ready file> [none|visible|hidden|owned]
// Creates the windows asked for (Windows only), writes the ready file with
// "ready", "no-windows" (a system without windows) or "failed" (no window
// could be made, such as under Wine without a display), then waits to be
// killed (or two minutes).
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

namespace {

HWND MakeWindow(HWND owner, bool visible) {
  static const wchar_t kClass[] = L"KezaGuardHelper";
  static bool registered = false;
  if (!registered) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    registered = RegisterClassW(&windowClass) != 0;
  }
  HWND window = CreateWindowExW(0, kClass, L"guard helper", WS_OVERLAPPEDWINDOW,
                                0, 0, 200, 100, owner, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr && visible) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

std::string MakeWindows(const std::string& mode) {
  if (mode == "visible") return MakeWindow(nullptr, true) ? "ready" : "failed";
  if (mode == "hidden") return MakeWindow(nullptr, false) ? "ready" : "failed";
  if (mode == "owned") {
    HWND owner = MakeWindow(nullptr, false);
    return owner && MakeWindow(owner, true) ? "ready" : "failed";
  }
  return "ready";
}

void Wait() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
    Sleep(20);
  }
}

}  // namespace
#else
namespace {

std::string MakeWindows(const std::string& mode) {
  return mode == "none" ? "ready" : "no-windows";
}

void Wait() { std::this_thread::sleep_for(std::chrono::minutes(2)); }

}  // namespace
#endif

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::string state = MakeWindows(argc > 2 ? argv[2] : "none");
  std::ofstream(argv[1]) << state;
  Wait();
  return 0;
}
