// A helper program for the platform tests.
//   hold-mutex NAME   acquires the instance mutex and exits without release
//   mark FILE         writes "started" to FILE
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/instance_mutex.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "hold-mutex") {
    auto mutex = Keza::Platform::OpenInstanceMutex(argv[2]);
    if (!mutex->TryAcquire()) return 3;
    // Ends at once, still holding it: nothing is released or closed.
    std::_Exit(0);
  }
  if (mode == "mark") {
    std::ofstream(argv[2]) << "started";
    return 0;
  }
  return 2;
}
