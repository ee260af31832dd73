// Console lines go through one writer, so the flow's output can be captured.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Keza::Core {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // One line of UTF-8 text, without its line end.
  virtual void WriteLine(std::string_view line) = 0;
};

// Keeps the lines, for tests.
class RecordingLineSink final : public LineSink {
 public:
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

}  // namespace Keza::Core
