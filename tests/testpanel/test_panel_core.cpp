/*
 * Checks the panel's logic without a window: the raw exchange, the tick counter, the EEPROM
 * fields, the shared RAM read and the L3 sequence. The fixture binds a driver of its own to
 * FakeUnit, whose static members set the answers and record each packet sent, and opens a
 * connection on it. Tests set those members, call one function and compare bytes, messages and
 * counters. The hanging-call tests at the end use a simulated unit in a child process instead,
 * because there the program really ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/common/fatal.h"
#include "core/testpanel/panel_core.h"
#include "support/fake_unit.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::FakeUnit;

namespace {

// FakeUnit's state is static and shared, so SetUp() resets it for each test; the driver,
// connection and panel state are new objects each time.
class PanelCore : public ::testing::Test {
 protected:
  void SetUp() override {
    test::install_test_handlers();
    test::take_messages();
    // Has to come before the device is found and opened, as both calls go through this driver.
    FakeUnit::reset(driver);
    conn.find_device();
    conn.open_device();
  }
  // Declared before conn, which is built from it and has to be destroyed first.
  UsbDriver driver;
  Connection conn{driver};
  TestPanelState panel;
};

// Pads the given bytes with zeros to a full packet. The list must not be longer than 24, or the
// copy runs past the end.
std::vector<uint8_t> packet(std::initializer_list<uint8_t> head) {
  std::vector<uint8_t> p(24, 0);
  std::copy(head.begin(), head.end(), p.begin());
  return p;
}

}  // namespace

TEST_F(PanelCore, RawRequestCarriesOutputsThenThePreviousResponse) {
  // Every byte is different, A0 to B7, so a response byte carried to the wrong position would
  // show.
  for (int i = 0; i < 24; ++i) FakeUnit::body[i] = static_cast<uint8_t>(0xA0 + i);
  conn.seq_num = 9;
  // A marker in the connection's own send buffer; finding it unchanged at the end shows that the
  // raw exchange uses another buffer.
  conn.tx_packet[0] = 0x55;

  panel.raw_exchange({.led1 = true, .led2 = true, .port1 = 15}, conn);
  EXPECT_EQ(FakeUnit::sent[0], packet({1, 1, 15})) << "bytes 3-23 start as zero";

  // 0x25 is 0010 0101; keeping bits 0 to 3 leaves 5.
  panel.raw_exchange({.led1 = false, .led2 = true, .port1 = 0x25}, conn);
  std::vector<uint8_t> expected(FakeUnit::body, FakeUnit::body + 24);
  expected[0] = 0;
  expected[1] = 1;
  expected[2] = 5;  // only bits 0-3 of port 1
  EXPECT_EQ(FakeUnit::sent[1], expected) << "bytes 3-23 come from the previous response";

  // Straight through the driver: no flush, no polling, no sequence number.
  EXPECT_EQ(FakeUnit::flushes, 0);
  EXPECT_EQ(FakeUnit::polls, 0);
  EXPECT_EQ(conn.seq_num, 9);
  EXPECT_EQ(conn.tx_packet[0], 0x55);
}

TEST_F(PanelCore, RawResponseIsDecoded) {
  struct {
    uint8_t body[5];
    IoInputs in;
  } cases[] = {
      {{2, 0, 0xF5, 255, 0}, {true, false, 0x05, 255, 0}},
      {{0, 1, 0x0A, 0, 255}, {false, true, 0x0A, 0, 255}},
  };
  for (auto& c : cases) {
    // Only the first five bytes are decoded. F5 gives port0 = 5, while io_packet keeps F5
    // unmasked.
    std::memcpy(FakeUnit::body, c.body, 5);
    IoInputs in = panel.raw_exchange({}, conn);
    EXPECT_EQ(in.button1, c.in.button1);
    EXPECT_EQ(in.button2, c.in.button2);
    EXPECT_EQ(in.port0, c.in.port0);
    EXPECT_EQ(in.analog1, c.in.analog1);
    EXPECT_EQ(in.analog2, c.in.analog2);
    EXPECT_EQ(panel.io_packet[2], c.body[2]) << "the whole response stays in io_packet";
  }
}

TEST_F(PanelCore, RawFailuresEndTheProgramWithTheirMessages) {
  struct {
    int write_status;
    uint32_t written;
    int read_status;
    uint32_t read;
    const char* message;
  } cases[] = {
      {4, 0, 0, 24,
       "Error writing to USB. Wrote  0 of  24 bytes. Application is aborting. Reset hardware and "
       "try again."},
      {0, 23, 0, 24,
       "Error writing to USB. Wrote  23 of  24 bytes. Application is aborting. Reset hardware and "
       "try again."},
      {0, 24, 0x12, 0,
       "Error writing to USB. Read  0 of  24 bytes S= 18. Application is aborting. Reset hardware "
       "and try again."},
      {0, 24, 0, 23,
       "Error writing to USB. Read  23 of  24 bytes S= 0. Application is aborting. Reset hardware "
       "and try again."},
  };
  // Either a nonzero status or a short count is a failure: 23 of 24 bytes fails even with status
  // 0. Numbers in the text carry a leading blank, and the read status is decimal, so 0x12 shows as
  // 18.
  for (auto& c : cases) {
    FakeUnit::write_status = c.write_status;
    FakeUnit::write_count = c.written;
    FakeUnit::read_status = c.read_status;
    FakeUnit::read_count = c.read;
    try {
      panel.raw_exchange({}, conn);
      // Reached only if the exchange returned normally, which would otherwise let the row pass
      // unnoticed.
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const test::FatalError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      // The status of the call that failed is kept; for a short count it is 0.
      EXPECT_EQ(conn.last_status, c.write_status ? c.write_status : c.read_status);
    }
  }
}

// The counter stays within 0 to 32767, the positive range of a signed 16-bit number, and never
// turns negative.
TEST_F(PanelCore, TickCounterGoesOnAtZeroAfter32767) {
  panel.tick();
  EXPECT_EQ(panel.timer_count, 1);
  panel.timer_count = 32766;
  panel.tick();
  EXPECT_EQ(panel.timer_count, 32767);
  panel.tick();
  EXPECT_EQ(panel.timer_count, 0);
}

TEST_F(PanelCore, EepromFieldsAreSentAsTyped) {
  // Data may be -32768 to 32767 and only its low byte is sent: 300 gives 44, -1 gives 255, -32768
  // gives 0.
  ASSERT_TRUE(panel_write_eeprom("2047", "300", conn));
  ASSERT_TRUE(panel_write_eeprom("32767", "-1", conn));
  ASSERT_TRUE(panel_write_eeprom(" 256 ", "-32768", conn));
  // An EEPROM read takes its result from byte 4 of the response.
  FakeUnit::body[4] = 12;
  EXPECT_EQ(panel_read_eeprom("2047", conn), std::optional<uint8_t>(12));
  const auto& s = FakeUnit::sent;
  EXPECT_EQ((std::vector<uint8_t>{s[0][1], s[0][2], s[0][3], s[0][4]}),
            (std::vector<uint8_t>{'W', 0x07, 0xFF, 44}));
  EXPECT_EQ((std::vector<uint8_t>{s[1][2], s[1][3], s[1][4]}),
            (std::vector<uint8_t>{0x7F, 0xFF, 0xFF}))
      << "an address above 2047 goes out unchanged; -1 writes 255";
  // The blanks around 256 are accepted; 256 is 0x0100, so the address bytes are 1 and 0.
  EXPECT_EQ((std::vector<uint8_t>{s[2][2], s[2][3], s[2][4]}), (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ((std::vector<uint8_t>{s[3][1], s[3][2], s[3][3]}),
            (std::vector<uint8_t>{'R', 0x07, 0xFF}));
  EXPECT_EQ(test::take_messages(), "");
}

TEST_F(PanelCore, BadFieldTextGivesAMessageAndNoExchange) {
  struct {
    const char* read_address;  // null: the write fields are tried
    const char* write_address;
    const char* write_data;
    const char* message;
  } cases[] = {
      {"", nullptr, nullptr, kReadAddressMessage},
      {"abc", nullptr, nullptr, kReadAddressMessage},
      {"-1", nullptr, nullptr, kReadAddressMessage},
      {"32768", nullptr, nullptr, kReadAddressMessage},
      {"0x10", nullptr, nullptr, kReadAddressMessage},
      {nullptr, "1.5", "0", kWriteAddressMessage},
      {nullptr, "-5", "0", kWriteAddressMessage},
      {nullptr, "x", "x", kWriteAddressMessage},
      {nullptr, "10", "40000", kWriteDataMessage},
      {nullptr, "10", "", kWriteDataMessage},
      {nullptr, "10", "1 2", kWriteDataMessage},
  };
  // The row with x in both write fields shows that the address is checked first, as only its
  // message appears. Taking the messages in each round also proves there is exactly one per call.
  for (auto& c : cases) {
    if (c.read_address)
      EXPECT_FALSE(panel_read_eeprom(c.read_address, conn)) << c.read_address;
    else
      EXPECT_FALSE(panel_write_eeprom(c.write_address, c.write_data, conn)) << c.write_address;
    EXPECT_EQ(test::take_messages(), std::string(c.message) + "\n");
  }
  EXPECT_TRUE(FakeUnit::sent.empty());
}

TEST_F(PanelCore, SharedRamReadAsksForOneByte) {
  // A shared RAM read takes its result from byte 2 of the response, unlike the EEPROM read.
  FakeUnit::body[2] = 0x5A;
  EXPECT_EQ(read_shared_ram_byte(128, conn), 0x5A);
  EXPECT_EQ((std::vector<uint8_t>(FakeUnit::sent[0].begin() + 1, FakeUnit::sent[0].begin() + 4)),
            (std::vector<uint8_t>{'r', 1, 128}));
}

// The second request skips one number and the third takes the next. The counter goes from 255 to
// 1, leaving out 0: from 254 it steps over 255 to 1, then to 2.
TEST_F(PanelCore, L3SequenceRunsAheadOfTheCounter) {
  struct {
    uint8_t start;
    uint8_t bytes[3];
    uint8_t end;
  } cases[] = {{10, {10, 12, 13}, 13}, {253, {253, 255, 1}, 1}, {254, {254, 1, 2}, 2}};
  for (auto& c : cases) {
    FakeUnit::sent.clear();
    conn.seq_num = c.start;
    send_l3_sequence(conn);
    // An extra command, sent only to show which number follows the sequence.
    read_eeprom_byte(0, conn);
    const auto& s = FakeUnit::sent;
    ASSERT_EQ(s.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s[i][0], c.bytes[i]) << int(c.start) << " request " << i;
    EXPECT_EQ(s[3][0], c.end) << "the next command repeats the third request's number";
    EXPECT_EQ((std::vector<uint8_t>{s[0][1], s[0][2], s[1][1], s[1][2]}),
              (std::vector<uint8_t>{'L', 1, 'L', 2}));
    std::vector<uint8_t> w = {'w', 16, 35};
    for (uint8_t i = 1; i <= 16; ++i) w.push_back(i);
    EXPECT_EQ(std::vector<uint8_t>(s[2].begin() + 1, s[2].begin() + 20), w);
  }
}

// The raw exchange is watched like every other: a driver call that never
// returns ends the program with the read-failure message (in a process of
// its own), instead of holding the panel for ever.
class HangingRawExchange : public ::testing::TestWithParam<const char*> {};

TEST_P(HangingRawExchange, EndsTheProgramWithTheReadFailure) {
  // This style runs the test program anew for the child instead of carrying on from a fork, which
  // matters when threads are involved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string settings = GetParam();
  // The unit is created inside the statement, so it exists only in the child. The exit code must
  // be 3 and the message must appear on standard error.
  EXPECT_EXIT(
      {
        test::SimUnit unit(settings);
        set_fatal_handler(nullptr);  // print and end, as the programs do
        TestPanelState panel;
        panel.raw_exchange({}, unit.open());
      },
      ::testing::ExitedWithCode(3), kReadFailedMessage);
}

// A hanging write is expected to end with the same read-failure message as a hanging read.
INSTANTIATE_TEST_SUITE_P(EitherCall, HangingRawExchange,
                         ::testing::Values("fail=hang_write@1", "fail=hang_read@1"));
