// A read-only ZIP archive reader (PKWARE APPNOTE) over a seekable stream:
// the entry list comes from the central directory, entry data from the
// local headers, stored or raw-deflate compressed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/stream.h"

namespace Keza::Core {

class ZipEntry {
 public:
  ZipEntry(std::string fullName, std::int64_t length,
           std::int64_t compressedLength, std::uint16_t method,
           std::int64_t localHeaderOffset)
      : fullName_(std::move(fullName)),
        length_(length),
        compressedLength_(compressedLength),
        method_(method),
        localHeaderOffset_(localHeaderOffset) {}

  // The stored name decoded as UTF-8 (invalid sequences become U+FFFD),
  // otherwise exactly as stored: no separator conversion, no trimming.
  const std::string& FullName() const { return fullName_; }
  // Uncompressed size recorded in the central directory.
  std::int64_t Length() const { return length_; }
  std::int64_t CompressedLength() const { return compressedLength_; }
  std::uint16_t Method() const { return method_; }
  std::int64_t LocalHeaderOffset() const { return localHeaderOffset_; }

 private:
  std::string fullName_;
  std::int64_t length_;
  std::int64_t compressedLength_;
  std::uint16_t method_;
  std::int64_t localHeaderOffset_;
};

class ZipArchive {
 public:
  static constexpr std::uint16_t kStored = 0;
  static constexpr std::uint16_t kDeflate = 8;

  // Reads the central directory of a single-disk archive. A damaged
  // directory fails with InvalidDataError. The archive stream must outlive
  // the reader and its entry streams; it is only read, never closed.
  explicit ZipArchive(Stream& archive);
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Every central-directory record in directory order, duplicates included.
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // A read-only stream of the entry's uncompressed data. It ends once the
  // recorded size has been produced or the compressed data runs out. Fails
  // with InvalidDataError for an unsupported method, an unreadable local
  // header or data that would run past the end of the archive.
  std::unique_ptr<Stream> Open(const ZipEntry& entry);

 private:
  Stream& archive_;
  std::int64_t archiveLength_;
  std::vector<ZipEntry> entries_;
};

}  // namespace Keza::Core
