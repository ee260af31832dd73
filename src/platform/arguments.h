// The command-line arguments as UTF-8, the program's own path not among them.
#pragma once

#include <string>
#include <vector>

namespace Keza::Platform {

// Windows reads the wide command line (CommandLineToArgvW); Linux takes argv.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace Keza::Platform
