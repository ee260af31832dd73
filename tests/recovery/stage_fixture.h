// A throwaway client root for the staged-write and package tests, and file
// helpers that work with UTF-8 names on both systems.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/fs.h"
#include "support/temp_dir.h"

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
    MakeClientRoot(dir_);
    MakeDirectory(At(".keza-file-patch"));
  }

  const std::string& Path() const { return dir_.Path(); }
  // A path under the root, with "/" turned into the separator.
  std::string At(const std::string& relative) const { return dir_ / relative; }
  std::string Stage() const {
    return At(".keza-file-patch/launcher-recovery.part");
  }

 private:
  TempDir dir_;
};

}  // namespace KezaTest
