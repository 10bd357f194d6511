// The window program's fatal path, run as a person would meet it: the built
// `vantrel` against a simulated unit that fails during start-up. The fatal
// message box closes itself (VANTREL_CLOSE_FATAL_BOX), so no one has to
// press OK.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include "core/comm/connection.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

const std::string kWindowProgram = std::string(VANTREL_BIN_DIR) + "/vantrel";

// The window program's environment: the unit's, the offscreen platform, a
// fatal box that closes itself, and a home, settings and data of the test's
// own, so that the user's (recent files, the safety net turned on) play no
// part and nothing is left in them.
std::map<std::string, std::string> program_env(const CtlUnit& unit, const std::string& settings) {
  auto env = unit.env(settings);
  env["QT_QPA_PLATFORM"] = "offscreen";
  env["VANTREL_CLOSE_FATAL_BOX"] = "1";
  env["HOME"] = (unit.root / "home").string();
  env["XDG_CONFIG_HOME"] = (unit.root / "home" / "config").string();
  env["XDG_DATA_HOME"] = (unit.root / "home" / "data").string();
  env["XDG_CACHE_HOME"] = (unit.root / "home" / "cache").string();
  std::filesystem::create_directories(unit.root / "home");
  return env;
}

// The processes still running the window program from `folder`'s unit:
// none may outlive the one the test started.
int programs_running_with(const std::filesystem::path& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string environ = read_file(entry.path() / "environ");
    n += !environ.empty() && environ.find(folder.string()) != std::string::npos &&
         read_file(entry.path() / "cmdline").find(kWindowProgram) != std::string::npos;
  }
  return n;
}

// The arguments of the copy of the window program that shows a stuck
// program's box (started from `folder`'s unit), once it runs; empty when
// none came within the time.
std::vector<std::string> box_copy_arguments(const std::filesystem::path& folder) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string cmdline = read_file(entry.path() / "cmdline");
      if (cmdline.find("--fatal-message-box") == std::string::npos ||
          read_file(entry.path() / "environ").find(folder.string()) == std::string::npos)
        continue;
      std::vector<std::string> args;
      for (std::size_t at = 0, end; at < cmdline.size(); at = end + 1) {
        end = std::min(cmdline.find('\0', at), cmdline.size());
        args.push_back(cmdline.substr(at, end - at));
      }
      return args;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace

