/*
 * Checks the bytes that commands put into their request packets and what they make of the answers.
 * The fixture's tests run a connection on FakeUnit: a test sets the answer in body before the
 * command and looks at the requests in sent afterwards. The last two tests use the program-wide
 * connection to a simulated unit instead, for state that must outlast a single command: EEPROM
 * contents and programmed flash.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "support/fake_unit.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::FakeUnit;

namespace {

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_test_handlers();
    // The fake's body and sent are static, shared between tests, so each test has to start from a
    // reset.
    FakeUnit::reset(driver);
  }
  // Declared before conn, which keeps a pointer to it: members are built in this order and
  // destroyed in reverse.
  UsbDriver driver;
  Connection conn{driver};
};

}  // namespace

TEST_F(Commands, ApplicationNameTakesTheCountedCharacters) {
  struct {
    uint8_t count;
    std::string name;
  } cases[] = {{0, ""},
               {5, "ABCDE"},
               {21, "ABCDEFGHIJKLMNOPQRSTU"},
               {200, "ABCDEFGHIJKLMNOPQRSTU"}};  // more than fits: what the packet holds
  for (auto& c : cases) {
    // The name fills bytes 3 to 23, after the status in byte 1 and the count in byte 2.
    for (int i = 0; i < 21; ++i) FakeUnit::body[3 + i] = static_cast<uint8_t>('A' + i);
    FakeUnit::body[1] = 2;
    FakeUnit::body[2] = c.count;
    conn.query_application();
    EXPECT_EQ(conn.app_name, c.name) << int(c.count);
    EXPECT_EQ(conn.app_status, 2);
  }
}

TEST_F(Commands, AddressesGoHighByteFirst) {
  read_eeprom_byte(2047, conn);
  read_eeprom_byte(256, conn);
  EXPECT_EQ(FakeUnit::sent[0][1], 'R');
  EXPECT_EQ(FakeUnit::sent[0][2], 0x07);
  EXPECT_EQ(FakeUnit::sent[0][3], 0xFF);
  EXPECT_EQ(FakeUnit::sent[1][2], 0x01);
  EXPECT_EQ(FakeUnit::sent[1][3], 0x00);
}

TEST_F(Commands, UnsetBytesKeepWhatTheLastCommandLeft) {
  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Eighteen bytes fill the whole data area, 6 to 23, so whatever the shorter record leaves alone
  // still shows 0xEE.
  std::vector<uint8_t> full(18, 0xEE);
  write_flash_record(0x1234, 0, full, conn);
  write_flash_record(0x0010, 0, data, conn);  // fills 6..21; 22 and 23 stay
  write_eeprom_byte(5, 0x42, conn);
  read_eeprom_byte(6, conn);
  const auto& f = FakeUnit::sent[1];
  EXPECT_EQ(f[4], 16);
  EXPECT_EQ(f[21], 16);
  EXPECT_EQ(f[22], 0xEE);
  EXPECT_EQ(f[23], 0xEE);
  const auto& w = FakeUnit::sent[2];
  EXPECT_EQ(w[4], 0x42);
  EXPECT_EQ(w[5], 0) << "the F record's type byte stays";
  EXPECT_EQ(w[6], 1) << "and its data";
  const auto& r = FakeUnit::sent[3];
  EXPECT_EQ(r[4], 0x42) << "R carries the written value on";
}

TEST_F(Commands, RejectedRecordIsReported) {
  // Byte 2 of the answer carries the result: 1 makes the write return false, 2 true.
  FakeUnit::body[2] = 1;
  EXPECT_FALSE(write_flash_record(0, 0, {}, conn));
  FakeUnit::body[2] = 2;
  EXPECT_TRUE(write_flash_record(0, 0, {}, conn));
}

TEST(SimulatedUnit, KeepsEepromAcrossRestartsWithoutClosing) {
  test::TempDir dir;
  {
    test::SimUnit unit("", dir / "unit");
    unit.open();
    write_eeprom_byte(100, 0x5A, connection());
    // No close: the program may end without closing the unit.
  }
  test::SimUnit again("", dir / "unit");
  again.open();
  EXPECT_EQ(read_eeprom_byte(100, connection()), 0x5A);
}

TEST(SimulatedUnit, ErasedFlashReportsStatus3AndRecordsNeedErasedBytes) {
  test::SimUnit unit;
  Connection& c = unit.open();
  c.query_application();
  EXPECT_LT(c.app_status, 3);
  EXPECT_EQ(c.app_name, "VTR-PUMP");
  const uint8_t zero[1] = {0x00}, ones[1] = {0xFF};
  EXPECT_TRUE(write_flash_record(0x8000, 0, zero, connection()));
  EXPECT_FALSE(write_flash_record(0x8000, 0, ones, connection()))
      << "writing 1 bits needs an erase";
  erase_flash(connection());
  c.query_application();
  EXPECT_EQ(c.app_status, 3);
  EXPECT_EQ(c.app_name, "");
  EXPECT_EQ(read_eeprom_byte(kErrorCodeAddress, connection()), 1);
  // The same record was refused before the erase, so the byte's old content decided it, not the
  // address.
  EXPECT_TRUE(write_flash_record(0x8000, 0, ones, connection()));
}
