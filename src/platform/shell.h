// Starting the launcher.
#pragma once

#include <string>

namespace Keza::Platform {

// Starts the executable with the working directory given, never waiting for
// it. Windows: ShellExecuteExW on a single-threaded COM apartment thread;
// Linux: posix_spawn, detached. Throws the OS error when it cannot start.
void StartDetached(const std::string& file,
                   const std::string& workingDirectory);

}  // namespace Keza::Platform
