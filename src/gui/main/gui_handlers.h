#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Installs the window program's handlers: a fatal failure shows a message box
// titled with the program's name and ends the program at once; other
// messages show a message box and return. While an answer is long in coming,
// the windows paint.
void install_gui_handlers();

// A fatal failure found off the GUI thread (the watchdog, while the GUI
// thread is stuck in the driver) starts the program again with this option
// and the message, to show the box; the program then shows only that.
// The log's lines that the log window could not show (see
// keep_log_lines_not_shown) follow the message when there are any.
inline constexpr const char* kFatalBoxOption = "--fatal-message-box";
int show_only_fatal_box(const std::string& message, const std::string& log_lines = {});

// Lines of the log handed over from another thread at a fatal failure, while
// the GUI thread is stuck in the driver and no widget can be touched: the
// fatal message box shows them, so that every line logged before the
// failure reaches a window.
void keep_log_lines_not_shown(std::string_view appended);
std::string log_lines_not_shown();

// When set to a number of milliseconds, the fatal message box closes itself
// after that long: for tests that run the program unattended.
inline constexpr const char* kCloseFatalBoxVariable = "VANTREL_CLOSE_FATAL_BOX";

}  // namespace vantrel
