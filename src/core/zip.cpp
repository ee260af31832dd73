/*
 * Lists the entries of a ZIP archive and opens their data as streams. The constructor finds the
 * end record in the archive's tail, lets a ZIP64 record replace its count and offset, and walks
 * the central directory through DirectoryReader into entries_. Open then checks one entry's local
 * header and returns an EntryStream that copies or inflates the data on demand. All of them share
 * one archive stream and seek before they read, so entry streams may be read in turn, but not from
 * several threads at once without a lock.
 */
#include "core/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "core/errors.h"
#include "core/text.h"

namespace Keza::Core {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

// These sizes cover the fixed part of each record. Names, extra fields and comments follow it,
// with their lengths stored inside the fixed part.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralFixedSize = 46;
constexpr std::size_t kLocalFixedSize = 30;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr char kNoEndRecord[] =
    "The ZIP archive is damaged: its end of central directory record could "
    "not be found.";
constexpr char kSpanned[] =
    "The ZIP archive is split or spanned over several disks, which is not "
    "supported.";
constexpr char kBadZip64End[] =
    "The ZIP archive is damaged: its ZIP64 end of central directory record "
    "is not where the locator points.";
constexpr char kBadDirectory[] =
    "The ZIP archive is damaged: its central directory is corrupt.";
constexpr char kWrongCount[] =
    "The ZIP archive is damaged: the number of entries in its central "
    "directory differs from the number in its end record.";
constexpr char kUnsupportedMethod[] =
    "The ZIP archive entry is compressed with an unsupported method.";
constexpr char kBadLocalHeader[] =
    "The ZIP archive is damaged: a local file header is corrupt.";
constexpr char kDataPastEnd[] =
    "The ZIP archive is damaged: an entry's data runs past the end of the "
    "archive.";
constexpr char kBadDeflate[] =
    "The ZIP archive is damaged: an entry's compressed data is invalid.";

// Assembles the value byte by byte, low byte first, so neither the alignment of p nor the byte
// order of the machine matters: 50 4B gives 0x4B50.
std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p) {
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
         (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint64_t U64(const std::uint8_t* p) {
  return std::uint64_t{U32(p)} | (std::uint64_t{U32(p + 4)} << 32);
}

// Reads up to count bytes at offset; fewer only at the end of the stream.
std::size_t ReadAt(Stream& stream, std::int64_t offset, std::uint8_t* buffer,
                   std::size_t count) {
  stream.Seek(offset);
  std::size_t total = 0;
  // One Read may deliver less than asked, so only a result of 0 counts as the end.
  while (total < count) {
    const std::size_t n = stream.Read(buffer + total, count - total);
    if (n == 0) break;
    total += n;
  }
  return total;
}

// Without this check a value above the signed maximum would turn negative and slip under the upper
// bounds tested later: all 64 bits set would become -1. The message lets each caller name the
// damaged part.
std::int64_t ToOffset(std::uint64_t value, const char* message) {
  if (value >
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw InvalidDataError(message);
  return static_cast<std::int64_t>(value);
}

// Sequential reads over the central directory through a buffer.
class DirectoryReader {
 public:
  DirectoryReader(Stream& stream, std::int64_t offset, std::int64_t end)
      : stream_(stream), offset_(offset), end_(end) {}

  // Copies count bytes into out; false when the archive ends first.
  bool Take(std::uint8_t* out, std::size_t count) {
    // A record may straddle two buffers: with 10 bytes left and 42 wanted, the first round copies
    // 10 and the second takes 32 after a refill. On false, out may already be partly written.
    while (count > 0) {
      // Both values start at 0, so the first call fills the buffer. Refill overwrites the buffer
      // and may run only when all of it has been consumed.
      if (begin_ == buffer_.size() && !Refill()) return false;
      const std::size_t n = std::min(count, buffer_.size() - begin_);
      std::memcpy(out, buffer_.data() + begin_, n);
      begin_ += n;
      out += n;
      count -= n;
    }
    return true;
  }

 private:
  bool Refill() {
    if (offset_ >= end_) return false;
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(end_ - offset_, kChunk));
    buffer_.resize(want);
    const std::size_t got = ReadAt(stream_, offset_, buffer_.data(), want);
    // Shrinking to what was really read keeps begin_ == buffer_.size() meaning "nothing left",
    // even after a short read.
    buffer_.resize(got);
    begin_ = 0;
    offset_ += static_cast<std::int64_t>(got);
    return got > 0;
  }

  static constexpr std::int64_t kChunk = 64 * 1024;
  Stream& stream_;
  std::int64_t offset_;
  std::int64_t end_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
};

// The uncompressed data of one entry. Reads the archive at its own offset on
// every refill, so it does not depend on the archive's position.
class EntryStream final : public Stream {
 public:
  EntryStream(Stream& archive, std::int64_t dataOffset,
              std::int64_t compressedLength, std::int64_t length, bool deflated)
      : archive_(archive),
        inputOffset_(dataOffset),
        inputRemaining_(compressedLength),
        length_(length),
        deflated_(deflated) {
    if (deflated_) {
      // Null allocator fields make zlib use its own allocation, and avail_in at 0 makes the first
      // Inflate call fetch input.
      std::memset(&z_, 0, sizeof z_);
      const int rc = inflateInit2(&z_, -MAX_WBITS);  // raw deflate
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      if (rc != Z_OK) throw std::runtime_error("zlib inflateInit2 failed");
      input_.resize(kInputChunk);
    }
  }
  ~EntryStream() override {
    if (deflated_) inflateEnd(&z_);
  }

  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    // Without this, Inflate would give zlib no output room, and the resulting Z_BUF_ERROR could be
    // taken for damaged data.
    if (count == 0) return 0;
    const std::size_t n =
        deflated_ ? Inflate(buffer, count) : Copy(buffer, count);
    // Counted here for both methods, after the call. While Inflate runs, produced_ therefore holds
    // the total of the earlier reads.
    produced_ += static_cast<std::int64_t>(n);
    return n;
  }

  void Write(const std::uint8_t*, std::size_t) override { ReadOnly(); }
  std::int64_t Position() const override { return produced_; }
  void Seek(std::int64_t) override { ReadOnly(); }
  std::int64_t Length() const override { return length_; }
  void SetLength(std::int64_t) override { ReadOnly(); }
  void Flush() override {}

 private:
  [[noreturn]] static void ReadOnly() {
    throw std::logic_error("a ZIP entry stream is read-only");
  }

  // Stored: the compressed bytes themselves, however many are recorded.
  std::size_t Copy(std::uint8_t* buffer, std::size_t count) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
        inputRemaining_,
        static_cast<std::int64_t>(std::min<std::size_t>(count, 1 << 30))));
    if (want == 0) return 0;
    const std::size_t got = ReadAt(archive_, inputOffset_, buffer, want);
    inputOffset_ += static_cast<std::int64_t>(got);
    // A short read means the archive has ended; dropping the remainder makes later calls return 0
    // at once.
    inputRemaining_ = got < want ? 0 : inputRemaining_ - got;
    return got;
  }

  // Deflate: ends at the recorded size, at the end of the deflate data or
  // when the compressed bytes run out.
  std::size_t Inflate(std::uint8_t* buffer, std::size_t count) {
    if (finished_ || produced_ >= length_) return 0;
    // Limits the output to the recorded size: with length_ 100, produced_ 90 and count 64, room is
    // 10. The early return above keeps room at 1 or more, and the 1 GiB cap lets it fit zlib's
    // uInt.
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(
        length_ - produced_,
        static_cast<std::int64_t>(std::min<std::size_t>(count, 1u << 30))));
    z_.next_out = buffer;
    z_.avail_out = static_cast<uInt>(room);
    // Inflate may hold output back after the last input byte, so the data
    // ends only when it makes no progress with no input left.
    while (z_.avail_out == room) {
      // Refilled only when zlib has used up its input, because next_in points into the very buffer
      // that RefillInput overwrites.
      if (z_.avail_in == 0) RefillInput();
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        finished_ = true;
        break;
      }
      if (rc == Z_MEM_ERROR) throw std::bad_alloc();
      // Z_BUF_ERROR reports a lack of progress, which is no damage when the input is empty. If no
      // compressed bytes remain either, the stream ends without an exception.
      if (rc == Z_BUF_ERROR && z_.avail_in == 0) {
        if (inputRemaining_ > 0) continue;
        finished_ = true;  // the compressed data ran out early
        break;
      }
      if (rc != Z_OK) throw InvalidDataError(kBadDeflate);
    }
    // What zlib did not fill is taken off: room 4096 with 1000 left over means 3096 bytes were
    // written.
    return room - z_.avail_out;
  }

  void RefillInput() {
    if (inputRemaining_ <= 0) return;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
        inputRemaining_, static_cast<std::int64_t>(input_.size())));
    const std::size_t got = ReadAt(archive_, inputOffset_, input_.data(), want);
    // Clearing the remainder is what stops Inflate's loop: it retries for as long as
    // inputRemaining_ is positive, which would go on forever at the end of the archive.
    if (got == 0) {
      inputRemaining_ = 0;
      return;
    }
    inputOffset_ += static_cast<std::int64_t>(got);
    inputRemaining_ -= static_cast<std::int64_t>(got);
    z_.next_in = input_.data();
    z_.avail_in = static_cast<uInt>(got);
  }

  static constexpr std::size_t kInputChunk = 32 * 1024;
  Stream& archive_;
  std::int64_t inputOffset_;
  std::int64_t inputRemaining_;
  const std::int64_t length_;
  const bool deflated_;
  // Uncompressed bytes handed out so far, which is also what Position returns.
  std::int64_t produced_ = 0;
  bool finished_ = false;
  // zlib's internal state points back to this struct, so it must keep its address between
  // inflateInit2 and inflateEnd.
  z_stream z_{};
  std::vector<std::uint8_t> input_;
};

}  // namespace

