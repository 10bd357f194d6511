/*
 * Runs the vantrelctl program in a child process and gathers its exit status, output and errors.
 * The three standard streams are files in one folder per run: spawn_ctl creates it and fills in
 * the input, and wait_ctl reads the results and deletes it, so a process is waited for once.
 * CtlUnit::env builds the variables that point a run at its simulated unit and folders.
 */
#include "ctl_runner.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/sim_unit.h"

namespace vantrel::test {

std::map<std::string, std::string> CtlUnit::env(const std::string& settings) const {
  std::string all = "trace=" + trace().string();
  // Settings come first, joined by a semicolon: "worn=259" becomes "worn=259;trace=" and the trace
  // path.
  if (!settings.empty()) all = settings + ";" + all;
  return {{"VANTREL_SIM", all},
          {"VANTREL_SIM_DIR", dir().string()},
          {"VANTREL_DATA_DIR", data().string()}};
}

namespace {

// Whether this test program runs in the scratch home ctest's launcher made
// (tests/support/scratch-home), whose environment the children inherit.
bool is_scratch_home() {
  const char* home = std::getenv("HOME");
  const char* scratch = std::getenv("VANTREL_TEST_HOME");
  return home && scratch && *scratch && std::string(home) == scratch;
}

// A program run by hand: its child gets what the launcher would give it (a
// home of its own, nothing that names the user's server, libpq's settings,
// the operator or the data folder), before the test's own variables.
void scratch_environment(const std::filesystem::path& home) {
  // Names are gathered first, since unsetenv changes the environ array this loop walks.
  std::vector<std::string> names;
  for (char** variable = environ; *variable; ++variable) {
    const std::string_view entry(*variable);
    const std::string name(entry.substr(0, entry.find('=')));
    if (name.starts_with("PG") || name.starts_with("XDG_") || name == "VANTREL_RECORD_SERVER" ||
        name == "VANTREL_OPERATOR" || name == "VANTREL_DATA_DIR")
      names.push_back(name);
  }
  for (const auto& name : names) unsetenv(name.c_str());
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (home / ".config").c_str(), 1);
}

}  // namespace

CtlProcess spawn_ctl(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& input,
                     const std::string& program) {
  static int counter = 0;
  CtlProcess p;
  // Process id and counter together keep apart the runs of parallel test programs and several runs
  // of one.
  p.io = std::filesystem::temp_directory_path() /
         ("vantrelctl-io-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(p.io);
  write_file(p.io / "in", input);
  const std::string exe = program.empty() ? VANTRELCTL : program;
  const bool scratch_home = is_scratch_home();
  if (!scratch_home) std::filesystem::create_directories(p.io / "home" / ".config");
  p.pid = fork();
  if (p.pid == 0) {
    if (!scratch_home) scratch_environment(p.io / "home");
    setenv("VANTREL_USB_LIBRARY", VANTREL_SIM_LIBRARY, 1);
    // Inherited settings go before env is applied, so a test's own values win, even over the
    // library set above.
    unsetenv("VANTREL_SIM");
    unsetenv("vantreladmin");
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int in = open((p.io / "in").c_str(), O_RDONLY);
    int out = open((p.io / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((p.io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only if execv fails; _exit ends the child without flushing stdio buffers copied from
    // the parent or running its exit handlers.
    _exit(127);
  }
  return p;
}

CtlResult wait_ctl(CtlProcess& p, long* max_rss_kb) {
  int wstatus = 0;
  rusage usage{};
  wait4(p.pid, &wstatus, 0, &usage);
  if (max_rss_kb) *max_rss_kb = usage.ru_maxrss;
  CtlResult r;
  // A child killed by a signal reports 128 plus the signal's number, as shells do: signal 11 gives
  // 139.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(p.io / "out");
  r.err = read_file(p.io / "err");
  // With an error code, a folder that cannot be removed does not throw and lose the result.
  std::error_code ec;
  std::filesystem::remove_all(p.io, ec);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last newline is left out: "a\nb" gives only "a".
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

CtlResult run_ctl(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& input) {
  CtlProcess p = spawn_ctl(args, env, input);
  return wait_ctl(p);
}

}  // namespace vantrel::test
