// A unit that fails at any exchange, in any way the driver can fail, during a
// firmware load, a constants save and a constants load: the run ends with
// that failure's message, sends nothing more, leaves an earlier constants file
// as it was, and the next run on the same unit succeeds.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "transfer/recording_sink.h"

using namespace vantrel;
using test::SimUnit;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

enum class Operation { firmware_load, constants_save, constants_load };

const char* const kKinds[] = {"short_write", "write_status", "no_answer", "queue_status",
                              "read_status", "short_read",   "bad_seq"};

constexpr int kUserLimit = 1791;
constexpr int kRecords = 20;
constexpr unsigned kImageAddress = 0x2000;
const ConstantsArea kArea{1024, 20, "X1"};

// The exchanges each operation makes: the erase and one per record, one per
// byte read, one per byte written.
int exchanges(Operation op) {
  return op == Operation::firmware_load ? 1 + kRecords : kArea.size;
}

const char* operation_name(Operation op) {
  switch (op) {
    case Operation::firmware_load:
      return "firmware_load";
    case Operation::constants_save:
      return "constants_save";
    case Operation::constants_load:
      return "constants_load";
  }
  return "?";
}

Bytes image_bytes() {
  return test::counting_bytes(16 * kRecords, 0x40);
}

Bytes load_file_bytes() {
  return test::counting_bytes(static_cast<std::size_t>(kArea.size), 0xC0);
}

// A unit folder and the files the operations read and write. The constants
// file to save into sits alone in its folder, so a file left beside it shows.
struct Scene {
  test::TempDir dir;
  fs::path unit_dir = dir / "unit";
  fs::path image = dir / "app.hex";
  fs::path constants_in = dir / "in.cst";
  fs::path save_dir = dir / "saved";
  fs::path saved = save_dir / "x1.cst";
  std::string earlier;  // what the saved file holds before any run

  Scene() {
    const Bytes bytes = image_bytes();
    std::string hex;
    for (int i = 0; i < kRecords; ++i) {
      const auto from = bytes.begin() + 16 * i;
      hex += test::hex_record(kImageAddress + 16u * static_cast<unsigned>(i), 0,
                              Bytes(from, from + 16)) +
             "\r\n";
    }
    test::write_file(image, hex + ":00000001FF\r\n");
    test::write_file(constants_in, constants_file_text(kArea, load_file_bytes()));
    fs::create_directories(save_dir);
    earlier = constants_file_text(kArea, Bytes(static_cast<std::size_t>(kArea.size), 0x5A));
    test::write_file(saved, earlier);
  }

  // Runs the operation; true when it did all it should.
  bool run(Operation op, LogSink& sink) const {
    switch (op) {
      case Operation::firmware_load:
        return load_firmware(image, sink, connection()).complete();
      case Operation::constants_save:
        return save_constants(saved, kArea, kUserLimit, sink, connection()).saved;
      case Operation::constants_load: {
        const ConstantsLoad result = load_constants(constants_in, kUserLimit, sink, connection());
        return result.readable && !result.refused && result.errors == 0;
      }
    }
    return false;
  }

  // The unit or the saved file holds what a good run of `op` leaves.
  void expect_done(Operation op, const SimUnit& unit) const {
    const auto part = [](const Bytes& all, std::size_t from, std::size_t size) {
      return Bytes(all.begin() + static_cast<long>(from),
                   all.begin() + static_cast<long>(from + size));
    };
    const std::size_t start = static_cast<std::size_t>(kArea.start);
    const std::size_t size = static_cast<std::size_t>(kArea.size);
    switch (op) {
      case Operation::firmware_load:
        EXPECT_EQ(part(unit.flash(), kImageAddress, 16 * kRecords), image_bytes());
        break;
      case Operation::constants_save:
        EXPECT_EQ(test::read_file(saved),
                  constants_file_text(kArea, part(unit.eeprom(), start, size)));
        break;
      case Operation::constants_load:
        EXPECT_EQ(part(unit.eeprom(), start, size), load_file_bytes());
        break;
    }
  }

  std::vector<std::string> saved_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(save_dir))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

std::string expected_message(const std::string& kind, int exchange) {
  if (kind == "short_write" || kind == "write_status") return kWriteFailedMessage;
  if (kind == "bad_seq") {
    // seq_num is 1 at the first exchange after opening and the unit echoes it
    // with bit 7 flipped.
    return "Error executing command  Seqnum R=  " + std::to_string(exchange ^ 0x80) +
           " Seqnum T=  " + std::to_string(exchange);
  }
  return kReadFailedMessage;
}

struct Case {
  Operation op;
  std::string kind;
  int exchange;  // 1-based, counted from the operation's first
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << operation_name(c.op) << ", " << c.kind << " at exchange " << c.exchange;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (Operation op :
       {Operation::firmware_load, Operation::constants_save, Operation::constants_load})
    for (const char* kind : kKinds)
      for (int n = 1; n <= exchanges(op); ++n) cases.push_back({op, kind, n});
  return cases;
}

// The figures for the test output.
int g_runs = 0;
int g_passed = 0;

class MatrixReport : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_runs > 0) std::printf("fault matrix: %d runs, %d passed\n", g_runs, g_passed);
  }
};
::testing::Environment* const g_report = ::testing::AddGlobalTestEnvironment(new MatrixReport);

class FaultMatrix : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    ++g_runs;
    if (!HasFailure()) ++g_passed;
  }
};

}  // namespace

TEST_P(FaultMatrix, EndsWithTheFailureAndTheNextRunSucceeds) {
  const Case& c = GetParam();
  const Scene scene;
  {
    SimUnit unit("fail=" + c.kind + "@" + std::to_string(c.exchange), scene.unit_dir);
    Connection& conn = unit.open();
    // A lost answer is given up on soon, so that the matrix stays quick.
    conn.response_limit = conn.erase_response_limit = std::chrono::milliseconds(20);
    test::RecordingSink sink;
    try {
      scene.run(c.op, sink);
      ADD_FAILURE() << "the run went on past the failure";
    } catch (const test::FatalError& e) {
      EXPECT_EQ(e.what(), expected_message(c.kind, c.exchange));
    }
    EXPECT_EQ(unit.requests().size(), static_cast<std::size_t>(c.exchange));
    for (const std::string& line : sink.lines())
      EXPECT_EQ(line.find("Errors ="), std::string::npos) << "a summary after the failure";
    EXPECT_EQ(test::read_file(scene.saved), scene.earlier);
    EXPECT_EQ(scene.saved_folder(), std::vector<std::string>{"x1.cst"});
  }
  SimUnit unit("", scene.unit_dir);
  unit.open();
  test::RecordingSink sink;
  EXPECT_TRUE(scene.run(c.op, sink)) << sink.text;
  scene.expect_done(c.op, unit);
}

INSTANTIATE_TEST_SUITE_P(EveryExchange, FaultMatrix, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(operation_name(info.param.op)) + "_" +
                                  info.param.kind + "_" + std::to_string(info.param.exchange);
                         });

// The matrix fails each operation at every exchange it makes and at no index
// it never reaches.
TEST(FaultMatrixScope, CoversEveryExchangeOfACleanRun) {
  for (Operation op :
       {Operation::firmware_load, Operation::constants_save, Operation::constants_load}) {
    const Scene scene;
    SimUnit unit("", scene.unit_dir);
    unit.open();
    test::RecordingSink sink;
    ASSERT_TRUE(scene.run(op, sink)) << operation_name(op);
    EXPECT_EQ(unit.requests().size(), static_cast<std::size_t>(exchanges(op)))
        << operation_name(op);
  }
}
