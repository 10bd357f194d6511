#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/comm/answer_wait.h"
#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/common/fatal.h"
#include "core/common/waiting.h"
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

// The program-wide driver with one function counted: the counting function
// forwards to the simulated unit's.
struct CountingDriver {
  static inline SI_CheckRXQueue_t real_check = nullptr;
  static inline SI_GetProductString_t real_product = nullptr;
  static inline long checks = 0, products = 0;

  static int check(void* h, uint32_t* n, uint32_t* s) {
    ++checks;
    return real_check(h, n, s);
  }
  static int product(uint32_t device, void* buffer, uint32_t options) {
    // Far more than any search should ask: fail now rather than search for minutes.
    if (++products > 100000) throw std::runtime_error("searched 100000 devices");
    return real_product(device, buffer, options);
  }

  explicit CountingDriver(Connection& c) : conn(c) {
    const UsbDriver& d = *c.driver;
    counted.SI_GetNumDevices = d.SI_GetNumDevices;
    counted.SI_GetProductString = product;
    counted.SI_SetTimeouts = d.SI_SetTimeouts;
    counted.SI_Open = d.SI_Open;
    counted.SI_Close = d.SI_Close;
    counted.SI_FlushBuffers = d.SI_FlushBuffers;
    counted.SI_Write = d.SI_Write;
    counted.SI_Read = d.SI_Read;
    counted.SI_CheckRXQueue = check;
    real_check = d.SI_CheckRXQueue;
    real_product = d.SI_GetProductString;
    checks = products = 0;
    conn.driver = &counted;
  }
  ~CountingDriver() { conn.driver = &usb_driver(); }

  Connection& conn;
  UsbDriver counted;
};

}  // namespace

TEST(SequenceNumbers, StartAtOneAndSkip255) {
  SimUnit unit;
  Connection& c = unit.open();
  unit.clear_trace();
  read_eeprom_byte(0, connection());
  c.seq_num = 254;
  read_eeprom_byte(0, connection());
  read_eeprom_byte(0, connection());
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
  read_eeprom_byte(1, connection());  // the first write after opening succeeds
  EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(1, connection()); }), GetParam().message);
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
  EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(0, connection()); }),
            "Error executing command  Seqnum R=  136 Seqnum T=  8");
  EXPECT_EQ(c.seq_num, 8) << "a failed exchange does not advance the number";
}

// The time limit is what ends a wait: an answer that never comes fails, one
// that comes later than the limit fails, one that comes well within it is
// waited for. (How long the waits take is bench/'s to measure.)
TEST(ExchangeFailures, AnAnswerIsWaitedForUpToTheTimeLimit) {
  struct Case {
    const char* unit;
    std::chrono::milliseconds limit;
    const char* failure;
  };
  for (const Case& c :
       {Case{"fail=no_answer@1", std::chrono::milliseconds(50), kReadFailedMessage},
        Case{"latency_us=400000", std::chrono::milliseconds(50), kReadFailedMessage},
        Case{"latency_us=100000", std::chrono::milliseconds(3000), "(no failure)"}}) {
    SimUnit unit(c.unit);
    unit.open().response_limit = c.limit;
    EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(0, connection()); }), c.failure)
        << c.unit << ", limit " << c.limit.count() << " ms";
  }
}

// A driver whose queue check takes 30 ms: the limit of 60 ms still holds
// (give or take a check), not 64 checks' worth: a few checks, not dozens.
TEST(ExchangeFailures, SlowQueueChecksDoNotStretchTheLimit) {
  SimUnit unit("fail=no_answer@1;queue_delay_us=30000");
  Connection& c = unit.open();
  c.response_limit = std::chrono::milliseconds(60);
  CountingDriver counting(c);
  EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(0, connection()); }), kReadFailedMessage);
  EXPECT_GE(CountingDriver::checks, 1);
  EXPECT_LE(CountingDriver::checks, 8);
}

