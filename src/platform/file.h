// Open files as streams. Windows share modes are emulated on Linux with
// non-blocking flock: read sharing takes a shared lock, no sharing an
// exclusive one, so a conflicting open fails with error 32 on both systems.
#pragma once

#include <memory>
#include <string>

#include "core/stream.h"

namespace Keza::Platform {

class File : public Core::Stream {
 public:
  // Closes the file (and so releases its lock or deletes it, by its kind).
  ~File() override = default;
  virtual const std::string& Path() const = 0;
};

// An existing file for reading; others may read but not write meanwhile.
std::unique_ptr<File> OpenForReading(const std::string& path);
// A new file (fails when the name exists), read and write, no sharing.
std::unique_ptr<File> CreateNewExclusive(const std::string& path);
// Opens or creates, read and write, no sharing; the content stays.
std::unique_ptr<File> OpenOrCreateExclusive(const std::string& path);
// A new file, read and write, no sharing, removed when it is closed or the
// process ends (Windows FILE_FLAG_DELETE_ON_CLOSE; Linux: unlinked at once).
std::unique_ptr<File> CreateDeleteOnClose(const std::string& path);

}  // namespace Keza::Platform
