/*
 * Fills a buffer from getrandom, calling again after a signal interrupts it or when it delivers
 * fewer bytes than asked for.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/posix/errno_map.h"

namespace Keza::Platform {

void RandomBytes(std::uint8_t* buffer, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::getrandom(buffer, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      Posix::ThrowErrno(errno, "getrandom");
    }
    buffer += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace Keza::Platform
