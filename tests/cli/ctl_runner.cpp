#include "ctl_runner.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sim_unit.h"

namespace vantrel::test {

std::map<std::string, std::string> CtlUnit::env(const std::string& settings) const {
  std::string all = "trace=" + trace().string();
  if (!settings.empty()) all = settings + ";" + all;
  return {{"VANTREL_SIM", all}, {"VANTREL_SIM_DIR", dir().string()}};
}

CtlResult run_ctl(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& input) {
  TempDir io;
  const auto in_path = io / "in", out_path = io / "out", err_path = io / "err";
  write_file(in_path, input);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VANTREL_USB_LIBRARY", VANTREL_SIM_LIBRARY, 1);
    unsetenv("VANTREL_SIM");
    unsetenv("vantreladmin");
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VANTRELCTL));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VANTRELCTL, argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  CtlResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

}  // namespace vantrel::test
