// The archives that tests/support/make_archives.py makes at build time, and
// the file lists written next to them.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "manifest/records.h"

namespace KezaTest {

// A folder of the build tree; Linux-style paths also work under Wine.
inline std::string ArchivePath(const std::string& name) {
  return std::string(KEZA_TEST_ARCHIVES) + "/" + name;
}

struct IndexedFile {
  std::string sha256;  // lower-case hex
  std::int64_t bytes;
  std::string path;  // UTF-8
};

// The list written as X.txt next to X.zip: the files a manifest names.
inline std::vector<IndexedFile> ReadIndex(const std::string& name) {
  std::ifstream in(ArchivePath(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + ArchivePath(name));
  std::vector<IndexedFile> files;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const auto tab1 = line.find('\t');
    const auto tab2 = line.find('\t', tab1 + 1);
    files.push_back({line.substr(0, tab1),
                     std::stoll(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                     line.substr(tab2 + 1)});
  }
  return files;
}

inline KezaDistribution::PackageFilePtr PackageFile(const IndexedFile& file) {
  return std::make_shared<const KezaDistribution::LauncherPackageFile>(
      file.path, file.bytes, file.sha256);
}

// A manifest whose file list is the given archive's list.
inline KezaDistribution::ManifestPtr ManifestFor(const std::string& index) {
  auto files = std::make_shared<KezaDistribution::PackageFileList>();
  for (const auto& file : ReadIndex(index)) files->push_back(PackageFile(file));
  return std::make_shared<const KezaDistribution::LauncherManifest>(
      1, "1.2.3.4", "Sorvane(盾).exe", std::nullopt, std::string(64, 'a'), 0,
      std::nullopt, KezaDistribution::DateTimeOffset{}, files);
}

}  // namespace KezaTest
