/*
 * Puts text and progress on the terminal: text from a unit or a file passes through one filter for
 * control characters, and a long operation's log takes its progress bar away before it prints. A
 * program-wide switch turns progress from a drawn bar into event lines. Set the switch before
 * constructing a log, because the constructor decides whether a bar may be drawn.
 */
#include "programs/vantrelctl/cli_output.h"

#include "core/common/text.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace vantrel::cli {

std::string terminal_text(std::string_view text, bool keep_line_ends) {
  const std::string utf8 = cp1252_to_utf8(text);
  std::string shown;
  shown.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    // Drops the CR of a CR LF pair; the LF is written on the next turn. A lone CR falls through
    // and is replaced, so it cannot move the cursor back over text already shown.
    if (keep_line_ends && c == '\r' && next == '\n') continue;
    if (keep_line_ends && c == '\n') {
      shown += '\n';
    } else if (c < 0x20 || c == 0x7F) {
      shown += kStandIn;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // C1, U+0080-U+009F
      shown += kStandIn;
      ++i;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void print_text(std::FILE* out, std::string_view text) {
  const std::string shown = terminal_text(text, true);
  std::fwrite(shown.data(), 1, shown.size(), out);
}

void print_field(std::FILE* out, std::string_view text) {
  const std::string shown = terminal_text(text, false);
  std::fwrite(shown.data(), 1, shown.size(), out);
}

namespace {
bool g_unit_events = false;
}  // namespace

void set_unit_events(bool on) {
  g_unit_events = on;
}

bool unit_events() {
  return g_unit_events;
}

void print_event(const std::string& json) {
  if (!g_unit_events) return;
  std::fflush(stderr);
  std::fputc(kEventMark, stdout);
  std::fputs(json.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

StdoutLog::StdoutLog() : bar_(!g_unit_events && isatty(fileno(stderr)) != 0) {}

StdoutLog::~StdoutLog() {
  clear_bar();
}

void StdoutLog::start(const std::string&) {}

void StdoutLog::update(std::string_view appended) {
  clear_bar();
  print_text(stdout, appended);
  std::fflush(stdout);
}

void StdoutLog::flush() {
  clear_bar();
  std::fflush(stdout);
}

void StdoutLog::progress(std::size_t done, std::size_t total) {
  if (total == 0) return;
  int percent = static_cast<int>(done * 100 / total);
  if (g_unit_events) {
    if (percent == last_percent_) return;
    last_percent_ = percent;
    print_event("{\"event\":\"progress\",\"done\":" + std::to_string(done) +
                ",\"total\":" + std::to_string(total) + "}");
    return;
  }
  if (!bar_) return;
  // An unchanged percentage is still redrawn after update or flush has cleared the bar.
  if (percent == last_percent_ && bar_shown_) return;
  last_percent_ = percent;
  constexpr int kWidth = 40;
  int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################",
               kWidth - filled, "", percent);
  std::fflush(stderr);
  bar_shown_ = true;
}

void StdoutLog::clear_bar() {
  if (!bar_shown_) return;
  // 48 blanks cover the bar's 47 columns: two brackets, 40 cells, a space, three digits and the
  // percent sign.
  std::fprintf(stderr, "\r%*s\r", 48, "");
  std::fflush(stderr);
  bar_shown_ = false;
}

}  // namespace vantrel::cli
