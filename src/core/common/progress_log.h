#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Where a long operation's log goes: the window program's log window, the
// command-line tool's standard output, a test's recorder.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // A new operation begins: show the log under this caption. Whatever an
  // earlier operation left is replaced by the first update.
  virtual void start(const std::string& caption) = 0;
  // The log grew by `appended` (whole lines, each ended by CR LF) since the
  // last update; show it.
  virtual void update(std::string_view appended) = 0;
  // For operations that know their total: `done` of `total` steps finished.
  virtual void progress(std::size_t done, std::size_t total) {
    (void)done;
    (void)total;
  }
  // What the progress reports that follow count ("records", "bytes"); said
  // once, as the counting begins, so the time it takes starts here.
  virtual void count_begins(std::string_view unit) { (void)unit; }
  // The counting is over. A complete one's last report was its total; an
  // incomplete one (the operation failed) stays where its last report was.
  virtual void count_ends(bool complete) { (void)complete; }
  // Everything shown so far must be seen now (the program is about to end):
  // the window painted, the stream written out.
  virtual void flush() {}
  // The program is about to end while the operation's own thread is stuck
  // (a driver call that never returns), from another thread: the log grew
  // by `appended`. A sink that any thread may use shows it and writes it out
  // as update() and flush() do; a window, which only its own thread may
  // touch, cannot, and keeps this default.
  virtual void update_from_another_thread(std::string_view appended) { (void)appended; }
};

// The running operation's own log text. Lines collect here and reach the sink
// when the operation shows the log, so the sink only ever sees what is new.
// While it lives it is the current operation of its thread.
class OperationLog {
 public:
  OperationLog(LogSink& sink, const std::string& caption);
  ~OperationLog();
  OperationLog(const OperationLog&) = delete;
  OperationLog& operator=(const OperationLog&) = delete;

  void line(std::string_view text);  // append text + CR LF
  void show();                       // pass what was appended since the last show
  void summary(std::string_view text) {
    line(text);
    show();
  }
  void progress(std::size_t done, std::size_t total) { sink_.progress(done, total); }
  // show() for the program's end, from a thread other than the operation's.
  void show_from_another_thread();
  void count_begins(std::string_view unit) { sink_.count_begins(unit); }
  void count_ends(bool complete) { sink_.count_ends(complete); }

  const std::string& text() const { return text_; }
  LogSink& sink() { return sink_; }

 private:
  LogSink& sink_;
  std::string text_;
  std::size_t shown_ = 0;
  OperationLog* outer_;         // the operation that was current before this one
  OperationLog* outer_latest_;  // the latest begun of any thread before this one
};

// The current operation of the calling thread, if any, shows its log...
void show_current_log();
// ...and then has its sink flush it: for the moment before the program ends.
// On a thread without an operation of its own (the watchdog's, while the
// operation's thread is stuck in the driver) the latest operation begun on
// any thread passes what it holds back to its sink instead.
void flush_current_log();

// A sink that keeps nothing, for callers that want no log.
class NullLogSink : public LogSink {
 public:
  void start(const std::string&) override {}
  void update(std::string_view) override {}
};

}  // namespace vantrel
