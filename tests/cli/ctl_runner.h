#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vantrel::test {

struct CtlResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the built vantrelctl with `args`, the simulated unit as its driver
// library and `env` added to the environment (VANTREL_SIM, VANTREL_SIM_DIR,
// ...), `input` on standard input.
CtlResult run_ctl(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {},
                  const std::string& input = "");

// The same, started and left running: spawn_ctl returns at once, wait_ctl
// collects the result.
struct CtlProcess {
  int pid = -1;
  std::filesystem::path io;
};
CtlProcess spawn_ctl(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& input = "", const std::string& program = "");
// `max_rss_kb`, when given, gets the most memory the program held (kB).
CtlResult wait_ctl(CtlProcess& process, long* max_rss_kb = nullptr);

// The lines of a program's output, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// A unit folder with a fresh simulated unit in it, the trace file its runs
// append to, and the data folder of their service record and backups.
struct CtlUnit {
  std::filesystem::path root;
  std::filesystem::path dir() const { return root / "unit"; }
  std::filesystem::path trace() const { return root / "trace.txt"; }
  std::filesystem::path data() const { return root / "data"; }
  std::map<std::string, std::string> env(const std::string& settings = "") const;
};

}  // namespace vantrel::test
