/*
 * Reads one code from standard input, choosing the way by whether a terminal is attached. On a
 * terminal NoEcho hides the typing while two entries are read and compared; piped input is read
 * once without a prompt. Prompts and messages go to standard error, and the code's form is not
 * checked here.
 */
#include "core/program/admin_input.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace vantrel {
namespace {

bool input_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdin)) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

// Turns terminal echo off for as long as the object lives.
class NoEcho {
 public:
  NoEcho() {
#ifdef _WIN32
    handle_ = GetStdHandle(STD_INPUT_HANDLE);
    // Active only when the mode was both read and changed, so the destructor never restores a mode
    // that was not saved.
    active_ = GetConsoleMode(handle_, &saved_) &&
              SetConsoleMode(handle_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
#else
    active_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (active_) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // TCSAFLUSH also discards input typed before the prompt, so it cannot be taken as the code.
      active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
#endif
  }
  ~NoEcho() {
    if (!active_) return;
#ifdef _WIN32
    SetConsoleMode(handle_, saved_);
#else
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
#endif
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  bool active_ = false;
#ifdef _WIN32
  HANDLE handle_;
  DWORD saved_ = 0;
#else
  termios saved_{};
#endif
};

bool read_line(std::string& line) {
  if (!std::getline(std::cin, line)) return false;
  // Input with CRLF line ends leaves a carriage return, which would make an eight-letter code nine
  // characters long.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Asks on the terminal, twice, without echo.
bool ask(std::string& code) {
  // Held until the function returns, so echo comes back on every path, a mismatch included.
  NoEcho quiet;
  std::string again;
  std::cerr << "Administrator code (eight lower-case letters): " << std::flush;
  bool ok = read_line(code);
  // The user's Enter is not echoed, so the line break is printed here.
  std::cerr << "\nThe same code again: " << std::flush;
  ok = ok && read_line(again);
  std::cerr << "\n";
  if (ok && code != again) {
    std::cerr << "The two entries differ; nothing was changed.\n";
    return false;
  }
  return ok;
}

}  // namespace

bool read_admin_code(std::string& code) {
  if (input_is_terminal()) return ask(code);
  if (read_line(code)) return true;
  std::cerr << "No code on standard input; nothing was changed.\n";
  return false;
}

}  // namespace vantrel
