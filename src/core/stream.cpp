/*
 * Keeps an in-memory stream in one vector, with one position shared by reads and writes. Seek may
 * put the position past the end; Read then returns 0, while Write fills the gap with zeros.
 */
#include "core/stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Keza::Core {

std::size_t MemoryStream::Read(std::uint8_t* buffer, std::size_t count) {
  if (position_ >= data_.size()) return 0;
  const std::size_t n = std::min(count, data_.size() - position_);
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return n;
}

void MemoryStream::Write(const std::uint8_t* data, std::size_t count) {
  if (count == 0) return;
  // With 3 bytes held and the position at 5, writing 2 bytes gives a length of 7.
  if (position_ + count > data_.size()) data_.resize(position_ + count);
  std::memcpy(data_.data() + position_, data, count);
  position_ += count;
}

void MemoryStream::Seek(std::int64_t position) {
  if (position < 0) throw std::out_of_range("negative stream position");
  position_ = static_cast<std::size_t>(position);
}

void MemoryStream::SetLength(std::int64_t length) {
  if (length < 0) throw std::out_of_range("negative stream length");
  data_.resize(static_cast<std::size_t>(length));
  position_ = std::min(position_, data_.size());
}

}  // namespace Keza::Core
