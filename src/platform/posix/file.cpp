/*
 * Opens files as descriptors wrapped in one stream class, with flock standing in for the share
 * modes. Three of the openers go through Open, which opens, turns directories away and then locks;
 * CreateDeleteOnClose takes no lock, since its name is gone before it returns. Closing the
 * descriptor gives up the lock too, and failed calls surface as errors carrying Windows codes.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/posix/errno_map.h"

namespace Keza::Platform {
namespace {

// Owns fd_ from construction until the destructor closes it. Read, Write, Position and Seek all
// work on the descriptor's single file offset.
class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override { ::close(fd_); }

  const std::string& Path() const override { return path_; }

  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    // Only a read interrupted by a signal is repeated. A short count goes back as it is, and 0 for
    // a nonzero count means the end of the file.
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, count);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) Posix::ThrowErrno(errno, path_);
    }
  }

  void Write(const std::uint8_t* data, std::size_t count) override {
    // write may take less than it was given: if 4 of 10 bytes go out, the next round starts at
    // byte 4 with 6 left.
    while (count > 0) {
      const ssize_t n = ::write(fd_, data, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        Posix::ThrowErrno(errno, path_);
      }
      data += n;
      count -= static_cast<std::size_t>(n);
    }
  }

  std::int64_t Position() const override {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) Posix::ThrowErrno(errno, path_);
    return at;
  }

  void Seek(std::int64_t position) override {
    if (::lseek(fd_, position, SEEK_SET) < 0) Posix::ThrowErrno(errno, path_);
  }

  std::int64_t Length() const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Posix::ThrowErrno(errno, path_);
    return st.st_size;
  }

  void SetLength(std::int64_t length) override {
    if (::ftruncate(fd_, length) != 0) Posix::ThrowErrno(errno, path_);
  }

  void Flush() override {
    if (::fsync(fd_) != 0) Posix::ThrowErrno(errno, path_);
  }

 private:
  int fd_;
  std::string path_;
};

std::unique_ptr<File> Open(const std::string& path, int flags, int lock) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) Posix::ThrowErrno(errno, path);
  struct stat st {};
  // A read-only open succeeds on a directory, so it is refused here with 5, the code that EISDIR
  // maps to when opening for writing.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    ThrowOsError(5, path);
  }
  // The share mode: a conflicting holder makes the open fail with 32.
  if (::flock(fd, lock | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) ThrowOsError(32, path);
    Posix::ThrowErrno(error, path);
  }
  return std::make_unique<PosixFile>(fd, path);
}

}  // namespace

std::unique_ptr<File> OpenForReading(const std::string& path) {
  return Open(path, O_RDONLY, LOCK_SH);
}

std::unique_ptr<File> CreateNewExclusive(const std::string& path) {
  return Open(path, O_RDWR | O_CREAT | O_EXCL, LOCK_EX);
}

std::unique_ptr<File> OpenOrCreateExclusive(const std::string& path) {
  // There is no O_TRUNC, which would empty the file before flock could show that someone else
  // holds it.
  return Open(path, O_RDWR | O_CREAT, LOCK_EX);
}

std::unique_ptr<File> CreateDeleteOnClose(const std::string& path) {
  // O_EXCL ensures that the unlink below removes a name created here, not an existing file's.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Posix::ThrowErrno(errno, path);
  // Unlinked at once: the file vanishes on close or process death, and no
  // one else can open it meanwhile.
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    Posix::ThrowErrno(error, path);
  }
  return std::make_unique<PosixFile>(fd, path);
}

}  // namespace Keza::Platform
