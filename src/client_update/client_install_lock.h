// The update lock that the client's update tools share: "update.lock" in the
// client's work directory, held open with no sharing while the lock lasts.
#pragma once

#include <memory>
#include <string>

#include "core/errors.h"
#include "platform/file.h"

namespace Keza::ClientUpdate {

class ClientInstallLock {
 public:
  // An earlier client update is unfinished ("pending.json" exists).
  class PendingUpdateException : public Core::IoError {
   public:
    PendingUpdateException();
  };

  // Takes the lock on the client root, or fails at once; never waits.
  static std::unique_ptr<ClientInstallLock> Enter(const std::string& clientRoot,
                                                  bool allowCentralRelease);
  // Fails when the path or any directory above it, up to and including the
  // volume root, is a link or other reparse point.
  static void RejectLinks(const std::string& path);

  ClientInstallLock(const ClientInstallLock&) = delete;
  ClientInstallLock& operator=(const ClientInstallLock&) = delete;
  ~ClientInstallLock();

  // Closes the lock file, which releases the lock; the file stays on disk.
  void Dispose();
  // Whether "installed-release.json" existed as a file when the lock was
  // taken.
  bool HasInstalledRelease() const { return hasInstalledRelease_; }

 private:
  explicit ClientInstallLock(std::unique_ptr<Platform::File> file);

  std::unique_ptr<Platform::File> file_;
  bool hasInstalledRelease_ = false;
};

}  // namespace Keza::ClientUpdate
