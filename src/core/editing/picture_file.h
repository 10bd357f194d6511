#pragma once

#include <string>

namespace vantrel {

// The full path of a picture named by a definitions file, relative to the
// program folder `app_dir` (which ends with a separator). "\" and "/" both
// separate folders. The name comes from a file we do not control, so it must
// stay inside the program folder: an empty name, an absolute one, a drive
// letter, a ".." step or a step that is no safe_name_step (a reserved device
// name, a control character) gives an empty result.
std::string picture_path(const std::string& app_dir, const std::string& name);

// The whole file at `path` (as picture_path gives it). False when it cannot
// be read, is no regular file or is beyond kMaxPictureFileSize; an empty path
// is never read.
bool read_picture_file(const std::string& path, std::string& bytes);

}  // namespace vantrel
