/*
 * Collects an operation's lines and hands the sink only the text added since the last show().
 */
#include "common/progress_log.h"

namespace vantrel {

OperationLog::OperationLog(LogSink& sink, const std::string& caption) : sink_(sink) {
  sink_.start(caption);
}

void OperationLog::line(std::string_view text) {
  text_.append(text);
  text_.append("\r\n");
}

void OperationLog::show() {
  if (shown_ == text_.size()) return;
  // The view points into text_, so it is good only until the next line().
  sink_.update(std::string_view(text_).substr(shown_));
  shown_ = text_.size();
}

}  // namespace vantrel
