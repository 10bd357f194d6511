#pragma once

#include <string>

namespace vantrel {

// The administrator code is kept only as a salted slow hash (PBKDF2-HMAC-
// SHA256) in a file beside the program; the code itself is never stored,
// shown or logged.
inline constexpr const char* kAdminCodeFile = "vantrel-admin.key";

// True when `value` (the vantreladmin variable) is the administrator code
// whose hash is stored in app_dir. No file, or a file that cannot be read or
// understood, means administrator mode stays off. A value that is not of the
// code's form cannot match and costs no hashing.
bool admin_code_matches(const std::string& value, const std::string& app_dir);

// An administrator code is eight lower-case letters.
bool valid_admin_code(const std::string& code);

// Stores the hash of `code` in app_dir, replacing an earlier one. False, with
// `error`, when the code is not valid or the file cannot be written; the
// error never contains the code.
bool store_admin_code(const std::string& code, const std::string& app_dir, std::string& error);

}  // namespace vantrel
