#pragma once

#include <string>

namespace vantrel {

// The administrator code is kept only as a salted slow hash (PBKDF2-HMAC-
// SHA256) in a file beside the program; the code itself is never stored,
// shown or logged.
inline constexpr const char* kAdminCodeFile = "vantrel-admin.key";

// True when `value` (the vantreladmin variable) is the administrator code
// whose hash is stored in app_dir. No file, a file that cannot be read or
// understood, or one admin_key_distrust names, means administrator mode stays
// off. A value that is not of the
// code's form cannot match and costs no hashing.
bool admin_code_matches(const std::string& value, const std::string& app_dir);

// Why the key file in app_dir is not trusted, "" when it is or is missing:
// a symbolic link, or (not on Windows, where access lists say who may write)
// a key that others may write or that belongs to another user than the one
// running the program or the administrator, could have been planted.
std::string admin_key_distrust(const std::string& app_dir);

// An administrator code is eight lower-case letters.
bool valid_admin_code(const std::string& code);

// Stores the hash of `code` in app_dir, replacing an earlier one. False, with
// `error`, when the code is not valid or the file cannot be written; the
// error never contains the code.
bool store_admin_code(const std::string& code, const std::string& app_dir, std::string& error);

}  // namespace vantrel
