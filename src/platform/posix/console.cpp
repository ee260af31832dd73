/*
 * Writes each line together with its CR LF and flushes at once, so that output appears promptly
 * even when stdout is a pipe.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace Keza::Platform {

void SetUpConsole() {}

void WriteConsoleLine(std::string_view line) {
  std::string out(line);
  out += "\r\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

bool StandardInputIsConsole() { return ::isatty(STDIN_FILENO) == 1; }

void ReadConsoleLine() {
  // Testing for EOF keeps a closed input from looping forever.
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
  }
}

}  // namespace Keza::Platform
