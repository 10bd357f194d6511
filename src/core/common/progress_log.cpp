#include "core/common/progress_log.h"

#include <atomic>

#include "core/common/waiting.h"

namespace vantrel {
namespace {
thread_local OperationLog* t_current = nullptr;
// The latest operation begun on any thread, for a failure reported from
// another thread than the operation's.
std::atomic<OperationLog*> g_latest{nullptr};
}  // namespace

OperationLog::OperationLog(LogSink& sink, const std::string& caption)
    : sink_(sink), outer_(t_current), outer_latest_(g_latest.load()) {
  sink_.start(caption);
  t_current = this;
  g_latest = this;
}

OperationLog::~OperationLog() {
  if (t_current == this) t_current = outer_;
  OperationLog* me = this;
  g_latest.compare_exchange_strong(me, outer_latest_);
}

void OperationLog::show_from_another_thread() {
  if (shown_ == text_.size()) return;
  sink_.update_from_another_thread(std::string_view(text_).substr(shown_));
  shown_ = text_.size();
}

void OperationLog::line(std::string_view text) {
  text_.append(text);
  text_.append("\r\n");
}

void OperationLog::show() {
  if (shown_ == text_.size()) return;
  sink_.update(std::string_view(text_).substr(shown_));
  shown_ = text_.size();
}

void show_current_log() {
  if (t_current) t_current->show();
}

void flush_current_log() {
  // What was left for the waits (the latest progress) is passed on too.
  run_all_idle_work();
  if (!t_current) {
    // The operation's thread is stuck where it is and adds no more lines.
    if (OperationLog* stuck = g_latest.load()) stuck->show_from_another_thread();
    return;
  }
  t_current->show();
  t_current->sink().flush();
}

}  // namespace vantrel
