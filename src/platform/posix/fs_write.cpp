// The replace and move of the staged writes. A rename is one operation, so a
// target is at every moment wholly old or wholly new.
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/os_error.h"
#include "platform/posix/errno_map.h"

namespace Keza::Platform {
namespace {

// What Windows reports when a move finds its target taken.
constexpr std::uint32_t kErrorAlreadyExists = 183;

[[noreturn]] void ThrowMoveError(int error, const std::string& target) {
  if (error == EEXIST) ThrowOsError(kErrorAlreadyExists, target);
  Posix::ThrowErrno(error, target);
}

}  // namespace

void ReplaceExistingFile(const std::string& target,
                         const std::string& replacement) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Posix::ThrowErrno(errno, target);
  // Windows refuses to replace a file that another process has open; the
  // emulated share modes say so through flock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) ThrowOsError(32, target);
    Posix::ThrowErrno(error, target);
  }
  // The new content keeps the target's permissions, as ReplaceFileW keeps
  // its security descriptor.
  struct stat st {};
  if (::fstat(fd, &st) == 0 &&
      ::chmod(replacement.c_str(), st.st_mode & 07777) != 0) {
    const int error = errno;
    ::close(fd);
    Posix::ThrowErrno(error, replacement);
  }
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    Posix::ThrowErrno(error, error == ENOENT ? replacement : target);
  }
  ::close(fd);
}

void MoveFileNoReplace(const std::string& source, const std::string& target) {
  if (!FileExists(source)) ThrowOsError(2, source);
  if (::syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD,
                target.c_str(), RENAME_NOREPLACE) == 0)
    return;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS) ThrowMoveError(error, target);
  // File systems without RENAME_NOREPLACE: link never overwrites either.
  if (::link(source.c_str(), target.c_str()) != 0)
    ThrowMoveError(errno, target);
  ::unlink(source.c_str());
}

}  // namespace Keza::Platform
