#include "programs/vantrelctl/child_process.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/common/text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace vantrel::cli {
namespace {

std::atomic<int> g_stop{0};  // the request: a signal number, 1 on Windows

#ifdef _WIN32
// Ctrl-C's status: the child ended by the stop request.
constexpr DWORD kCtrlCExit = 0xC000013AU;

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
  return text;
}

// One argument as the C runtime's parsing of the command line gives it back:
// quoted when it holds a blank or a quote, backslashes before a quote doubled.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

BOOL WINAPI on_console_event(DWORD) {
  g_stop = 1;
  return TRUE;
}
#else
extern "C" void on_stop_signal(int signal_number) {
  g_stop = signal_number;
}
#endif

}  // namespace

#ifdef _WIN32

ChildProcess::~ChildProcess() {
  if (pipe_) CloseHandle(pipe_);
  if (process_) CloseHandle(process_);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         std::string& error) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    error = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // Only the child's end is inherited; the children are started one after
  // the other and each end is closed here at once, so no child keeps
  // another's pipe open.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  const std::wstring program_wide = wide(program);
  std::wstring line;
  append_argument(line, program_wide);
  for (const std::string& argument : arguments)
    append_argument(line, wide(cp1252_to_utf8(argument)));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessW(program_wide.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
  const DWORD code = GetLastError();
  CloseHandle(write_end);
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  if (!started) {
    CloseHandle(read_end);
    error = "cannot start " + program + " (error " + std::to_string(code) + ")";
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pipe_ = read_end;
  id_ = info.dwProcessId;
  return true;
}

std::size_t ChildProcess::read(char* buffer, std::size_t size) {
  DWORD n = 0;
  if (!ReadFile(pipe_, buffer, static_cast<DWORD>(size), &n, nullptr)) return 0;
  return n;
}

void ChildProcess::stop() {
  // Ctrl-C cannot be sent to a process group of its own; Ctrl-Break can,
  // and the child stops for it as for Ctrl-C.
  if (process_) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_);
}

long long ChildProcess::id() const {
  return id_;
}

ChildEnd ChildProcess::wait() {
  ChildEnd end;
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  end.interrupted = code == kCtrlCExit;
  end.exited = !end.interrupted && code < 0xC0000000U;
  end.code = static_cast<int>(code);
  return end;
}

std::string own_program() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n);
  const std::u8string utf8 = std::filesystem::path(path).u8string();
  return std::string(utf8.begin(), utf8.end());
}

// Statically linked, vantrelctl.exe starts as fast as a copy without libpq.
std::string unit_program() {
  return own_program();
}

void take_stop_requests() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void outlive_the_parent() {}

bool ansi_terminal(int stream) {
  HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

#else

ChildProcess::~ChildProcess() {
  if (pipe_ >= 0) close(pipe_);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         std::string& error) {
  int ends[2];
  // Close-on-exec: no other child inherits this one's pipe, so its end is
  // seen when this child ends.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  // The parent's own handlers give way to the default action in the child
  // (exec does that); what it blocks must not stay blocked there.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int failed =
      posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  if (failed) {
    close(ends[0]);
    pid_ = -1;
    error = "cannot start " + program + ": " + std::strerror(failed);
    return false;
  }
  pipe_ = ends[0];
  return true;
}

std::size_t ChildProcess::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(pipe_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

void ChildProcess::stop() {
  // The request this program had, so that the unit's row says what it was.
  const int request = g_stop.load();
  if (pid_ > 0) kill(pid_, request != 0 ? request : SIGTERM);
}

long long ChildProcess::id() const {
  return pid_;
}

ChildEnd ChildProcess::wait() {
  ChildEnd end;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    end.exited = true;
    end.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
    end.interrupted = end.signal == SIGTERM || end.signal == SIGINT || end.signal == SIGHUP;
  }
  return end;
}

std::string own_program() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string unit_program() {
  const std::string own = own_program();
  // Only beside this program's own file: never a name looked up in the
  // working folder when that file cannot be known.
  if (!std::filesystem::path(own).is_absolute()) return own;
  const std::filesystem::path worker = std::filesystem::path(own).parent_path() / "vantrelctl-unit";
  std::error_code ec;
  if (std::filesystem::is_regular_file(worker, ec) && access(worker.c_str(), X_OK) == 0)
    return worker.string();
  return own;
}

void take_stop_requests() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
  }
}

void outlive_the_parent() {
  ::signal(SIGPIPE, SIG_IGN);
}

bool ansi_terminal(int stream) {
  return isatty(stream) != 0;
}

#endif

bool stop_requested() {
  return g_stop.load() != 0;
}

void end_as_stopped() {
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef _WIN32
  std::_Exit(static_cast<int>(kCtrlCExit));
#else
  const int signal_number = g_stop.load() ? g_stop.load() : SIGTERM;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  std::_Exit(128 + signal_number);
#endif
}

}  // namespace vantrel::cli
