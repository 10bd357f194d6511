#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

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

// Reads the whole file as bytes. On failure returns false and `error` says
// why, in words for the user ("Cannot open the file ...: reason").
bool read_text_file(const std::filesystem::path& path, std::string& text, std::string& error);

// A whole file's bytes for reading only: mapped into memory where the system
// allows it (large images are checked without a copy), read otherwise.
class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // False, with `error` as read_text_file gives it, when the file cannot be read.
  bool open(const std::filesystem::path& path, std::string& error);
  std::string_view text() const { return text_; }

 private:
  std::string copy_;
  void* mapping_ = nullptr;
  std::size_t mapped_size_ = 0;
  std::string_view text_;
};

// A path, or only its file name, as messages and logs show it: in their
// 8-bit text, whatever the platform's own form of file names.
std::string path_text(const std::filesystem::path& path);
std::string display_name(const std::filesystem::path& path);

}  // namespace vantrel
