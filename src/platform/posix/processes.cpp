#include "platform/processes.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/text.h"
#include "platform/os_error.h"
#include "platform/posix/errno_map.h"

namespace Keza::Platform {
namespace {

constexpr std::size_t kImagePathCapacity = 32768;
constexpr std::uint32_t kErrorInvalidParameter = 87;  // no such process

std::string ExeLink(ProcessId id) {
  return "/proc/" + std::to_string(id) + "/exe";
}

// The target of /proc/PID/exe; errno is left set when it cannot be read.
std::optional<std::string> ReadExeLink(ProcessId id) {
  std::string buffer(kImagePathCapacity, '\0');
  const ssize_t n =
      ::readlink(ExeLink(id).c_str(), buffer.data(), buffer.size());
  if (n < 0) return std::nullopt;
  // A full buffer may be a cut-off path.
  if (static_cast<std::size_t>(n) >= buffer.size()) {
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// The process name: the executable's file name without a final ".exe".
std::string ProcessName(const std::string& image) {
  const std::size_t slash = image.rfind('/');
  std::string name =
      slash == std::string::npos ? image : image.substr(slash + 1);
  if (Core::EndsWithIgnoreCase(name, ".exe")) name.resize(name.size() - 4);
  return name;
}

// An open process: its ID and a pidfd, which keeps telling about this very
// process even when its ID is reused (-1 on kernels without pidfds).
struct PosixProcess {
  ProcessId id;
  int pidfd;
};

PosixProcess& FromHandle(ProcessHandle handle) {
  return *reinterpret_cast<PosixProcess*>(handle);
}

bool HasExited(const PosixProcess& process) {
  if (process.pidfd < 0)
    return ::kill(static_cast<pid_t>(process.id), 0) != 0 && errno == ESRCH;
  // A pidfd becomes readable when its process ends.
  pollfd entry{process.pidfd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

class PosixProcesses final : public ProcessServices {
 public:
  std::vector<ProcessId> ListByName(const std::string& name) override {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) Posix::ThrowErrno(errno, "/proc");
    std::vector<ProcessId> ids;
    while (const dirent* entry = ::readdir(proc.get())) {
      const std::string entryName = entry->d_name;
      if (entryName.empty() ||
          entryName.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const auto id = static_cast<ProcessId>(std::stoul(entryName));
      // A process whose executable cannot be read (kernel threads, ended
      // processes, other users' processes) has no name to compare.
      const auto image = ReadExeLink(id);
      if (image && Core::EqualsIgnoreCase(ProcessName(*image), name))
        ids.push_back(id);
    }
    return ids;
  }

  Opened Open(ProcessId id) override {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, id, 0));
    if (pidfd < 0) {
      if (errno == ESRCH) return {0, kErrorInvalidParameter};
      if (errno != ENOSYS) return {0, Posix::Win32FromErrno(errno, "")};
      pidfd = -1;
    }
    // The right to query the executable is what Windows checks on open.
    if (!ReadExeLink(id) && (errno == EACCES || errno == EPERM)) {
      if (pidfd >= 0) ::close(pidfd);
      return {0, Core::kErrorAccessDenied};
    }
    return {reinterpret_cast<ProcessHandle>(new PosixProcess{id, pidfd}), 0};
  }

  std::optional<std::string> ImagePath(ProcessHandle handle) override {
    const PosixProcess& process = FromHandle(handle);
    auto image = ReadExeLink(process.id);
    // Read after the link, so that a reused ID never lends its path.
    if (image && HasExited(process)) return std::nullopt;
    return image;
  }

  MainWindow FindMainWindow(ProcessHandle handle, ProcessId) override {
    return HasExited(FromHandle(handle)) ? MainWindow::kProcessGone
                                         : MainWindow::kNone;
  }

  void Close(ProcessHandle handle) override {
    PosixProcess* process = &FromHandle(handle);
    if (process->pidfd >= 0) ::close(process->pidfd);
    delete process;
  }
};

}  // namespace

ProcessServices& SystemProcesses() {
  static PosixProcesses processes;
  return processes;
}

}  // namespace Keza::Platform
