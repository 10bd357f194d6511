/*
 * Hands out lines as views into the text, without copying, so the text must outlive both the
 * reader and its lines.
 */
#include "core/transfer/text_file.h"

namespace vantrel {

bool LineReader::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const char* begin = text_.data() + pos_;
  const char* end = text_.data() + text_.size();
  const char* p = begin;
  while (p != end && *p != '\n' && *p != '\r') ++p;
  line = std::string_view(begin, static_cast<std::size_t>(p - begin));
  // CR LF is taken as one line end: "a\r\nb" gives "a", then "b", with no empty line between.
  if (p != end && *p++ == '\r' && p != end && *p == '\n') ++p;
  pos_ = static_cast<std::size_t>(p - text_.data());
  ++line_number_;
  return true;
}

}  // namespace vantrel
