// The replace of the staged writes with its system call passed in, so that a
// test can stand in for ReplaceFileW with failures that Windows gives rarely
// and Wine never on demand.
#pragma once

#include <cstdint>
#include <string>

namespace Keza::Platform::Win32 {

// ReplaceFileW(replaced, replacement, no backup, no flags) on paths in the
// form the file APIs take: 0 on success, else the Windows error.
using ReplaceCall = std::uint32_t (*)(const std::wstring& replaced,
                                      const std::wstring& replacement);

void ReplaceExistingFile(const std::string& target,
                         const std::string& replacement, ReplaceCall call);

}  // namespace Keza::Platform::Win32
