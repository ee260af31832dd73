/*
 * Starts a program through a short-lived child process and reports the outcome to the caller over
 * a pipe. The child sends one error number, 0 for success, and the parent reads it, reaps the
 * child and throws if it is not 0.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/errno_map.h"

extern char** environ;

namespace Keza::Platform {

void StartDetached(const std::string& file,
                   const std::string& workingDirectory) {
  // An intermediate child starts the launcher in its own session and exits,
  // so the launcher is never waited for and never becomes a zombie of ours.
  if (::access(file.c_str(), X_OK) != 0) Posix::ThrowErrno(errno, file);
  int pipeFds[2];
  // Close-on-exec keeps the launcher from inheriting the write end, which would hold the pipe open
  // after the child is gone.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) Posix::ThrowErrno(errno, file);
  const pid_t child = ::fork();
  if (child < 0) {
    // Saved first, since close may change errno.
    const int error = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    Posix::ThrowErrno(error, file);
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    int error = 0;
    if (::setsid() < 0 || ::chdir(workingDirectory.c_str()) != 0) {
      error = errno;
    } else {
      posix_spawnattr_t attributes;
      posix_spawnattr_init(&attributes);
      std::vector<char*> argv{const_cast<char*>(file.c_str()), nullptr};
      pid_t launcher = 0;
      // posix_spawn returns its error number instead of setting errno.
      error = ::posix_spawn(&launcher, file.c_str(), nullptr, &attributes,
                            argv.data(), environ);
      posix_spawnattr_destroy(&attributes);
    }
    [[maybe_unused]] const ssize_t ignored =
        ::write(pipeFds[1], &error, sizeof error);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int error = 0;
  const ssize_t n = ::read(pipeFds[0], &error, sizeof error);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Success is written too, so a short read means that the child ended without reporting.
  if (n != sizeof error) error = ECHILD;
  if (error != 0) Posix::ThrowErrno(error, file);
}

}  // namespace Keza::Platform