ZipArchive::ZipArchive(Stream& archive)
    : archive_(archive), archiveLength_(archive.Length()) {
  // The end record sits at the very end, behind a comment of up to 64 KiB.
  if (archiveLength_ < static_cast<std::int64_t>(kEndSize))
    throw InvalidDataError(kNoEndRecord);
  // The tail is at most 22 + 65535 = 65557 bytes. An archive of 100000 bytes is searched from
  // 34443, a smaller one than the tail from 0.
  const std::int64_t tailStart = std::max<std::int64_t>(
      0,
      archiveLength_ - static_cast<std::int64_t>(kEndSize + kMaxCommentSize));
  std::vector<std::uint8_t> tail(
      static_cast<std::size_t>(archiveLength_ - tailStart));
  if (ReadAt(archive_, tailStart, tail.data(), tail.size()) != tail.size())
    throw InvalidDataError(kNoEndRecord);
  // Starts one above the last place where a whole end record fits, as the loop condition
  // decrements before the body runs: a 22-byte tail gives 1, and the body looks at 0. Searching
  // backwards, the signature nearest the end wins.
  std::size_t at = tail.size() - kEndSize + 1;
  bool found = false;
  while (at-- > 0) {
    if (U32(&tail[at]) == kEndSignature) {
      found = true;
      break;
    }
  }
  if (!found) throw InvalidDataError(kNoEndRecord);
  const std::uint8_t* end = &tail[at];
  const std::int64_t endOffset = tailStart + static_cast<std::int64_t>(at);

  const std::uint16_t disk = U16(end + 4);
  const std::uint16_t directoryDisk = U16(end + 6);
  const std::uint16_t entriesOnDisk = U16(end + 8);
  std::uint64_t expected = U16(end + 10);
  std::uint64_t directoryOffset = U32(end + 16);
  if (disk != 0 || directoryDisk != 0 || entriesOnDisk != expected)
    throw InvalidDataError(kSpanned);

  // A ZIP64 locator right before the end record points to the ZIP64 end
  // record, whose values take precedence.
  if (endOffset >= static_cast<std::int64_t>(kZip64LocatorSize)) {
    std::uint8_t locator[kZip64LocatorSize];
    const std::int64_t locatorOffset =
        endOffset - static_cast<std::int64_t>(kZip64LocatorSize);
    if (ReadAt(archive_, locatorOffset, locator, sizeof locator) ==
            sizeof locator &&
        U32(locator) == kZip64LocatorSignature) {
      if (U32(locator + 4) != 0 || U32(locator + 16) > 1)
        throw InvalidDataError(kSpanned);
      const std::int64_t recordOffset =
          ToOffset(U64(locator + 8), kBadZip64End);
      std::uint8_t record[kZip64EndSize];
      // The record must end at or before the locator: with the locator at 1000, the highest valid
      // offset is 944. The arithmetic is signed, so a locator below 56 gives a negative limit and
      // every offset fails.
      if (recordOffset >
              locatorOffset - static_cast<std::int64_t>(kZip64EndSize) ||
          ReadAt(archive_, recordOffset, record, sizeof record) !=
              sizeof record ||
          U32(record) != kZip64EndSignature)
        throw InvalidDataError(kBadZip64End);
      if (U32(record + 16) != 0 || U32(record + 20) != 0 ||
          U64(record + 24) != U64(record + 32))
        throw InvalidDataError(kSpanned);
      // These replace the short values whether or not those were saturated.
      expected = U64(record + 32);
      directoryOffset = U64(record + 48);
    }
  }
  const std::int64_t directoryStart = ToOffset(directoryOffset, kBadDirectory);
  // Equality is allowed: in an empty archive the directory starts at the end record itself, the
  // loop below stops at once and the count is 0.
  if (directoryStart > endOffset) throw InvalidDataError(kBadDirectory);

  // Records follow each other until one no longer starts with the central
  // signature; their number must be the one the end record gives.
  DirectoryReader reader(archive_, directoryStart, archiveLength_);
  std::uint64_t count = 0;
  std::vector<std::uint8_t> variable;
  for (;;) {
    std::uint8_t fixed[kCentralFixedSize];
    // Only the signature is read first, because what follows the last record may be shorter than a
    // full header, such as a bare 22-byte end record. Once the signature matches, missing bytes
    // are an error.
    if (!reader.Take(fixed, 4) || U32(fixed) != kCentralSignature) break;
    if (!reader.Take(fixed + 4, kCentralFixedSize - 4))
      throw InvalidDataError(kBadDirectory);
    const std::uint16_t method = U16(fixed + 10);
    std::uint64_t compressed = U32(fixed + 20);
    std::uint64_t uncompressed = U32(fixed + 24);
    const std::size_t nameLength = U16(fixed + 28);
    const std::size_t extraLength = U16(fixed + 30);
    const std::size_t commentLength = U16(fixed + 32);
    std::uint32_t diskStart = U16(fixed + 34);
    std::uint64_t localOffset = U32(fixed + 42);
    // Holds the name, then the extra field, then the comment. The comment is not used, but taking
    // it moves the reader to the next record.
    variable.resize(nameLength + extraLength + commentLength);
    if (!reader.Take(variable.data(), variable.size()))
      throw InvalidDataError(kBadDirectory);

    // ZIP64 extra field: 64-bit values for the fields saturated above, in
    // this order, as far as the field holds them.
    std::size_t e = nameLength;
    const std::size_t extraEnd = nameLength + extraLength;
    while (e + 4 <= extraEnd) {
      const std::uint16_t id = U16(&variable[e]);
      const std::size_t size = U16(&variable[e + 2]);
      const std::size_t dataStart = e + 4;
      // A block that claims more than the extra field holds ends the search, and the values from
      // the fixed header stand.
      if (dataStart + size > extraEnd) break;
      if (id == kZip64ExtraId) {
        std::size_t p = dataStart;
        const std::size_t dataEnd = dataStart + size;
        // The position advances only past values that are present. If just the local offset is
        // saturated, its eight bytes come first in the block.
        if (uncompressed == 0xFFFFFFFF && p + 8 <= dataEnd) {
          uncompressed = U64(&variable[p]);
          p += 8;
        }
        if (compressed == 0xFFFFFFFF && p + 8 <= dataEnd) {
          compressed = U64(&variable[p]);
          p += 8;
        }
        if (localOffset == 0xFFFFFFFF && p + 8 <= dataEnd) {
          localOffset = U64(&variable[p]);
          p += 8;
        }
        if (diskStart == 0xFFFF && p + 4 <= dataEnd)
          diskStart = U32(&variable[p]);
        break;
      }
      e = dataStart + size;
    }
    // Checked only now, because 0xFFFF in the fixed header may stand for a number held in the
    // ZIP64 field.
    if (diskStart != 0) throw InvalidDataError(kSpanned);

    const std::string_view rawName(
        reinterpret_cast<const char*>(variable.data()), nameLength);
    entries_.emplace_back(EncodeUtf8(DecodeUtf8(rawName)),
                          ToOffset(uncompressed, kBadDirectory),
                          ToOffset(compressed, kBadDirectory), method,
                          ToOffset(localOffset, kBadDirectory));
    ++count;
    // One record too many settles the matter: with 3 expected, the fourth ends the loop and fails
    // the comparison below, and the rest is not read.
    if (count > expected) break;
  }
  if (count != expected) throw InvalidDataError(kWrongCount);
}

