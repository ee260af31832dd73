// Small file helpers for tests: a temporary directory removed at the end,
// and whole-file reads and writes. Paths are UTF-8, as in the product.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fs.h"

namespace KezaTest {

inline std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A relative path written with "/" in the platform's own separators.
inline std::string NativePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = Keza::Platform::kSeparator;
  }
  return path;
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const auto stamp =
        std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = Keza::Platform::TemporaryDirectory() + "keza-test-" +
            std::to_string(stamp) + "-" + std::to_string(counter++);
    std::filesystem::create_directories(FsPath(path_));
    path_ = Keza::Platform::FullPath(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(FsPath(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // A path below the directory, with "/" in rel turned into the separator.
  std::string operator/(const std::string& rel) const {
    return Keza::Platform::Join(path_, NativePath(rel));
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(FsPath(path).parent_path());
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void MakeDirectory(const std::string& path) {
  std::filesystem::create_directories(FsPath(path));
}

// A directory that the tool accepts as a client root.
inline void MakeClientRoot(const TempDir& dir) {
  MakeDirectory(dir / "Tundrel");
  MakeDirectory(dir / "Binaries/Win64");
}

}  // namespace KezaTest