// An answer that does not come is waited for in short sleeps, not by
// polling the driver without pause (which checks the queue millions of
// times in the same time).
TEST(AnswerWait, SleepsBetweenChecksOfAMissingAnswer) {
  SimUnit unit("fail=no_answer@2");
  Connection& c = unit.open();
  c.response_limit = std::chrono::milliseconds(200);
  read_eeprom_byte(0, connection());  // one answer, so the wait has seen the unit's pace
  CountingDriver counting(c);
  EXPECT_EQ(fatal_message_of([] { read_eeprom_byte(0, connection()); }), kReadFailedMessage);
  EXPECT_GT(CountingDriver::checks, 10);
  EXPECT_LT(CountingDriver::checks, 5000);
}

// An answer due within the driver's read time-out is read at once, the read
// blocking until it comes: no polling of the queue around the answer time.
TEST(AnswerWait, ReadsAnAnswerDueSoonWithoutPolling) {
  SimUnit unit("latency_us=2000");
  Connection& c = unit.open();
  for (int i = 0; i < 3; ++i) read_eeprom_byte(0, connection());  // the unit's pace learned
  CountingDriver counting(c);
  constexpr int kExchanges = 20;
  for (int i = 0; i < kExchanges; ++i) read_eeprom_byte(0, connection());
  EXPECT_LT(CountingDriver::checks, 3 * kExchanges);
}

#ifdef _WIN32
// Where Windows has no high-resolution timer the wait sleeps whole
// milliseconds: never less than asked, and a wait shorter than one returns.
TEST(AnswerWait, SleepsWithoutAHighResolutionTimer) {
  using std::chrono::steady_clock;
  for (auto asked : {std::chrono::milliseconds(3), std::chrono::milliseconds(12)}) {
    const auto start = steady_clock::now();
    sleep_by_timer_period(asked);
    EXPECT_GE(steady_clock::now() - start, asked) << asked.count() << " ms";
  }
  const auto start = steady_clock::now();
  for (int i = 0; i < 100; ++i) sleep_by_timer_period(std::chrono::microseconds(50));
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5)) << "a short wait slept";
}
#endif

// An answer awaited for 350 ms: the waiting hook runs after about a tenth of
// a second and then about every tenth, and the exchange still succeeds.
TEST(AnswerWait, CallsTheWaitingHookDuringALongWait) {
  static std::atomic<int> calls{0};
  // Taken away again however the test ends, so no later test calls it.
  struct Hook {
    Hook() {
      set_waiting_hook([] { ++calls; });
    }
    ~Hook() { set_waiting_hook(nullptr); }
  } hook;
  calls = 0;
  {
    SimUnit unit("latency_us=350000");
    unit.open().response_limit = std::chrono::seconds(2);
    write_eeprom_byte(9, 77, connection());
  }
  EXPECT_GE(calls, 2);
  EXPECT_LE(calls, 4);
  calls = 0;
  SimUnit quick;
  quick.open();
  read_eeprom_byte(9, connection());
  EXPECT_EQ(calls, 0) << "no hook without a long wait";
}

// Idle work (a log window's update) is done while the unit works on the
// command, once an exchange; work that outlasts the answer does not teach
// the wait that the unit got slower.
TEST(AnswerWait, DoesTheIdleWorkWhileTheUnitWorks) {
  struct SlowWork : IdleWork {
    int runs = 0;
    bool run() override {
      ++runs;
      std::this_thread::sleep_for(std::chrono::milliseconds(80));  // twice the unit's time
      return true;
    }
  };
  // The unit takes long enough that each wait has time to spare however
  // busy the machine: only a wait that begins after the answer is due
  // would have none.
  SimUnit unit("latency_us=40000");
  Connection& c = unit.open();
  for (int i = 0; i < 3; ++i) read_eeprom_byte(0, connection());
  const auto typical = c.answer_pace.typical;
  {
    SlowWork work;
    for (int i = 0; i < 10; ++i) read_eeprom_byte(0, connection());
    EXPECT_EQ(work.runs, 10);
  }
  // Every answer came while the work ran: none may count as the unit's time.
  EXPECT_LE(c.answer_pace.typical, typical);
  SimUnit quick;
  quick.open();
  SlowWork work;
  read_eeprom_byte(0, connection());
  EXPECT_EQ(work.runs, 0) << "an answer there at once leaves no time to spare";
}

