#include "platform/console.h"

#include <windows.h>

#include <string>

namespace Keza::Platform {

void SetUpConsole() {
  // The code page belongs to the console and stays after the program ends.
  ::SetConsoleOutputCP(CP_UTF8);
}

void WriteConsoleLine(std::string_view line) {
  std::string out(line);
  out += "\r\n";
  // UTF-8 bytes straight to the handle: no BOM, no CRT text-mode translation.
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  const char* data = out.data();
  DWORD remaining = static_cast<DWORD>(out.size());
  while (remaining > 0) {
    DWORD written = 0;
    if (!::WriteFile(output, data, remaining, &written, nullptr) ||
        written == 0)
      return;
    data += written;
    remaining -= written;
  }
}

bool StandardInputIsConsole() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  return ::GetFileType(input) == FILE_TYPE_CHAR &&
         ::GetConsoleMode(input, &mode);
}

void ReadConsoleLine() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetFileType(input) == FILE_TYPE_CHAR &&
      ::GetConsoleMode(input, &mode)) {
    wchar_t buffer[256];
    DWORD read = 0;
    // Line input mode returns once Enter is pressed.
    while (::ReadConsoleW(input, buffer, 256, &read, nullptr) && read > 0) {
      if (buffer[read - 1] == L'\n') return;
    }
    return;
  }
  char c = 0;
  DWORD read = 0;
  while (::ReadFile(input, &c, 1, &read, nullptr) && read == 1 && c != '\n') {
  }
}

}  // namespace Keza::Platform
