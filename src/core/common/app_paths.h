#pragma once

#include <string>

namespace vantrel {

// The folder that holds the running program, with the platform's separator
// appended ("\" on Windows, "/" elsewhere). Definitions files, pictures and
// the administrator code file are looked up there.
std::string program_dir();

// The value of an environment variable, empty when it is not set.
std::string env_value(const char* name);

}  // namespace vantrel