// A driver call that never returns: a watchdog ends the program with the
// read-failure message well after the limit (run in a process of its own).
class HangingDriverCall : public ::testing::TestWithParam<const char*> {};

TEST_P(HangingDriverCall, EndsTheProgramWithTheReadFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string settings = GetParam();
  EXPECT_EXIT(
      {
        SimUnit unit(settings);
        set_fatal_handler(nullptr);  // print and end, as the programs do
        unit.open();
        read_eeprom_byte(0, connection());
        read_eeprom_byte(1, connection());
      },
      ::testing::ExitedWithCode(3), kReadFailedMessage);
}

INSTANTIATE_TEST_SUITE_P(EveryCall, HangingDriverCall,
                         ::testing::Values("hang_open=1", "fail=hang_flush@2", "fail=hang_write@2",
                                           "fail=hang_queue@2", "fail=hang_read@2"));

TEST(ExchangeFailures, EraseGetsTheLongerLimit) {
  SimUnit unit("fail=no_answer@1,no_answer@2");
  Connection& c = unit.open();
  c.response_limit = std::chrono::milliseconds(20);
  c.erase_response_limit = std::chrono::milliseconds(300);
  auto t0 = std::chrono::steady_clock::now();
  fatal_message_of([] { read_eeprom_byte(0, connection()); });
  auto t1 = std::chrono::steady_clock::now();
  fatal_message_of([] { erase_flash(connection()); });
  auto t2 = std::chrono::steady_clock::now();
  EXPECT_LT(t1 - t0, std::chrono::milliseconds(250));
  EXPECT_GE(t2 - t1, std::chrono::milliseconds(300));
}

struct FindCase {
  const char* settings;
  std::vector<uint32_t> found;  // the devices that answer, in rising order
};

class DeviceSearch : public ::testing::TestWithParam<FindCase> {};

// Every exact match is found; find_device takes only a single one, so that
// several units are never chosen among silently.
TEST_P(DeviceSearch, FindsEveryExactMatch) {
  SimUnit unit(GetParam().settings);
  Connection c;
  EXPECT_EQ(c.find_devices(), GetParam().found);
  c.device_number = -1;
  EXPECT_EQ(c.find_device(), GetParam().found.size() == 1);
  if (GetParam().found.size() == 1) {
    EXPECT_EQ(c.device_number, int32_t(GetParam().found[0]));
  } else {
    EXPECT_EQ(c.device_number, -1) << "left as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceSearch,
                         ::testing::Values(FindCase{"", {0}},
                                           FindCase{"devices=other,vantrel,x", {1}},
                                           FindCase{"devices=vantrel,other,vantrel", {0, 2}},
                                           FindCase{"devices=", {}},  // nothing attached
                                           FindCase{"devices=Vantrel,vantrel2,vantre,", {}},
                                           FindCase{"count_status=3", {}}));

// A driver that reports 4,294,967,295 devices: the search stops at
// kMaxDevices and still finds the unit among them.
TEST(DeviceSearch, SearchesAtMostTheDeviceCap) {
  SimUnit unit("devices=other,vantrel;device_count=4294967295");
  Connection c;
  CountingDriver counting(c);
  EXPECT_TRUE(c.find_device());
  EXPECT_EQ(c.device_number, 1);
  EXPECT_EQ(CountingDriver::products, long{kMaxDevices});
  EXPECT_TRUE(c.choose_device(1));
  EXPECT_FALSE(c.choose_device(kMaxDevices)) << "beyond the cap";
}

TEST(DeviceSearch, OpeningFailureIsFatal) {
  SimUnit unit("open_status=5");
  Connection c;
  ASSERT_TRUE(c.find_device());
  EXPECT_EQ(fatal_message_of([&] { c.open_device(); }),
            std::string(kOpenFailedMessage) + " Device 0 is held by another program.");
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
