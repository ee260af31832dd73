/*
 * Gives one caller at a time the right to update a client directory, by holding a file in a work
 * subdirectory open with no sharing. Enter checks the root and the links above it, creates the
 * work directory, opens the file, and only then looks at the records beside it. The returned
 * object owns the open file, and Dispose or destruction closes it.
 */
#include "client_update/client_install_lock.h"

#include <optional>

#include "core/text.h"
#include "platform/fs.h"
#include "platform/os_error.h"

namespace Keza::ClientUpdate {
namespace {

constexpr char kWorkDirectoryName[] = ".keza-file-patch";
constexpr char kLockFileName[] = "update.lock";
constexpr char kPendingFileName[] = "pending.json";
constexpr char kInstalledReleaseFileName[] = "installed-release.json";

constexpr char kInvalidRoot[] = "客户端安装目录无效。";
constexpr char kLinkRefused[] = "客户端更新目录不能包含链接或重解析点。";
constexpr char kPendingUpdate[] =
    "上次客户端更新尚未恢复，请通过下载器恢复后再继续。";
constexpr char kInvalidRecord[] =
    "客户端安装记录无效，请通过下载器检查客户端。";
constexpr char kCentralRelease[] =
    "此客户端已接入统一发布，请使用对应的签名更新入口。";

// Strips them all, so a path made of separators alone comes out empty.
std::string TrimAllTrailingSeparators(std::string path) {
  while (!path.empty() && Platform::IsSeparator(path.back())) path.pop_back();
  return path;
}

}  // namespace

ClientInstallLock::PendingUpdateException::PendingUpdateException()
    : Core::IoError(kPendingUpdate) {}

ClientInstallLock::ClientInstallLock(std::unique_ptr<Platform::File> file)
    : file_(std::move(file)) {}

ClientInstallLock::~ClientInstallLock() = default;

// A second call, or destruction afterwards, has nothing left to close because file_ is then null.
void ClientInstallLock::Dispose() { file_.reset(); }

std::unique_ptr<ClientInstallLock> ClientInstallLock::Enter(
    const std::string& clientRoot, bool allowCentralRelease) {
  const std::string full = Platform::FullPath(clientRoot);
  const std::string root = TrimAllTrailingSeparators(full);
  if (!Platform::DirectoryExists(root)) throw Core::IoError(kInvalidRoot);
  // The volume comes from the untrimmed path, and then both sides lose their trailing separators,
  // so "C:\" is compared as "C:" on each side. A client directory must lie below the volume root.
  const std::string volume =
      TrimAllTrailingSeparators(Platform::PathRoot(full));
  if (Core::EqualsIgnoreCase(volume, root)) throw Core::IoError(kInvalidRoot);
  RejectLinks(root);

  const std::string workDirectory = Platform::Join(root, kWorkDirectoryName);
  // An existing work directory is checked before anything is created or opened in it. One that
  // does not exist yet is left out, since RejectLinks throws when attributes cannot be read.
  if (Platform::DirectoryExists(workDirectory)) RejectLinks(workDirectory);
  Platform::CreateDirectories(workDirectory);

  const std::string lockPath = Platform::Join(workDirectory, kLockFileName);
  if (Platform::FileExists(lockPath)) RejectLinks(lockPath);
  // The lock is the open file itself; its content is never touched. From
  // here on a failure unwinds the lock object and so closes the file.
  std::unique_ptr<ClientInstallLock> lock(
      new ClientInstallLock(Platform::OpenOrCreateExclusive(lockPath)));

  // Read only while the lock is held, so another holder cannot be changing these records
  // meanwhile.
  if (Platform::FileExists(Platform::Join(workDirectory, kPendingFileName)))
    throw PendingUpdateException();
  const std::string record =
      Platform::Join(workDirectory, kInstalledReleaseFileName);
  // A directory under the record's name counts as an invalid record, not as a missing one.
  if (Platform::DirectoryExists(record)) throw Core::IoError(kInvalidRecord);
  lock->hasInstalledRelease_ = Platform::FileExists(record);
  if (!lock->hasInstalledRelease_) return lock;
  RejectLinks(record);
  // The flag matters only when a record exists; without one, both kinds of caller have already got
  // the lock.
  if (allowCentralRelease) return lock;
  throw Core::IoError(kCentralRelease);
}

void ClientInstallLock::RejectLinks(const std::string& path) {
  std::optional<std::string> current;
  if (!path.empty()) current = path;
  // Ends once Parent gives no value or an empty one. An empty argument never enters the loop.
  while (current && !current->empty()) {
    const std::string full = Platform::FullPath(*current);
    std::uint32_t attributes = 0;
    if (const std::uint32_t error = Platform::QueryAttributes(full, attributes))
      Platform::ThrowOsError(error, full);
    if ((attributes & Platform::kAttributeReparsePoint) != 0)
      throw Core::IoError(kLinkRefused);
    // The parent of the full path, so that a relative path is walked up to
    // its volume root as well.
    current = Platform::Parent(full);
  }
}

}  // namespace Keza::ClientUpdate
