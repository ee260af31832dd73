#include "platform/posix/errno_map.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/os_error.h"

namespace Keza::Platform::Posix {

std::uint32_t Win32FromErrno(int error, const std::string& path) {
  switch (error) {
    case ENOENT: {
      // Windows tells a missing file (2) from a missing directory on the
      // way (3).
      const auto parent = Parent(path);
      struct stat st {};
      if (parent && (::stat(parent->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return 3;
      return 2;
    }
    case ENOTDIR:
      return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return 32;
    case EEXIST:
    case ENOTEMPTY:
      return 80;
    case ENOSPC:
      return 112;
    case ENAMETOOLONG:
      return 206;
    case EROFS:
      return 19;
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    case EXDEV:
      return 17;  // ERROR_NOT_SAME_DEVICE
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

void ThrowErrno(int error, const std::string& path) {
  ThrowOsError(Win32FromErrno(error, path), path);
}

}  // namespace Keza::Platform::Posix
