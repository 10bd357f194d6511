// Starts a console program and, once a text shows in a file (the simulated
// unit's trace), presses Ctrl-C in its console as the user would; then waits
// for it and ends with its exit code, printed as "exit 0x..." on standard
// error.
//   vantrel-ctrl-event FILE TEXT COUNT -- PROGRAM [ARGUMENT...]
// COUNT: how many times TEXT must show first. Ctrl-C goes to every process
// of the console, this one aside. (Wine sends no Ctrl-Break to a process
// group, the event a program passes on to its own children.)
#include <windows.h>

#include <chrono>
#include <cstdio>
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
  if (argc < 6 || std::wcscmp(argv[4], L"--") != 0) {
    std::fprintf(stderr, "usage: vantrel-ctrl-event FILE TEXT COUNT -- PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const std::wstring file = argv[1];
  const std::string text = narrow(argv[2]);
  const int count = _wtoi(argv[3]);
  std::wstring line;
  for (int i = 5; i < argc; ++i) append_argument(line, argv[i]);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(argv[5], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &info)) {
    std::fprintf(stderr, "cannot start the program (error %lu)\n", GetLastError());
    return 2;
  }
  // This process lets the Ctrl-C it sends pass by.
  SetConsoleCtrlHandler(ignore_event, TRUE);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (count_in(file, text) < count && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (WaitForSingleObject(info.hProcess, 0) != WAIT_TIMEOUT)
    std::fprintf(stderr, "the program ended before the text showed\n");
  else if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
    std::fprintf(stderr, "cannot press Ctrl-C (error %lu)\n", GetLastError());
  WaitForSingleObject(info.hProcess, 120000);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  std::fprintf(stderr, "exit 0x%08lX\n", code);
  return static_cast<int>(code);
}
