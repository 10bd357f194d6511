// Starts a console program and, once a text shows in a file (its output, the
// simulated unit's trace), sends it a console event as Windows does when the
// user presses Ctrl-C or Ctrl-Break in its console; then waits for it and
// ends with its exit code, printed as "exit 0x..." on standard error.
//   vantrel-ctrl-event c|break FILE TEXT [COUNT] -- PROGRAM [ARGUMENT...]
// COUNT (default 1): how many times TEXT must show first. Ctrl-C goes to
// every process of the console, this one aside; Ctrl-Break to the program's
// own process group, in which it is started.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// Quoted as CommandLineToArgvW and the C runtime read it back.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

int count_in(const std::wstring& file, const std::string& text) {
  std::ifstream in(file.c_str(), std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int n = 0;
  for (std::size_t at = content.find(text); at != std::string::npos;
       at = content.find(text, at + text.size()))
    ++n;
  return n;
}

std::string narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

BOOL WINAPI ignore_event(DWORD) {
  return TRUE;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  int first = 1;
  while (first < argc && std::wcscmp(argv[first], L"--") != 0) ++first;
  if (argc < 5 || first < 4 || first + 1 >= argc) {
    std::fprintf(stderr,
                 "usage: vantrel-ctrl-event c|break FILE TEXT [COUNT] -- PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const bool ctrl_break = std::wcscmp(argv[1], L"break") == 0;
  // Started without a console (a test runner's pipes), it makes one of its
  // own for the program to share: console events travel only inside one.
  if (!GetConsoleWindow()) AllocConsole();
  const std::wstring file = argv[2];
  const std::string text = narrow(argv[3]);
  const int count = first > 4 ? _wtoi(argv[4]) : 1;
  std::wstring line;
  for (int i = first + 1; i < argc; ++i) append_argument(line, argv[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(argv[first + 1], line.data(), nullptr, nullptr, TRUE,
                      ctrl_break ? CREATE_NEW_PROCESS_GROUP : 0, nullptr, nullptr, &startup,
                      &info)) {
    std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  // This process lets the event it sends pass by.
  SetConsoleCtrlHandler(ignore_event, TRUE);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count_in(file, text) < count && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (WaitForSingleObject(info.hProcess, 0) != WAIT_TIMEOUT) {
    std::fprintf(stderr, "the program ended before the text showed\n");
  } else if (!GenerateConsoleCtrlEvent(
                 ctrl_break ? CTRL_BREAK_EVENT : CTRL_C_EVENT,
                 std::getenv("VANTREL_CTRL_GROUP") ? 0 : (ctrl_break ? info.dwProcessId : 0))) {
    std::fprintf(stderr, "cannot send the event (error %lu)\n", GetLastError());
  }
  WaitForSingleObject(info.hProcess, 120000);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  std::fprintf(stderr, "exit 0x%08lX\n", code);
  return static_cast<int>(code);
}
