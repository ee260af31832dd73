// A stage write that meets the file-size limit fails with the system's own
// words for the errno behind it, not with the code it maps onto.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/errors.h"
#include "recovery/installation.h"
#include "recovery/stage_fixture.h"

namespace KezaLauncherRecovery {
namespace {

// Runs the write in a child, which alone has the limit, and returns the
// code and message of its failure.
std::pair<std::uint32_t, std::string> FailureUnderLimit(
    const std::string& root) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // Over the limit, write(2) fails with EFBIG instead of raising SIGXFSZ.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string report = "no failure";
    try {
      Installation(root).WriteAtomically(
          "Binaries/Win64/big.dll", [](Keza::Core::Stream& stage) {
            const std::string bytes(65536, 'x');
            stage.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                        bytes.size());
          });
    } catch (const Keza::Core::IoError& error) {
      report = std::to_string(error.Code()) + "\n" + error.Message();
    } catch (const std::exception& error) {
      report = error.what();
    }
    const ssize_t written = ::write(fds[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::size_t newline = report.find('\n');
  if (newline == std::string::npos) return {0, report};
  return {static_cast<std::uint32_t>(std::stoul(report.substr(0, newline))),
          report.substr(newline + 1)};
}

TEST(StageFileLimit, AWriteOverTheLimitSaysTheFileIsTooLarge) {
  KezaTest::ClientRoot client;
  const auto [code, message] = FailureUnderLimit(client.Path());
  EXPECT_EQ(message, "File too large : '" + client.Stage() + "'");
  // The code stays ERROR_GEN_FAILURE, the one EFBIG maps onto.
  EXPECT_EQ(code, Keza::Core::HResultFromWin32(31));
  EXPECT_FALSE(KezaTest::Exists(client.Stage()));
  EXPECT_FALSE(KezaTest::Exists(client.At("Binaries/Win64/big.dll")));
}

}  // namespace
}  // namespace KezaLauncherRecovery
