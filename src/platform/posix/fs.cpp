/*
 * Answers path questions from the text alone where it can, and asks the kernel for the rest.
 * Parent serves both sides: QueryAttributes uses it to detect mount points and CreateDirectories
 * to climb to the first existing directory. Failures differ by function: QueryAttributes returns a
 * Windows code, the two existence checks answer false, and the others throw.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os_error.h"
#include "platform/posix/errno_map.h"

namespace Keza::Platform {

const char kSeparator = '/';
bool IsSeparator(char c) { return c == '/'; }

bool PathStartsWith(std::string_view path, std::string_view prefix) {
  return path.starts_with(prefix);
}

std::string FullPath(const std::string& path) {
  std::string combined;
  // An empty path also lands here and yields the current directory with a trailing separator.
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(PATH_MAX);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr)
      Posix::ThrowErrno(errno, path);
    combined = std::string(cwd.data()) + "/" + path;
  } else {
    combined = path;
  }
  // Lexical normalisation, like GetFullPathNameW: links are not resolved.
  std::vector<std::string> parts;
  std::size_t i = 0;
  // Splits at each slash and drops empty and "." pieces, so "/a/./b//../c/" leaves the parts a and
  // c and comes out as "/a/c/".
  while (i <= combined.size()) {
    const std::size_t next = combined.find('/', i);
    const std::size_t end = next == std::string::npos ? combined.size() : next;
    std::string part = combined.substr(i, end - i);
    if (part == "..") {
      // At the root there is nothing left to pop, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    if (next == std::string::npos) break;
    i = next + 1;
  }
  std::string full;
  for (const auto& part : parts) full += "/" + part;
  if (full.empty()) return "/";
  // A trailing separator stays, as Windows keeps it.
  const char last = combined.back();
  const bool endsInDot = combined.size() >= 2 &&
                         combined.compare(combined.size() - 2, 2, "/.") == 0;
  if (last == '/' && !endsInDot) full += "/";
  return full;
}

std::string PathRoot(const std::string& fullPath) {
  return !fullPath.empty() && fullPath[0] == '/' ? "/" : "";
}

std::optional<std::string> Parent(const std::string& path) {
  if (path.empty() || path == "/") return std::nullopt;
  // Trailing separators do not count as a component: "/a/b//" is cut to "/a/b", whose parent is
  // "/a".
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // For "/a" the slash is the root itself, and the substr below would return an empty string.
  if (slash == 0) return std::string("/");
  return trimmed.substr(0, slash);
}

std::string Join(const std::string& left, const std::string& right) {
  if (!right.empty() && right[0] == '/') return right;
  // Without this case, Join("", "a") would turn a relative name into the rooted "/a".
  if (left.empty()) return right;
  if (right.empty()) return left;
  if (left.back() == '/') return left + right;
  return left + "/" + right;
}

std::string TrimTrailingSeparator(const std::string& path) {
  if (path.size() > 1 && path.back() == '/')
    return path.substr(0, path.size() - 1);
  return path;
}

std::uint32_t QueryAttributes(const std::string& path,
                              std::uint32_t& attributes) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return Posix::Win32FromErrno(errno, path);
  attributes = 0;
  // lstat described the link itself, so stat is needed to learn about its target. A link to a
  // directory yields 0x410; a dangling link or one to a file yields 0x400.
  if (S_ISLNK(st.st_mode)) {
    attributes |= kAttributeReparsePoint;
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
      attributes |= kAttributeDirectory;
  } else if (S_ISDIR(st.st_mode)) {
    attributes |= kAttributeDirectory;
  } else {
    attributes |= 0x80;  // FILE_ATTRIBUTE_NORMAL
  }
  // A mount point is Windows' reparse point too.
  if (S_ISDIR(st.st_mode) && path != "/") {
    // A directory whose device number differs from its parent's is where another file system is
    // mounted. The root has no parent to compare with and is left out above.
    const auto parent = Parent(path);
    struct stat up {};
    if (parent && ::stat(parent->c_str(), &up) == 0 && up.st_dev != st.st_dev)
      attributes |= kAttributeReparsePoint;
  }
  return 0;
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) {
  // A name ending in a separator can only mean a directory.
  if (path.empty() || path.back() == '/') return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    // A dangling link counts as existing, because the name is taken even though its target is
    // missing.
    return ::stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode);
  }
  return !S_ISDIR(st.st_mode);
}

std::int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Posix::ThrowErrno(errno, path);
  // stat reports a size for directories too, so they are turned away as if no file were there.
  if (S_ISDIR(st.st_mode)) ThrowOsError(2, path);
  return static_cast<std::int64_t>(st.st_size);
}

void CreateDirectories(const std::string& path) {
  if (DirectoryExists(path)) return;
  const auto parent = Parent(path);
  // Parents come first: with only "/a" present, "/a/b/c" recurses to make "/a/b" and then makes
  // itself below.
  if (parent && !DirectoryExists(*parent)) CreateDirectories(*parent);
  // EEXIST is accepted when another process made the directory in the meantime, but not when a
  // file holds the name.
  if (::mkdir(path.c_str(), 0777) != 0 &&
      !(errno == EEXIST && DirectoryExists(path)))
    Posix::ThrowErrno(errno == EEXIST ? EEXIST : errno, path);
}

void RemoveFile(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a directory passes this check and is itself removed.
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    ThrowOsError(5, path);
  if (::unlink(path.c_str()) != 0) {
    // ENOENT becomes 3 when the parent directory is missing and 2 otherwise; only 2 counts as
    // already removed.
    const std::uint32_t code = Posix::Win32FromErrno(errno, path);
    if (code != 2) ThrowOsError(code, path);
  }
}

std::string TemporaryDirectory() {
  const char* tmp = ::getenv("TMPDIR");
  // An empty TMPDIR is treated as unset, which also keeps back() below from being called on an
  // empty string.
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n =
      ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n < 0) Posix::ThrowErrno(errno, "/proc/self/exe");
  // readlink adds no terminating null, so the length has to come from n.
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace Keza::Platform
