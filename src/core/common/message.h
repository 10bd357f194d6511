#pragma once

#include <string>

namespace vantrel {

// A message the user must see, after which the program goes on (a missing
// definitions file). The window program shows a message box titled with the
// program's name; the command-line tool writes to standard error.
using MessageHandler = void (*)(const std::string& message);

void set_message_handler(MessageHandler handler);
void show_message(const std::string& message);

}  // namespace vantrel
