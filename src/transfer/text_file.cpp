#include "transfer/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/text.h"

namespace vantrel {

bool LineReader::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const char* begin = text_.data() + pos_;
  const char* end = text_.data() + text_.size();
  const char* p = begin;
  while (p != end && *p != '\n' && *p != '\r') ++p;
  line = std::string_view(begin, static_cast<std::size_t>(p - begin));
  if (p != end && *p++ == '\r' && p != end && *p == '\n') ++p;
  pos_ = static_cast<std::size_t>(p - text_.data());
  ++line_number_;
  return true;
}

bool read_text_file(const std::filesystem::path& path, std::string& text, std::string& error) {
  text.clear();
  errno = 0;
#ifdef _WIN32
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(path.c_str(), L"rb"), std::fclose);
#else
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
#endif
  if (!file) {
    error = "Cannot open the file " + path_text(path) + ": " + std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  if (std::ferror(file.get())) {
    error = "Cannot read the file " + path_text(path) + ": " + std::strerror(errno);
    text.clear();
    return false;
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return utf8_to_cp1252(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

std::string display_name(const std::filesystem::path& path) {
  return path_text(path.filename());
}

}  // namespace vantrel
