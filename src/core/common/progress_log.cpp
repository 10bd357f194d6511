#include "core/common/progress_log.h"

#include "core/common/waiting.h"

namespace vantrel {
namespace {
thread_local OperationLog* t_current = nullptr;
}

OperationLog::OperationLog(LogSink& sink, const std::string& caption)
    : sink_(sink), outer_(t_current) {
  sink_.start(caption);
  t_current = this;
}

OperationLog::~OperationLog() {
  if (t_current == this) t_current = outer_;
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
  if (!t_current) return;
  t_current->show();
  t_current->sink().flush();
}

}  // namespace vantrel
