#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/progress_log.h"

namespace vantrel::cli {

// Exit statuses of vantrelctl.
enum Exit : int {
  kOk = 0,
  kFailed = 1,      // the operation ran and failed: errors counted, a file refused, differences
  kUsageError = 2,  // a usage error, or a file that cannot be read or written
  kUnitFailed = 3,  // the unit not found, not opened, or an exchange failed
};

// Writes a text from the unit or a file (Windows-1252) to `out` as UTF-8,
// with the platform's line ends in place of CR LF.
void print_text(std::FILE* out, std::string_view text);

// The log of a long operation on standard output, line by line as it
// happens; on a terminal, a progress bar on standard error as well.
class StdoutLog : public LogSink {
 public:
  StdoutLog();
  void start(const std::string& caption) override;
  void update(std::string_view appended) override;
  void progress(std::size_t done, std::size_t total) override;
  void flush() override;
  ~StdoutLog() override;

 private:
  void clear_bar();
  bool bar_ = false;
  bool bar_shown_ = false;
  int last_percent_ = -1;
};

}  // namespace vantrel::cli
