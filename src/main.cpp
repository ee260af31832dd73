// The process entry: the arguments as UTF-8, then the tool's own Main.
#include <exception>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/console.h"
#include "recovery/program.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments =
        Keza::Platform::CommandLineArguments(argc, argv);
    return KezaLauncherRecovery::Program::Main(arguments);
  } catch (const std::exception& error) {
    // Main handles every failure itself; this is only a last resort.
    Keza::Platform::WriteConsoleLine(error.what());
    return 1;
  }
}