std::unique_ptr<Stream> ZipArchive::Open(const ZipEntry& entry) {
  if (entry.Method() != kStored && entry.Method() != kDeflate)
    throw InvalidDataError(kUnsupportedMethod);
  const std::int64_t header = entry.LocalHeaderOffset();
  // An archive shorter than a local header makes the right side negative, so it is refused here as
  // well.
  if (header > archiveLength_ - static_cast<std::int64_t>(kLocalFixedSize))
    throw InvalidDataError(kBadLocalHeader);
  std::uint8_t local[kLocalFixedSize];
  if (ReadAt(archive_, header, local, sizeof local) != sizeof local ||
      U32(local) != kLocalSignature)
    throw InvalidDataError(kBadLocalHeader);
  // The two lengths must come from the local header, since its extra field may differ in size from
  // the one in the central directory. The data sizes still come from the entry.
  const std::int64_t dataOffset = header +
                                  static_cast<std::int64_t>(kLocalFixedSize) +
                                  U16(local + 26) + U16(local + 28);
  if (dataOffset > archiveLength_) throw InvalidDataError(kBadLocalHeader);
  // Written as a subtraction because dataOffset plus a huge recorded size could overflow. The
  // check above keeps the difference from going negative.
  if (entry.CompressedLength() > archiveLength_ - dataOffset)
    throw InvalidDataError(kDataPastEnd);
  return std::make_unique<EntryStream>(archive_, dataOffset,
                                       entry.CompressedLength(), entry.Length(),
                                       entry.Method() == kDeflate);
}

}  // namespace Keza::Core
