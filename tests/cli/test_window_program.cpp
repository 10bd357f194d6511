// The window program's fatal path, run as a person would meet it: the built
// `vantrel` against a simulated unit that fails during start-up. The fatal
// message box closes itself (VANTREL_CLOSE_FATAL_BOX), so no one has to
// press OK.

#include <gtest/gtest.h>

#include "core/comm/connection.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

const std::string kWindowProgram = std::string(VANTREL_BIN_DIR) + "/vantrel";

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
    auto env = unit.env(c.settings);
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["VANTREL_CLOSE_FATAL_BOX"] = "1";
    auto p = spawn_ctl({}, env, "", kWindowProgram);
    auto r = wait_ctl(p);
    EXPECT_EQ(r.status, 1) << r.err;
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
  auto env = unit.env();
  env["QT_QPA_PLATFORM"] = "offscreen";
  env["VANTREL_CLOSE_FATAL_BOX"] = "1";
  auto p = spawn_ctl({"--help"}, env, "", kWindowProgram);
  auto r = wait_ctl(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: vantrel [OPTION]\n", 0), 0u) << r.out;
  for (const char* option : {"--help", "--test-panel", "VANTREL_USB_LIBRARY"})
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
