// The real executable, started the way a user starts it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fs.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace {

using KezaTest::Quote;
using KezaTest::TempDir;

// Copies the test variant of the tool into dir and runs it there, with
// standard input from an empty file and the output captured.
struct ToolRun {
  int exitCode;
  std::string output;
};

ToolRun RunTool(const TempDir& dir, const std::string& arguments) {
  const std::string tool = Keza::Platform::FullPath(KEZA_TEST_TOOL);
  const std::string name = tool.substr(tool.find_last_of("\\/") + 1);
  const std::string copy = dir / name;
  if (!Keza::Platform::FileExists(copy)) {
    std::filesystem::copy_file(KezaTest::FsPath(tool), KezaTest::FsPath(copy));
  }
  KezaTest::WriteFile(dir / "stdin.txt", "");
  const int code = KezaTest::Run(Quote(copy) + " " + arguments + " < " +
                                 Quote(dir / "stdin.txt") + " > " +
                                 Quote(dir / "stdout.txt"));
  return {code, KezaTest::ReadFile(dir / "stdout.txt")};
}

TEST(EntryPoint, BadArgumentsPrintNothing) {
  TempDir dir;
  for (const char* arguments :
       {"--VERIFY-AND-REPAIR", "\"\"", "--verify-and-repair extra"}) {
    const ToolRun run = RunTool(dir, arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_EQ(run.output, "") << arguments;
  }
}

TEST(EntryPoint, StartFromAWrongDirectoryExplainsItself) {
  TempDir dir;
  // Redirected input: no pause and no prompt, even in normal mode.
  const ToolRun run = RunTool(dir, "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "自动修复未完成：请把自动修复启动程序解压到同时含有 Tundrel 和 "
            "Binaries 的游戏客户端目录，再双击打开。\r\n");
}

}  // namespace