// Start-up asks 'A' then 'a'. Whatever way the exchange fails, the program
// shows the message, ends with status 1, and sends nothing after the failure.
TEST(WindowProgram, AFailedExchangeEndsTheProgramWithItsMessage) {
  struct {
    const char* settings;
    std::size_t requests;
    std::string message;
  } cases[] = {
      {"fail=read_status@2", 2, kReadFailedMessage},
      {"fail=write_status@1", 1, kWriteFailedMessage},
      {"fail=bad_seq@1", 1, "Error executing command  Seqnum R=  129 Seqnum T=  1"},
      // The driver's read never returns: the watchdog ends the program.
      {"fail=hang_read@2", 2, kReadFailedMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    TempDir tmp;
    CtlUnit unit{tmp.path()};
    auto env = program_env(unit, c.settings);
    const bool stuck = std::string(c.settings).find("hang") != std::string::npos;
    // The box of a stuck program is shown by a copy of it: open long enough
    // for the test to see which message it was given.
    if (stuck) env["VANTREL_CLOSE_FATAL_BOX"] = "3000";
    auto p = spawn_ctl({}, env, "", kWindowProgram);
    if (stuck) {
      const std::vector<std::string> args = box_copy_arguments(tmp.path());
      ASSERT_GE(args.size(), 3u) << ::testing::PrintToString(args);
      EXPECT_EQ(args[0], kWindowProgram);
      EXPECT_EQ(args[2], c.message);
    }
    auto r = wait_ctl(p);
    EXPECT_EQ(r.status, 1) << r.err;
    // No copy runs on after the program.
    EXPECT_EQ(programs_running_with(tmp.path()), 0);
    // Once, on a line of its own (the platform may add notes of its own).
    const std::string line = c.message + "\n";
    const auto at = r.err.find(line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
    EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
    EXPECT_EQ(requests_in(unit.trace()).size(), c.requests);
  }
}

// --help prints the options and ends, before any window or unit: no
// display is needed and the unit is never asked. An option the program does
// not know ends it the same way, as a usage error.
TEST(WindowProgram, HelpPrintsTheOptionsAndEnds) {
  TempDir tmp;
  CtlUnit unit{tmp.path()};
  const auto env = program_env(unit, "");
  auto p = spawn_ctl({"--help"}, env, "", kWindowProgram);
  auto r = wait_ctl(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: vantrel [OPTION] [FILE.cst]\n", 0), 0u) << r.out;
  for (const char* option : {"--help", "--test-panel", "--constants-file", "VANTREL_USB_LIBRARY"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;

  p = spawn_ctl({"--frobnicate"}, env, "", kWindowProgram);
  r = wait_ctl(p);
  EXPECT_EQ(r.status, 2);
  // On a line of its own (the platform may add notes of its own).
  const std::string line = "vantrel: unknown option --frobnicate (see vantrel --help)\n";
  const auto at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
  EXPECT_EQ(read_file(unit.trace()), "");
}

// The test's own display and platform, away while the window program is
// started as it is from a shell without a display.
class NoDisplay {
 public:
  explicit NoDisplay(const char* platform) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      if (const char* value = std::getenv(name)) kept_[name] = value;
      unsetenv(name);
    }
    if (platform) setenv("QT_QPA_PLATFORM", platform, 1);
  }
  ~NoDisplay() {
    unsetenv("QT_QPA_PLATFORM");
    for (const auto& [name, value] : kept_) setenv(name.c_str(), value.c_str(), 1);
  }
  NoDisplay(const NoDisplay&) = delete;
  NoDisplay& operator=(const NoDisplay&) = delete;

 private:
  std::map<std::string, std::string> kept_;
};

// Without a display, the options are checked before anything needs one: an
// option the program does not know, or options that do not go together,
// end it with status 2 and the usage, as --help does, whatever the
// platform; Qt's own options are still Qt's.
TEST(WindowProgram, OptionsAreCheckedBeforeAnyDisplay) {
  TempDir tmp;
  CtlUnit unit{tmp.path()};
  auto env = program_env(unit, "");
  env.erase("QT_QPA_PLATFORM");
  const std::string other = (tmp.path() / "other.cst").string();
  write_file(other, "Application - VTR-OTHER\r\n:0101000300FF\r\n:00000001FF\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"--bogus"}, "vantrel: unknown option --bogus (see vantrel --help)\n"},
      {{"--test-panel", "-x"}, "vantrel: unknown option -x (see vantrel --help)\n"},
      {{"--constants-file"}, "vantrel: --constants-file needs a file (see vantrel --help)\n"},
      {{"--test-panel", other},
       "vantrel: --constants-file opens no unit for the test panel (see vantrel --help)\n"},
      {{other, "second.cst"}, "vantrel: unknown option second.cst (see vantrel --help)\n"},
      {{"--definitions"}, "vantrel: --definitions needs a file (see vantrel --help)\n"},
      {{"--definitions", "x.def"},
       "vantrel: --definitions goes with a constants file; a unit's definitions are its "
       "application's (see vantrel --help)\n"},
  };
  for (const char* platform : {static_cast<const char*>(nullptr), "xcb"}) {
    NoDisplay away(platform);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(platform ? platform : "no platform") + ": " + c.args[0]);
      auto p = spawn_ctl(c.args, env, "", kWindowProgram);
      auto r = wait_ctl(p);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("usage: vantrel [OPTION] [FILE.cst]\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    // Qt's own option (the platform, here) goes to Qt: the file named after
    // it is opened, and refused as it is with a display.
    auto p = spawn_ctl({"-platform", "offscreen", other}, env, "", kWindowProgram);
    auto r = wait_ctl(p);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("vantrel: No definitions file beside the program"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("gives the application VTR-OTHER that other.cst names"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(read_file(unit.trace()), "");
}

// A constants file the table cannot open (named after --constants-file, or
// alone as the desktop names it) ends the program with the reason, before
// any driver library is loaded: the one named does not exist, and the unit
// is never asked.
TEST(WindowProgram, ARefusedConstantsFileEndsItWithoutADriver) {
  TempDir tmp;
  CtlUnit unit{tmp.path()};
  auto env = program_env(unit, "");
  env["VANTREL_USB_LIBRARY"] = (tmp.path() / "no-such-library.so").string();
  const std::string file = (tmp.path() / "other.cst").string();
  write_file(file, "Application - VTR-OTHER\r\n:0101000300FF\r\n:00000001FF\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--constants-file", file}, std::vector<std::string>{file}}) {
    auto p = spawn_ctl(args, env, "", kWindowProgram);
    auto r = wait_ctl(p);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("vantrel: No definitions file beside the program (" VANTREL_BIN_DIR
                         "/) gives the application VTR-OTHER that other.cst names: looked at "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no-such-library"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(unit.trace()), "");
}

// Definitions whose file is not named after their application text (the
// text the file's "Application - " line holds): a copy of the program beside
// them finds them by that text, and --definitions names them outright. The
// table stays open until the test ends it; a file refused ends the program
// at once with status 2.
TEST(WindowProgram, TheDefinitionsAreFoundByTheirApplicationText) {
  namespace fs = std::filesystem;
  TempDir tmp;
  CtlUnit unit{tmp.path()};
  auto env = program_env(unit, "");
  env["VANTREL_USB_LIBRARY"] = (tmp.path() / "no-such-library.so").string();
  const fs::path fixture = fs::path(VANTREL_FIXTURES_DIR) / "definitions-apart" / "pump-line-2.def";
  const fs::path app = tmp.path() / "app";
  fs::create_directories(app);
  fs::copy_file(kWindowProgram, app / "vantrel");
  fs::copy_file(fixture, app / "pump-line-2.def");
  std::string text = read_file(fs::path(VANTREL_SAMPLES_DIR) / "VTR-PUMP" / "VTR-PUMP.cst");
  text.replace(text.find("Application - VTR-PUMP"), 22, "Application - Pump Line 2");
  const std::string line2 = (tmp.path() / "line2.cst").string();
  write_file(line2, text);

  const struct {
    std::string program;
    std::vector<std::string> args;
  } opened[] = {
      {(app / "vantrel").string(), {line2}},
      {kWindowProgram, {"--definitions", fixture.string(), line2}},
      {kWindowProgram, {"--definitions", fixture.string(), "--constants-file", line2}},
  };
  for (const auto& c : opened) {
    SCOPED_TRACE(c.program + " " + ::testing::PrintToString(c.args));
    auto p = spawn_ctl(c.args, env, "", c.program);
    // A refusal ends it within a fraction of this.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    int status = 0;
    EXPECT_EQ(waitpid(p.pid, &status, WNOHANG), 0) << "it ended: the file was refused";
    kill(p.pid, SIGTERM);
    const CtlResult r = wait_ctl(p);
    EXPECT_EQ(r.err.find("vantrel: "), std::string::npos) << r.err;
  }

  // Named outright, they must be the file's application's.
  const std::string pump = (tmp.path() / "pump.cst").string();
  write_file(pump, read_file(fs::path(VANTREL_SAMPLES_DIR) / "VTR-PUMP" / "VTR-PUMP.cst"));
  auto p = spawn_ctl({"--definitions", fixture.string(), pump}, env, "", kWindowProgram);
  const CtlResult r = wait_ctl(p);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("vantrel: pump-line-2.def gives the application Pump Line 2, but pump.cst "
                       "names VTR-PUMP; nothing was opened."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(unit.trace()), "");
}
