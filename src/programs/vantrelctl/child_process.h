#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vantrel::cli {

// How a child process ended.
struct ChildEnd {
  bool exited = false;       // by its own exit, `code` its status
  int code = 0;              // the exit status; on Windows also an NTSTATUS of a crash
  bool interrupted = false;  // ended by the stop request (a signal, Ctrl-C, Ctrl-Break)
  int signal = 0;            // POSIX: the signal that ended it
};

// One copy of vantrelctl serving one unit: started with its standard output
// and standard error into one pipe that the parent reads, its standard input
// nothing. It runs in a process group of its own, so that Ctrl-C at the
// terminal reaches the parent alone, which passes it on once (a second
// request would end the child at once, not between two exchanges).
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program `program` (a path) with `arguments` (Windows-1252
  // text, as vantrelctl reads its own). False with `error` when it cannot.
  bool start(const std::string& program, const std::vector<std::string>& arguments,
             std::string& error);
  // Reads what the child wrote, blocking; 0 at the pipe's end (the child
  // ended, or closed both streams).
  std::size_t read(char* buffer, std::size_t size);
  // Asks the child to stop between two exchanges: the signal this program
  // was asked to stop by (Ctrl-C's SIGINT, SIGTERM, SIGHUP; SIGTERM when
  // none), on Windows Ctrl-Break to its process group.
  void stop();
  // Waits for the child's end.
  ChildEnd wait();
  // The child's process id, for whoever watches the run from outside.
  long long id() const;

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* pipe_ = nullptr;
  unsigned long id_ = 0;
#else
  int pid_ = -1;
  int pipe_ = -1;
#endif
};

// This program's own file, for starting copies of it.
std::string own_program();

// The program a unit's child of a run on many units is: vantrelctl-unit
// beside this program (vantrelctl without a team's record, whose start loads
// no libpq), else this program itself.
std::string unit_program();

// From now on Ctrl-C, SIGTERM and SIGHUP (Windows: Ctrl-C, Ctrl-Break, the
// console closed) only set stop_requested(): the parent of many units stops
// its children and then ends itself.
void take_stop_requests();
bool stop_requested();
// Ends the program as the stop request would have ended it.
[[noreturn]] void end_as_stopped();

// In a unit's child: its parent's end (killed outright: nobody asked the
// unit to stop) leaves it writing into a pipe that nobody reads. It goes on
// all the same, its lines lost: it finishes its unit, which a stop in the
// middle of a load would leave without an application, and completes its
// rows. (On POSIX such a write would end it by SIGPIPE; on Windows it only
// fails.)
void outlive_the_parent();

// True when `stream` (1 standard output, 2 standard error) is a terminal
// that understands the cursor movements of ANSI escapes.
bool ansi_terminal(int stream);

}  // namespace vantrel::cli
