/*
 * Lets one holder at a time own a name, by an exclusive flock on a lock file. OpenInstanceMutex
 * turns the name into a path, opens the file and gives the descriptor to a FlockMutex, which
 * locks, unlocks and finally closes it.
 */
#include "platform/instance_mutex.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/posix/errno_map.h"

namespace Keza::Platform {
namespace {

class FlockMutex final : public InstanceMutex {
 public:
  FlockMutex(int fd) : fd_(fd) {}
  ~FlockMutex() override { ::close(fd_); }
  bool TryAcquire() override {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    // Another open of the same file holds the lock; LOCK_NB reports that instead of waiting.
    if (errno == EWOULDBLOCK) return false;
    Posix::ThrowErrno(errno, "instance mutex");
  }
  void Release() override { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

std::string MutexDirectory() {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && DirectoryExists(runtime))
    return runtime;
  std::string dir =
      TemporaryDirectory() + "keza-mutex-" + std::to_string(::getuid());
  CreateDirectories(dir);
  return dir;
}

}  // namespace

std::unique_ptr<InstanceMutex> OpenInstanceMutex(const std::string& name) {
  std::string file;
  // Separators become '-', so the name stays a single file in the directory: "a/b" gives
  // "a-b.lock".
  for (char c : name) file += (c == '\\' || c == '/') ? '-' : c;
  const std::string path = Join(MutexDirectory(), file + ".lock");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Posix::ThrowErrno(errno, path);
  return std::make_unique<FlockMutex>(fd);
}

}  // namespace Keza::Platform
