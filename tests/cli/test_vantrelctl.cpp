#include <gtest/gtest.h>

#include "comm/connection.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"

using namespace vantrel;
using namespace vantrel::test;

class Vantrelctl : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlUnit unit{tmp.path()};
};

TEST_F(Vantrelctl, ListsEveryDeviceWithItsString) {
  auto r = run_ctl({"list"}, unit.env("devices=other,vantrel"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 other\n1 vantrel\n");
}

TEST_F(Vantrelctl, WritesAndReadsAnEepromByte) {
  EXPECT_EQ(run_ctl({"write", "300", "171"}, unit.env()).status, 0);
  auto r = run_ctl({"read", "300"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "171\n");
}

TEST_F(Vantrelctl, UsageErrorsExitWith2) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"read"}, {"read", "2048"}, {"write", "1", "256"},
           {"--device"}, {"--device", "x", "read", "1"}, {"--bogus", "list"}}) {
    auto r = run_ctl(args, unit.env());
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("vantrelctl: "), std::string::npos);
  }
}

TEST_F(Vantrelctl, UnitFailuresExitWith3AndTheProgramsMessage) {
  struct {
    const char* settings;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"devices=", {"read", "1"}, kFindFailedMessage},
      {"open_status=2", {"read", "1"}, kOpenFailedMessage},
      {"devices=vantrel,other", {"--device", "1", "read", "1"}, kFindFailedMessage},
      {"fail=write_status@1", {"read", "1"}, kWriteFailedMessage},
      {"fail=read_status@1", {"write", "1", "2"}, kReadFailedMessage},
  };
  for (const auto& c : cases) {
    auto r = run_ctl(c.args, unit.env(c.settings));
    EXPECT_EQ(r.status, 3) << c.settings;
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.settings;
  }
}

TEST_F(Vantrelctl, DeviceOptionOpensThatUnit) {
  auto r = run_ctl({"--device", "0", "read", "2047"}, unit.env("devices=vantrel,vantrel"));
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Vantrelctl, MissingDriverLibraryIsAUnitFailureNamingIt) {
  auto r = run_ctl({"--usb-library", "/nonexistent/libx.so", "read", "1"}, unit.env());
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("/nonexistent/libx.so"), std::string::npos) << r.err;
}

TEST_F(Vantrelctl, InfoShowsWhatTheUnitReports) {
  auto r = run_ctl({"info"}, unit.env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Monitor version: MON 2.04\nApplication: VTR-PUMP\nSerial number: MRZ3-000417\n"
            "Error code: ERRORCODE= 0 - No Error\n");
}
