#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/common/progress_log.h"

class QPlainTextEdit;
class QProgressBar;

namespace vantrel {

// The log window of the long operations. One instance serves the program:
// created on first use, discarded when the user closes it.
//
// Under the log, a bar for the operations that know their total, saying how
// many of how many records or bytes are done and how long the rest takes.
//
// The operations run without returning to the event loop, so the window
// paints itself now and then while they run (at most every kPaintInterval)
// and each update costs only what it appends, however long the log grows.
class FrmLoadPgm : public QWidget, public LogSink {
  Q_OBJECT
 public:
  explicit FrmLoadPgm(QWidget* parent = nullptr);

  void start(const std::string& caption) override;
  void update(std::string_view appended) override;
  void progress(std::size_t done, std::size_t total) override;
  void count_begins(std::string_view unit) override;
  void count_ends(bool complete) override;
  // Paints at once: the program is about to end.
  void flush() override;
  // The GUI thread is stuck: the lines go to the fatal message box instead.
  void update_from_another_thread(std::string_view appended) override;

  // Takes the window system's reports and paint requests for every window,
  // nothing else: no input and no timers, so no other command can start
  // while an operation runs.
  static void take_window_system_events();

  // The window's log text as the operations set it, each line ended by CR LF.
  const std::string& log_text() const { return text_; }

  static constexpr int kPaintInterval = 50;  // milliseconds
  // Longer lines are shown shortened (characters).
  static constexpr int kLongestLine = 4000;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void paint_if_due();
  void show_count(bool with_time_left);

  std::string text_;
  bool replace_on_update_ = true;
  // What changed since the last paint.
  bool text_changed_ = false;
  bool bar_changed_ = false;
  QElapsedTimer since_paint_;
  // The running count: what it counts, since when, and its latest report.
  QString unit_;
  QElapsedTimer counting_;
  std::size_t done_ = 0, total_ = 0;
  QPlainTextEdit* Text1;
  QProgressBar* progress_bar_;
};

// The bar's text: "120 of 193 records", and once the count has run a second,
// the time left at its rate so far: "120 of 193 records, 0:05 left".
QString progress_text(std::size_t done, std::size_t total, const QString& unit, qint64 elapsed_ms);

// The one log window, created when first asked for (again after the user
// closed it).
FrmLoadPgm& frm_load_pgm();

// Runs `operation`, which keeps its log in the log window; when it used the
// window, the window is then brought in front of the others and made the
// active one: the operation's result is there, failed or not, and the
// questions and messages on the way may have left another window in front.
void with_log_in_front(const std::function<void()>& operation);

}  // namespace vantrel
