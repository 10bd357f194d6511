#include <gtest/gtest.h>

#include <cstring>

#include "comm/commands.h"
#include "comm/connection.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"

using namespace vantrel;
using test::FatalError;
using test::SimUnit;

namespace {

std::string fatal_message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace

TEST(SequenceNumbers, StartAtOneAndSkip255) {
  SimUnit unit;
  Connection& c = unit.open();
  unit.clear_trace();
  read_eeprom_byte(0);
  c.seq_num = 254;
  read_eeprom_byte(0);
  read_eeprom_byte(0);
  auto rq = unit.requests();
  ASSERT_EQ(rq.size(), 3u);
  EXPECT_EQ(rq[0][0], 1);
  EXPECT_EQ(rq[1][0], 254);
  EXPECT_EQ(rq[2][0], 0);
  EXPECT_EQ(c.seq_num, 1);
}

struct FailCase {
  const char* setting;
  const char* message;
};

class ExchangeFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(ExchangeFailures, EndWithTheirMessage) {
  SimUnit unit(std::string("fail=") + GetParam().setting);
  unit.open();
  read_eeprom_byte(1);  // the first write after opening succeeds
  EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(1); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, ExchangeFailures,
    ::testing::Values(
        FailCase{"short_write@2", kWriteFailedMessage},
        FailCase{"write_status@2", kWriteFailedMessage},
        FailCase{"no_answer@2", kReadFailedMessage}, FailCase{"queue_status@2", kReadFailedMessage},
        FailCase{"read_status@2", kReadFailedMessage}, FailCase{"short_read@2", kReadFailedMessage},
        // Sent 2, answered 2 ^ 0x80.
        FailCase{"bad_seq@2", "Error executing command  Seqnum R=  130 Seqnum T=  2"}));

TEST(ExchangeFailures, SequenceMessageShowsBothNumbersAsNumberText) {
  SimUnit unit("fail=bad_seq@1");
  Connection& c = unit.open();
  c.seq_num = 8;
  EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(0); }),
            "Error executing command  Seqnum R=  136 Seqnum T=  8");
  EXPECT_EQ(c.seq_num, 8) << "a failed exchange does not advance the number";
}

TEST(ExchangeFailures, AnswerThatNeverComesEndsAfterTheTimeLimit) {
  SimUnit unit("fail=no_answer@1");
  Connection& c = unit.open();
  c.response_limit = std::chrono::milliseconds(50);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(0); }), kReadFailedMessage);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(ExchangeFailures, EraseGetsTheLongerLimit) {
  SimUnit unit("fail=no_answer@1,no_answer@2");
  Connection& c = unit.open();
  c.response_limit = std::chrono::milliseconds(20);
  c.erase_response_limit = std::chrono::milliseconds(300);
  auto t0 = std::chrono::steady_clock::now();
  fatal_message_of([] { read_eeprom_byte(0); });
  auto t1 = std::chrono::steady_clock::now();
  fatal_message_of([] { erase_flash(); });
  auto t2 = std::chrono::steady_clock::now();
  EXPECT_LT(t1 - t0, std::chrono::milliseconds(250));
  EXPECT_GE(t2 - t1, std::chrono::milliseconds(300));
}

struct FindCase {
  const char* settings;
  bool found;
  int device_number;
};

class DeviceSearch : public ::testing::TestWithParam<FindCase> {};

TEST_P(DeviceSearch, ChoosesTheHighestExactMatch) {
  SimUnit unit(GetParam().settings);
  Connection c;
  EXPECT_EQ(c.find_device(), GetParam().found);
  if (GetParam().found) {
    EXPECT_EQ(c.device_number, GetParam().device_number);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceSearch,
                         ::testing::Values(FindCase{"", true, 0},
                                           FindCase{"devices=other,vantrel,x", true, 1},
                                           FindCase{"devices=vantrel,vantrel", true, 1},
                                           FindCase{"devices=", false, 0},  // nothing attached
                                           FindCase{"devices=Vantrel,vantrel2,vantre,", false, 0},
                                           FindCase{"count_status=3", false, 0}));

TEST(DeviceSearch, OpeningFailureIsFatal) {
  SimUnit unit("open_status=5");
  Connection c;
  ASSERT_TRUE(c.find_device());
  EXPECT_EQ(fatal_message_of([&] { c.open_device(); }), kOpenFailedMessage);
}

TEST(Buffers, BytesToStringStopsAtZeroOr256) {
  uint8_t buffer[300];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(bytes_to_string(buffer).size(), 256u);
  buffer[3] = 0;
  EXPECT_EQ(bytes_to_string(buffer), "xxx");
  fill_bytes(buffer, 7, 5);
  EXPECT_EQ(buffer[4], 7);
  EXPECT_EQ(buffer[5], 'x');
}
