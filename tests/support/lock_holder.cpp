// Another update task of the client, for the lock tests.
//   lock_holder hold <lock file> <ready file>: opens the lock file with no
//     sharing, writes the ready file, and holds the lock until killed (or
//     two minutes have passed).
//   lock_holder probe <lock file>: exits 0 when the lock file can be opened
//     with no sharing, else with the Windows error.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/errors.h"
#include "platform/file.h"

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const std::string mode = argv[1];
  try {
    const auto lock = Keza::Platform::OpenOrCreateExclusive(argv[2]);
    if (mode == "probe") return 0;
    if (mode != "hold" || argc < 4) return 100;
    std::ofstream(argv[3]) << "held";
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
  } catch (const Keza::Core::IoError& error) {
    return static_cast<int>(error.Win32Error());
  }
}
