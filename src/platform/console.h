// The console: UTF-8 lines without BOM, each ending in CR LF.
#pragma once

#include <string_view>

#include "core/lines.h"

namespace Keza::Platform {

// Sets the console's output code page to UTF-8 (Windows); idempotent.
void SetUpConsole();
void WriteConsoleLine(std::string_view line);
// Whether standard input is an interactive console.
bool StandardInputIsConsole();
// Reads and drops one line of standard input; end of input ends it too.
void ReadConsoleLine();

class ConsoleLines final : public Core::LineSink {
 public:
  void WriteLine(std::string_view line) override { WriteConsoleLine(line); }
};

}  // namespace Keza::Platform
