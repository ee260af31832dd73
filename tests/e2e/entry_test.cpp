// The real executable, started the way a user starts it.
#include <gtest/gtest.h>

#include "e2e/tool_run.h"

namespace {

using KezaTest::RunTool;
using KezaTest::TempDir;

TEST(EntryPoint, BadArgumentsPrintNothing) {
  TempDir dir;
  for (const char* arguments :
       {"--VERIFY-AND-REPAIR", "\"\"", "--verify-and-repair extra"}) {
    const auto run = RunTool(dir.Path(), arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_EQ(run.output, "") << arguments;
  }
}

TEST(EntryPoint, StartFromAWrongDirectoryExplainsItself) {
  TempDir dir;
  // Redirected input: no pause and no prompt, even in normal mode.
  const auto run = RunTool(dir.Path(), "");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output,
            "自动修复未完成：请把自动修复启动程序解压到同时含有 Tundrel 和 "
            "Binaries 的游戏客户端目录，再双击打开。\r\n");
}

}  // namespace
