#include "platform/posix/errno_map.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"
#include "platform/os_error.h"

namespace Keza::Platform::Posix {
namespace {

// ENOENT is told apart by its path; anything else unlisted is
// ERROR_GEN_FAILURE. For a code, the first errno listed is its meaning.
constexpr std::uint32_t kGeneralFailure = 31;
constexpr struct {
  int error;
  std::uint32_t code;
} kCodes[] = {
    {ENOENT, 2},
    {ENOTDIR, 3},
    {EACCES, 5},
    {EPERM, 5},
    {EISDIR, 5},
    {EWOULDBLOCK, 32},
    {EBUSY, 32},
    {ETXTBSY, 32},
    {EEXIST, 80},
    {ENOTEMPTY, 80},
    {ENOSPC, 112},
    {ENAMETOOLONG, 206},
    {EROFS, 19},
    {ELOOP, 1921},  // ERROR_CANT_RESOLVE_FILENAME
    {EXDEV, 17},    // ERROR_NOT_SAME_DEVICE
    {EIO, kGeneralFailure},
};

std::string ErrnoText(int error) {
  char buffer[256];
  // The GNU strerror_r: the text may or may not be in the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace

std::uint32_t Win32FromErrno(int error, const std::string& path) {
  if (error == ENOENT) {
    // Windows tells a missing file (2) from a missing directory on the
    // way (3).
    const auto parent = Parent(path);
    struct stat st {};
    if (parent && (::stat(parent->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return 3;
    return 2;
  }
  for (const auto& entry : kCodes) {
    if (entry.error == error) return entry.code;
  }
  return kGeneralFailure;
}

void ThrowErrno(int error, const std::string& path) {
  throw OsError(Win32FromErrno(error, path), path, ErrnoText(error));
}

}  // namespace Keza::Platform::Posix

namespace Keza::Platform {

std::string SystemErrorText(std::uint32_t win32Error) {
  for (const auto& entry : Posix::kCodes) {
    if (entry.code == win32Error) return Posix::ErrnoText(entry.error);
  }
  return Posix::ErrnoText(EIO);
}

}  // namespace Keza::Platform
