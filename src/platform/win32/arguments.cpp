#include "platform/arguments.h"

#include <windows.h>
// windows.h first
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace Keza::Platform {

std::vector<std::string> CommandLineArguments(int, char**) {
  // The narrow argv is in the ANSI code page; the wide command line is not.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Win32::FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace Keza::Platform
