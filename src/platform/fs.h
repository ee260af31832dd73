// Paths and file-system queries, with Windows semantics on Windows and the
// nearest POSIX meaning on Linux (root "/", symbolic links as reparse points).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Keza::Platform {

extern const char kSeparator;  // '\\' on Windows, '/' on Linux
bool IsSeparator(char c);      // Windows: '\\' and '/'; Linux: '/'

// Resolves against the current directory, turns "/" into the separator,
// removes "." and ".." and collapses repeated separators.
std::string FullPath(const std::string& path);
// The root of a full path: "C:\", "\\server\share" (Windows) or "/".
std::string PathRoot(const std::string& fullPath);
// The path without its last component; nothing for a root or an empty path.
std::optional<std::string> Parent(const std::string& path);
// Joins with one separator unless left already ends in one; a rooted right
// part replaces left.
std::string Join(const std::string& left, const std::string& right);
// Removes one trailing separator unless the path is a root.
std::string TrimTrailingSeparator(const std::string& path);
// Whether path begins with prefix, its names compared as the file system
// compares them: ignoring case on Windows, exactly on Linux.
bool PathStartsWith(std::string_view path, std::string_view prefix);

inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// The attributes of the entry itself (a final link is not followed). Returns
// 0 and sets attributes, or returns the Windows error (2 or 3 when missing).
std::uint32_t QueryAttributes(const std::string& path,
                              std::uint32_t& attributes);

bool DirectoryExists(const std::string& path);   // a link to one counts
bool FileExists(const std::string& path);        // any non-directory entry
std::int64_t FileSize(const std::string& path);  // throws the OS error

// Creates the directory and every missing parent; an existing one is fine.
void CreateDirectories(const std::string& path);
// (Not DeleteFile or ReplaceFile: windows.h defines those names as macros.)
// A missing file is fine (error 2); a missing directory on the way is not.
void RemoveFile(const std::string& path);
// Puts replacement in target's place in one operation (ReplaceFileW: no
// backup, no flags; target keeps its creation time and security).
void ReplaceExistingFile(const std::string& target,
                         const std::string& replacement);
// Moves source to target; fails when target exists, never overwrites.
void MoveFileNoReplace(const std::string& source, const std::string& target);

// The user's temporary directory, ending in a separator.
std::string TemporaryDirectory();
// The full path of the running executable.
std::string ExecutablePath();

}  // namespace Keza::Platform
