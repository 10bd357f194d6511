/*
 * Reads files as raw bytes and splits text into lines without copying it. FileView::open tries to
 * map the file into memory on systems other than Windows and otherwise falls back to
 * read_text_file, which then supplies the error text. LineReader hands out views into the caller's
 * text, so that text must outlive the lines. File names in messages pass through path_text, which
 * turns UTF-8 into Windows-1252.
 */
#include "transfer/text_file.h"

#include <cerrno>
#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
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
  // The increment inside the first comparison steps over the line end whatever it is, and the rest
  // takes CR LF as one: in "a\r\nb" p goes from 1 to 3.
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
  // One read into a buffer of the file's size; large images are read at the
  // speed of the disk cache rather than of repeated growth.
  std::error_code size_error;
  const auto size = std::filesystem::file_size(path, size_error);
  if (!size_error && size > 0) {
    text.resize(static_cast<std::size_t>(size));
    // The second resize cuts the text to the bytes that arrived; the loop below picks up the rest
    // if the file grew or its size was unknown or zero.
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
  }
  char buffer[1 << 12];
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

namespace vantrel {

FileView::~FileView() {
#ifndef _WIN32
  if (mapping_) munmap(mapping_, mapped_size_);
#endif
}

bool FileView::open(const std::filesystem::path& path, std::string& error) {
#ifndef _WIN32
  int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  // mmap refuses a length of zero, so an empty file takes the read path, as does anything but a
  // regular file.
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* m = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                   MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (m != MAP_FAILED) {
      ::close(fd);
      mapping_ = m;
      mapped_size_ = static_cast<std::size_t>(st.st_size);
      text_ = std::string_view(static_cast<const char*>(m), mapped_size_);
      return true;
    }
  }
  if (fd >= 0) ::close(fd);
#endif
  if (!read_text_file(path, copy_, error)) return false;
  // The view points into copy_, so it lasts no longer than this object.
  text_ = copy_;
  return true;
}

}  // namespace vantrel
