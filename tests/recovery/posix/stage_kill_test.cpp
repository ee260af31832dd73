// A writer killed at any moment leaves the target wholly old or wholly new,
// and the next ClearStage removes what it left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "recovery/installation.h"
#include "recovery/stage_fixture.h"

namespace KezaLauncherRecovery {
namespace {

// The file is 4194304 bytes and a chunk 65536, so a write takes 64 calls and a kill can fall
// between them. The size must stay a multiple of kChunk, since the writer always passes a full
// chunk.
constexpr std::size_t kFileSize = 4 << 20;
constexpr std::size_t kChunk = 64 << 10;
constexpr char kTarget[] = "Binaries/Win64/big.dll";

std::string Content(char seed) {
  std::string bytes(kFileSize, '\0');
  // Two seeds differ at every position, so a mix of old and new bytes equals neither content.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(seed + (i % 251));
  return bytes;
}

// Writes the content through a child process; with a delay, kills it
// after that many microseconds. Returns the child's run time.
std::chrono::microseconds WriteInChild(const std::string& root,
                                       const std::string& content,
                                       std::optional<long> killAfter) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  // The child leaves only through _exit, so it never runs the test runner's remaining tests or
  // exit handlers in a second process.
  if (child == 0) {
    try {
      Installation(root).WriteAtomically(
          kTarget, [&](Keza::Core::Stream& stage) {
            for (std::size_t at = 0; at < content.size(); at += kChunk) {
              stage.Write(
                  reinterpret_cast<const std::uint8_t*>(content.data()) + at,
                  kChunk);
            }
          });
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  EXPECT_GT(child, 0);
  // A child that has already ended stays a zombie until waitpid, so its id cannot have passed to
  // another process when kill runs.
  if (killAfter) {
    std::this_thread::sleep_for(std::chrono::microseconds(*killAfter));
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // With a kill, either ending is valid, so the status is checked only for the undisturbed write.
  if (!killAfter) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
}

TEST(StageKill, TargetIsWhollyOldOrWhollyNew) {
  KezaTest::ClientRoot client;
  Installation installation(client.Path());
  const std::string contents[2] = {Content('a'), Content('b')};
  const std::string target = client.At(kTarget);

  // One undisturbed write tells how long a write takes here.
  const auto duration = WriteInChild(client.Path(), contents[0], std::nullopt);
  ASSERT_TRUE(KezaTest::ReadBytes(target) == contents[0]);

  std::mt19937 random(std::random_device{}());
  // The range goes a quarter past the measured time: 8000 microseconds gives delays from 0 to
  // 10000, so that some kills can come after the write is done.
  std::uniform_int_distribution<long> delay(
      0, static_cast<long>(duration.count() * 5 / 4));
  int current = 0;
  int kills = 0, completed = 0, interrupted = 0, stagesLeft = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  // At least 10 kills run even when the deadline has passed, and at most 200; in between, the 2.5
  // seconds decide.
  while (kills < 200 &&
         (kills < 10 || std::chrono::steady_clock::now() < deadline)) {
    // Writing the other content each time makes a completed write distinguishable from an
    // untouched target.
    const int next = 1 - current;
    WriteInChild(client.Path(), contents[next], delay(random));
    ++kills;
    const std::string now = KezaTest::ReadBytes(target);
    if (now == contents[next]) {
      current = next;
      ++completed;
    } else {
      ASSERT_TRUE(now == contents[current])
          << "torn target after " << kills << " kills, size " << now.size();
      ++interrupted;
    }
    if (KezaTest::Exists(client.Stage())) ++stagesLeft;
    installation.ClearStage();
    ASSERT_FALSE(KezaTest::Exists(client.Stage()));
  }
  RecordProperty("kills", kills);
  RecordProperty("completed", completed);
  RecordProperty("interrupted", interrupted);
  RecordProperty("stagesLeft", stagesLeft);
  std::printf("%d kills: %d writes completed, %d interrupted, %d stages left\n",
              kills, completed, interrupted, stagesLeft);
}

}  // namespace
}  // namespace KezaLauncherRecovery
