// A throwaway client root for the staged-write and package tests, and file
// helpers that work with UTF-8 names on both systems.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/fs.h"

namespace KezaTest {

inline std::filesystem::path U8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(U8Path(path), std::ios::binary | std::ios::ate);
  EXPECT_TRUE(in) << path;
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(U8Path(path).parent_path());
  std::ofstream out(U8Path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(U8Path(path), error);
}

// A directory in the temporary folder with "Tundrel", "Binaries/Win64" and
// the work directory ".keza-file-patch" (which the update lock makes).
class ClientRoot {
 public:
  ClientRoot() {
    std::random_device random;
    root_ = Keza::Platform::TemporaryDirectory() + "keza-stage-" +
            std::to_string(random()) + std::to_string(random());
    std::filesystem::create_directories(U8Path(At("Tundrel")));
    std::filesystem::create_directories(U8Path(At("Binaries/Win64")));
    std::filesystem::create_directories(U8Path(At(".keza-file-patch")));
  }
  ~ClientRoot() {
    std::error_code error;
    std::filesystem::remove_all(U8Path(root_), error);
  }
  ClientRoot(const ClientRoot&) = delete;
  ClientRoot& operator=(const ClientRoot&) = delete;

  const std::string& Path() const { return root_; }
  // A path under the root; "/" works as a separator on both systems.
  std::string At(const std::string& relative) const {
    return root_ + Keza::Platform::kSeparator + relative;
  }
  std::string Stage() const {
    return At(".keza-file-patch/launcher-recovery.part");
  }

 private:
  std::string root_;
};

}  // namespace KezaTest
