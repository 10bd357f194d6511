#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/file_io.h"

namespace vantrel {

// The lines of a text, each ended by CR LF, LF or a lone CR; the line end is
// not part of the line. A last line without a line end still counts, an
// empty text has no lines.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  // The next line, false at the end of the text.
  bool next(std::string_view& line);
  // 1-based number of the line `next` returned last.
  std::size_t line_number() const { return line_number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_number_ = 0;
};

}  // namespace vantrel
