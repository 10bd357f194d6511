/*
 * Builds a picture's path by splitting the name into steps, checking each and joining them again
 * with the platform's separator, then reads the file under a size limit. A refused name becomes an
 * empty path, which the reader turns into false.
 */
#include "core/editing/picture_file.h"

#include "core/common/file_io.h"
#include "core/common/text.h"

namespace vantrel {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

std::string picture_path(const std::string& app_dir, const std::string& name) {
  if (name.empty() || is_separator(name.front()) || name.find(':') != std::string::npos) return {};
  std::string relative;
  std::string step;
  // Runs one past the end so that the last step is handled like those before a separator.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !is_separator(name[i])) {
      step += name[i];
      continue;
    }
    // Empty and "." steps add nothing: "a//./b" gives a and b.
    if (!step.empty() && step != "." && !safe_name_step(step)) return {};
    if (!step.empty()) relative += (relative.empty() ? "" : std::string(1, kSeparator)) + step;
    step.clear();
  }
  if (relative.empty()) return {};
#ifdef _WIN32
  return app_dir + relative;  // the program folder and the name share the ANSI code page
#else
  return app_dir + cp1252_to_utf8(relative);
#endif
}

bool read_picture_file(const std::string& path, std::string& bytes) {
  if (path.empty()) return false;
  std::string error;
  return read_whole_file(path, kMaxPictureFileSize, bytes, error);
}

}  // namespace vantrel
