#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/common/progress_log.h"

namespace vantrel::cli {

// Exit statuses of vantrelctl.
enum Exit : int {
  kOk = 0,
  kFailed = 1,      // the operation ran and failed: errors counted, a file refused, differences
  kUsageError = 2,  // a usage error, or a file that cannot be read or written
  kUnitFailed = 3,  // the unit not found, not opened, or an exchange failed
};

// What stands in for a control character of the unit's or a file's text:
// U+FFFD, the replacement character. It shows that a character was there
// and is no character of any Windows-1252 text, so it cannot pass for the
// text itself; a terminal draws it in one cell and does nothing else.
inline constexpr const char* kStandIn = "\xEF\xBF\xBD";

// A text from the unit or a file (Windows-1252) as UTF-8 for the terminal:
// every C0 and C1 control character and DEL replaced by kStandIn, except,
// with `keep_line_ends`, line ends (LF, and CR LF as LF).
std::string terminal_text(std::string_view text, bool keep_line_ends);

// Writes a text from the unit or a file to `out` as terminal_text gives it,
// lines ended as the platform ends them.
void print_text(std::FILE* out, std::string_view text);
// The same for a value that belongs on one line: no line end gets through.
void print_field(std::FILE* out, std::string_view text);

// The child of a run on many units tells its parent what it does in event
// lines on standard output: this mark, then one JSON object. No other line
// begins with it, since every text printed has its control characters
// replaced. Its progress is such an event (StdoutLog), and so are the steps
// of a recipe.
inline constexpr char kEventMark = '\x1E';
// Turns the events on, for the child.
void set_unit_events(bool on);
bool unit_events();
// Writes one event: `json` a JSON object on one line.
void print_event(const std::string& json);

// The log of a long operation on standard output, line by line as it
// happens; on a terminal, a progress bar on standard error as well.
class StdoutLog : public LogSink {
 public:
  StdoutLog();
  void start(const std::string& caption) override;
  void update(std::string_view appended) override;
  void progress(std::size_t done, std::size_t total) override;
  void flush() override;
  // Standard output may be written from any thread.
  void update_from_another_thread(std::string_view appended) override { update(appended); }
  ~StdoutLog() override;

 private:
  void clear_bar();
  bool bar_ = false;
  bool bar_shown_ = false;
  int last_percent_ = -1;
};

}  // namespace vantrel::cli
