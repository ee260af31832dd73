// The byte streams that files, downloads and archive entries flow through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Keza::Core {

class Stream {
 public:
  virtual ~Stream() = default;
  Stream() = default;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to count bytes; 0 means the end of the data.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
  virtual void Write(const std::uint8_t* data, std::size_t count) = 0;
  virtual std::int64_t Position() const = 0;
  virtual void Seek(std::int64_t position) = 0;
  virtual std::int64_t Length() const = 0;
  virtual void SetLength(std::int64_t length) = 0;
  // For files: writes the data through to the disk.
  virtual void Flush() = 0;
};

class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> data)
      : data_(std::move(data)) {}

  std::size_t Read(std::uint8_t* buffer, std::size_t count) override;
  void Write(const std::uint8_t* data, std::size_t count) override;
  std::int64_t Position() const override {
    return static_cast<std::int64_t>(position_);
  }
  void Seek(std::int64_t position) override;
  std::int64_t Length() const override {
    return static_cast<std::int64_t>(data_.size());
  }
  void SetLength(std::int64_t length) override;
  void Flush() override {}

  const std::vector<std::uint8_t>& Data() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t position_ = 0;
};

}  // namespace Keza::Core
