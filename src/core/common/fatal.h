#pragma once

#include <string>

namespace vantrel {

// A failure the program cannot go on from (the unit lost, the driver library
// missing). The front end installs the handler: the window program shows a
// message box and ends, the command-line tool prints and exits, tests throw.
// A handler must not return; if it does, the process ends anyway.
using FatalHandler = void (*)(const std::string& message);

void set_fatal_handler(FatalHandler handler);
[[noreturn]] void fatal_error(const std::string& message);

}  // namespace vantrel
