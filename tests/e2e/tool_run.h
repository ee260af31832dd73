// Runs the test variant of the tool from a directory, the way a user starts
// it: a copy of the executable in that directory, standard input from an
// empty file (so a failure never waits for Enter) and the output captured.
#pragma once

#include <filesystem>
#include <string>

#include "platform/fs.h"
#include "support/run.h"
#include "support/temp_dir.h"

namespace KezaTest {

struct ToolRun {
  int exitCode;
  std::string output;
};

inline std::string ToolCopy(const std::string& dir) {
  const std::string tool = Keza::Platform::FullPath(KEZA_TEST_TOOL);
  const std::string copy =
      Keza::Platform::Join(dir, tool.substr(tool.find_last_of("\\/") + 1));
  if (!Keza::Platform::FileExists(copy)) {
    std::filesystem::copy_file(FsPath(tool), FsPath(copy));
  }
  return copy;
}

// The captured files live beside dir, so the tool's directory holds nothing
// but what the test put there. With temp, the tool gets that directory as its
// temporary directory.
inline ToolRun RunTool(const std::string& dir, const std::string& arguments,
                       const std::string& temp = "") {
  const std::string copy = ToolCopy(dir);
  const std::string input = dir + ".stdin";
  const std::string output = dir + ".stdout";
  WriteFile(input, "");
  std::string environment;
  if (!temp.empty()) {
#ifdef _WIN32
    environment = "set \"TMP=" + temp + "\" && set \"TEMP=" + temp + "\" && ";
#else
    environment = "TMPDIR=" + Quote(temp) + " ";
#endif
  }
  const int code = Run(environment + Quote(copy) + " " + arguments + " < " +
                       Quote(input) + " > " + Quote(output));
  ToolRun run{code, ReadFile(output)};
  std::error_code ignored;
  std::filesystem::remove(FsPath(input), ignored);
  std::filesystem::remove(FsPath(output), ignored);
  return run;
}

}  // namespace KezaTest
