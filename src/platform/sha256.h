// Streaming SHA-256 (OpenSSL on Linux, CNG on Windows).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace Keza::Platform {

// One hash in progress: call Update as often as needed, then Finish once. It cannot be copied,
// because the object alone owns its state.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const std::uint8_t* data, std::size_t size);
  void Update(std::string_view data) {
    Update(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  }
  std::array<std::uint8_t, 32> Finish();

 private:
  // Defined in the source file, which keeps the crypto library's types out of this header.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace Keza::Platform
