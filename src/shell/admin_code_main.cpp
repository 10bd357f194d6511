// vantrel-admin-code: sets the administrator code. It reads the code from
// standard input (without echo on a terminal) and stores only its salted
// hash beside the program, where the window program looks for it.
//
//   vantrel-admin-code [FOLDER]
//
// FOLDER defaults to the folder that holds this command. Delete the file
// vantrel-admin.key there to turn administrator mode off for good.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include "common/app_paths.h"
#include "shell/admin.h"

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
    active_ = GetConsoleMode(handle_, &saved_) &&
              SetConsoleMode(handle_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
#else
    active_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (active_) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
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
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Asks on the terminal, twice, without echo.
bool ask(std::string& code) {
  NoEcho quiet;
  std::string again;
  std::cerr << "Administrator code (eight lower-case letters): " << std::flush;
  bool ok = read_line(code);
  std::cerr << "\nThe same code again: " << std::flush;
  ok = ok && read_line(again);
  std::cerr << "\n";
  if (ok && code != again) {
    std::cerr << "vantrel-admin-code: the two entries differ; nothing was changed.\n";
    return false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
    std::cerr << "usage: vantrel-admin-code [FOLDER] < code\n"
                 "Stores the hash of the administrator code (eight lower-case letters,\n"
                 "read from standard input) in FOLDER (default: this program's folder).\n";
    return 2;
  }
  std::string folder = argc == 2 ? std::string(argv[1]) : vantrel::program_dir();

  std::string code;
  if (input_is_terminal() ? !ask(code) : !read_line(code)) {
    if (!input_is_terminal()) std::cerr << "vantrel-admin-code: no code on standard input.\n";
    return 1;
  }
  std::string error;
  if (!vantrel::store_admin_code(code, folder, error)) {
    std::cerr << "vantrel-admin-code: " << error << "; nothing was changed.\n";
    return 1;
  }
  std::cerr << "vantrel-admin-code: administrator code stored in "
            << (std::filesystem::path(folder) / vantrel::kAdminCodeFile).string() << "\n";
  return 0;
}
