// Fetches the manifest and the package from a release server the way the
// repair flow does (ReleaseSource::Current, then ReleaseSource::Archive) and
// prints the package size, the seconds the package took and the peak
// resident memory of the process (VmHWM).
//
//   keza-release-bench MANIFEST-URI PUBLIC-KEY-FILE
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "core/cancellation.h"
#include "core/lines.h"
#include "recovery/release_source.h"

namespace {

class PrintedLines final : public Keza::Core::LineSink {
 public:
  void WriteLine(std::string_view line) override { std::cerr << line << "\n"; }
};

long PeakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: keza-release-bench MANIFEST-URI PUBLIC-KEY-FILE\n";
    return 2;
  }
  std::ifstream keyFile(argv[2], std::ios::binary);
  const std::string key{std::istreambuf_iterator<char>(keyFile), {}};
  try {
    PrintedLines lines;
    Keza::Core::RealSleeper sleeper;
    Keza::Core::CancellationSignal deadline(std::chrono::minutes(20));
    KezaLauncherRecovery::ReleaseSource source(argv[1], key, lines, sleeper);
    const auto manifest = source.Current(deadline);
    const auto start = std::chrono::steady_clock::now();
    auto package = source.Archive(*manifest, deadline);
    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - start;
    const auto bytes = package->Length();
    package.reset();
    std::cout << "bytes " << bytes << "\nseconds " << elapsed.count()
              << "\npeak_kib " << PeakResidentKiB() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "failed: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
