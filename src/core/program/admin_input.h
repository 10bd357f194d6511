#pragma once

#include <string>

namespace vantrel {

// Reads the administrator code from standard input: on a terminal it asks
// twice with echo off; otherwise it takes the first line. False, with the
// reason said on standard error, when no code came.
bool read_admin_code(std::string& code);

}  // namespace vantrel
