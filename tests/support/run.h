// Runs a command line through the system's shell and waits for its exit code.
#pragma once

#include <cstdlib>
#include <string>
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace KezaTest {

inline std::string Quote(const std::string& s) { return "\"" + s + "\""; }

inline int Run(const std::string& command) {
#ifdef _WIN32
  // cmd.exe strips one pair of outer quotes from /c's command line.
  return std::system(("\"" + command + "\"").c_str());
#else
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace KezaTest
