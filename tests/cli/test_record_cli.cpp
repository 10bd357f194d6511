// vantrelctl with the safety net: backups, the service record, --verify,
// --serial and the application check, against the simulated unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/comm/connection.h"
#include "core/record/service_record.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"

using namespace vantrel;
using namespace vantrel::test;
namespace fs = std::filesystem;

namespace {

const std::string kPumpCst = std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.cst";
const std::string kFanHex = std::string(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
constexpr int kAreaStart = 256, kAreaSize = 20;  // VTR-PUMP's constants area

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RecordCli : public ::testing::Test {
 protected:
  TempDir tmp;
  CtlUnit unit{tmp.path()};

  CtlResult ctl(const std::vector<std::string>& args, const std::string& settings = "") {
    return run_ctl(args, unit.env(settings));
  }
  // The unit's EEPROM bytes of the constants area.
  std::string area() const {
    return read_file(unit.dir() / "eeprom.bin").substr(kAreaStart, kAreaSize);
  }
  // The requests of the trace with this command code.
  int requests(char code) const {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", code);
    int n = 0;
    for (const std::string& line : lines(read_file(unit.trace())))
      n += line.rfind("> ", 0) == 0 && line.substr(5, 2) == hex;
    return n;
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      out.push_back(text.substr(start, nl - start));
    return out;
  }
  // A fresh unit whose serial number is `serial`.
  void make_unit(const std::string& serial) {
    fs::create_directories(unit.dir());
    write_file(unit.dir() / "unit.txt", "MON 2.04\n" + serial + "\n");
  }
  // `args` started and left running, once it has begun talking to its unit:
  // that unit is held until it ends.
  CtlProcess run_busy(const std::vector<std::string>& args, const std::string& settings) {
    write_file(unit.trace(), "");
    auto p = spawn_ctl(args, unit.env(settings + ";latency_us=10000"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (read_file(unit.trace()).find("> ") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return p;
  }
  fs::path file(const std::string& name, const std::string& text) {
    write_file(tmp / name, text);
    return tmp / name;
  }
};

}  // namespace

// A load backs the unit's constants up first; loading that backup puts them
// back byte for byte; both show in the history, newest first.
TEST_F(RecordCli, ALoadIsBackedUpAndTheBackupRestoresTheUnit) {
  ASSERT_EQ(ctl({"write", "257", "133"}).status, 0);
  ASSERT_EQ(ctl({"write", "270", "7"}).status, 0);
  const std::string before = area();
  auto r = ctl({"load-constants", kPumpCst});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(area(), before);

  r = ctl({"backups"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto listed = lines(r.out);
  ASSERT_EQ(listed.size(), 1u) << r.out;
  const std::string backup = listed[0].substr(listed[0].rfind("  ") + 2);
  EXPECT_EQ(fs::path(backup).parent_path(), unit.data() / "units" / "MRZ3-000417");
  EXPECT_TRUE(contains(listed[0], "  MRZ3-000417  VTR-PUMP  ")) << listed[0];

  r = ctl({"load-constants", backup});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(area(), before);

  r = ctl({"history", "--serial", "MRZ3-000417"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = lines(r.out);
  // Two loads, each with its backup line, then the two writes.
  ASSERT_EQ(rows.size(), 6u) << r.out;
  EXPECT_TRUE(contains(rows[0], "  constants load  done  " + fs::path(backup).filename().string()))
      << rows[0];
  EXPECT_TRUE(contains(rows[2], "  constants load  done  VTR-PUMP.cst  Loading complete."))
      << rows[2];
  EXPECT_EQ(rows[3], "  backup " + backup);
  EXPECT_TRUE(contains(rows[4], "  byte write  done  010E: 00 -> 07")) << rows[4];
  EXPECT_EQ(ctl({"history", "--limit", "1"}).out, rows[0] + "\n" + rows[1] + "\n");
  EXPECT_EQ(ctl({"history", "--serial", "OTHER"}).out, "");
}

// When the backup cannot be written, nothing reaches the unit: not one 'W'.
TEST_F(RecordCli, AnUnwritableBackupFolderStopsTheLoadBeforeTheFirstWrite) {
  ASSERT_EQ(ctl({"write", "257", "133"}).status, 0);
  const fs::path folder = unit.data() / "units" / "MRZ3-000417";
  fs::create_directories(folder.parent_path());
  write_file(folder, "a file where the folder belongs");
  ASSERT_TRUE(fs::is_regular_file(folder));
  const std::string before = area();
  write_file(unit.trace(), "");
  auto r = ctl({"load-constants", kPumpCst});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(requests('W'), 0);
  EXPECT_EQ(area(), before);
  EXPECT_TRUE(contains(r.err, "vantrelctl: Cannot take the backup in " + folder.string() + ": "))
      << r.err;
  EXPECT_TRUE(contains(r.out, "Nothing was written to the unit.\nLoading failed.  Errors = 1\n"))
      << r.out;
  EXPECT_TRUE(contains(ctl({"history", "--limit", "1"}).out, "  constants load  failed  "));
}

// A damaged record: the operation runs and stands, the failure is shown, and
// the file is left byte for byte as it was.
TEST_F(RecordCli, ADamagedRecordIsShownAndLeftAlone) {
  fs::create_directories(unit.data());
  const fs::path db = unit.data() / kDatabaseFileName;
  const std::string damaged = std::string(3000, '\x07') + "no database";
  write_file(db, damaged);
  auto r = ctl({"write", "300", "171"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.err, "vantrelctl: The operation was not recorded: The service record " +
                                  db.string() + " is damaged"))
      << r.err;
  EXPECT_EQ(ctl({"read", "300"}).out, "171\n");
  r = ctl({"history"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "is damaged")) << r.err;
  EXPECT_EQ(read_file(db), damaged);
  // The backup of a load does not need the record.
  r = ctl({"load-constants", kPumpCst});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(ctl({"backups"}).out).size(), 1u);
  EXPECT_EQ(read_file(db), damaged);
}

// The unit lost half-way through a load: the row says so and keeps the log.
TEST_F(RecordCli, ALoadTheUnitEndedIsRecordedAsFailedWithItsLog) {
  // Exchanges: 'A' 'a' (the definitions), 'v' 's' (the row), 20 'R' (the
  // backup), then the writes.
  auto r = ctl({"load-constants", kPumpCst}, "fail=read_status@30");
  EXPECT_EQ(r.status, 3);
  r = ctl({"history", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\"result\": \"failed\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"message\": \"" + std::string(kReadFailedMessage) + "\""));
  EXPECT_TRUE(contains(r.out, "Writing 2F to address - 0100\\r\\n")) << r.out;
}

// Serial numbers that would leave the units folder, or name a device on
// Windows, stay one folder inside it; the JSON history escapes their bytes.
TEST_F(RecordCli, UnsafeSerialNumbersStayInsideTheUnitsFolder) {
  struct {
    const char* serial;
    const char* folder;
  } cases[] = {{"../x", ".._x"}, {"CON", "_CON"}, {"..", kNoSerialFolder}, {"A\x01\xE9", "A__"}};
  for (const auto& c : cases) {
    fs::remove_all(unit.dir());
    make_unit(c.serial);
    auto r = ctl({"load-constants", kPumpCst});
    EXPECT_EQ(r.status, 0) << c.serial << r.err;
    EXPECT_EQ(lines(ctl({"backups", "--serial", c.serial}).out).size(), 1u) << c.serial;
  }
  std::vector<fs::path> made;
  for (const auto& f : fs::recursive_directory_iterator(unit.data())) made.push_back(f.path());
  for (const auto& c : cases) {
    const fs::path folder = unit.data() / "units" / c.folder;
    EXPECT_TRUE(fs::is_directory(folder)) << c.serial;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
  // Nothing outside: the record, its units folder and one folder a unit.
  for (const fs::path& p : made) {
    const auto rel = fs::relative(p, unit.data()).string();
    EXPECT_TRUE(rel.rfind("units", 0) == 0 || rel.rfind(kDatabaseFileName, 0) == 0) << rel;
  }
  EXPECT_FALSE(fs::exists(unit.data() / "x"));
  auto r = ctl({"history", "--json", "--limit", "1"});
  EXPECT_TRUE(contains(r.out, "\"serial_number\": \"A\\u0001\xC3\xA9\"")) << r.out;
}

// A byte the unit did not keep (a worn cell) is caught by --verify.
TEST_F(RecordCli, VerifyCatchesAByteTheUnitDidNotKeep) {
  const std::string sample = read_file(kPumpCst);
  const fs::path changed =
      file("changed.cst", replaced(sample, ":100100032F", ":10010003FE"));  // address 0100
  auto r = ctl({"load-constants", changed.string(), "--verify"}, "worn=256");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out,
                       "Loading complete.  Errors = 0\nReading back the bytes written...\n"
                       "0100 (256)  file FE  unit 2F  Alarm relay enables\n1 byte differs\n"
                       "20 bytes compared\n"))
      << r.out;
  // The row says so, with the bytes read back in its log.
  r = ctl({"history", "--json", "--limit", "1"});
  EXPECT_TRUE(contains(r.out, "\"result\": \"failed\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"message\": \"20 bytes compared\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "0100 (256)  file FE  unit 2F  Alarm relay enables\\r\\n")) << r.out;

  r = ctl({"load-constants", changed.string(), "--verify"}, "worn=300");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "0 bytes differ\n20 bytes compared\n")) << r.out;
  // Without the net as well.
  ASSERT_EQ(ctl({"--no-record", "load-constants", kPumpCst}).status, 0);
  r = ctl({"--no-record", "load-constants", changed.string(), "--verify"}, "worn=256");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "1 byte differs\n")) << r.out;
}

// A file saved from another application is refused before anything is
// written, unless --any-application; diff-constants refuses it too.
TEST_F(RecordCli, AnotherApplicationsFileIsRefusedUnlessAsked) {
  const fs::path fan = file(
      "fan.cst", replaced(read_file(kPumpCst), "Application - VTR-PUMP", "Application - VTR-FAN"));
  ASSERT_EQ(ctl({"write", "257", "133"}).status, 0);
  write_file(unit.trace(), "");
  auto r = ctl({"load-constants", fan.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(requests('W'), 0);
  EXPECT_EQ(r.err,
            "vantrelctl: fan.cst was saved from the application VTR-FAN, the unit holds VTR-PUMP; "
            "nothing was written (--any-application uses it all the same)\n");
  EXPECT_TRUE(contains(ctl({"history", "--limit", "1"}).out, "  constants load  refused  fan.cst"));
  r = ctl({"diff-constants", fan.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "nothing was compared")) << r.err;

  r = ctl({"diff-constants", fan.string(), "--any-application", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "{\n  \"differences\": [\n    {\n      \"address\": 257,\n      \"file\": 0,\n"
            "      \"unit\": 133,\n      \"name\": \"Pressure sensor offset\"\n    }\n  ],\n"
            "  \"compared\": 20,\n  \"skipped\": 0,\n  \"address_limit\": 1791\n}\n");
  r = ctl({"load-constants", fan.string(), "--any-application"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(requests('W'), kAreaSize);
}

// --serial serves the attached unit with that serial number, whichever
// device number it has; none is a unit failure.
TEST_F(RecordCli, SerialOptionServesThatUnit) {
  const std::string two = "devices=vantrel,vantrel";
  for (auto [serial, expected] :
       {std::pair{"MRZ3-000417", "MRZ3-000417"}, {"MRZ3-000418", "MRZ3-000418"}}) {
    auto r = ctl({"--serial", serial, "info", "--json"}, two);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, std::string("\"serial_number\": \"") + expected + "\"")) << r.out;
  }
  ASSERT_EQ(ctl({"write", "300", "171", "--serial", "MRZ3-000417"}, two).status, 0);
  EXPECT_EQ(ctl({"--device", "0", "read", "300"}, two).out, "171\n");
  EXPECT_NE(ctl({"--device", "1", "read", "300"}, two).out, "171\n");
  EXPECT_TRUE(contains(ctl({"history"}).out, "  MRZ3-000417  byte write  done  012C: "));

  auto r = ctl({"--serial", "MRZ3-999999", "read", "300"}, two);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "vantrelctl: no attached unit has the serial number MRZ3-999999\n");
}

// Two units that answer one serial number cannot be told apart by it: both
// are refused, with how many answer, and neither is written.
TEST_F(RecordCli, SerialOptionRefusesTwoUnitsWithTheSameSerial) {
  make_unit("MRZ3-000417");
  fs::create_directories(unit.dir() / "device-1");
  write_file(unit.dir() / "device-1" / "unit.txt", "MON 2.04\nMRZ3-000417\n");
  auto r = ctl({"--serial", "MRZ3-000417", "write", "300", "171"}, "devices=vantrel,vantrel");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "vantrelctl: 2 attached units have the serial number MRZ3-000417 (devices 0, 1); "
            "name one with --device\n");
  EXPECT_EQ(requests('W'), 0);
  EXPECT_EQ(requests('s'), 2);
}

// A unit that another program holds cannot be asked: it is reported as
// held, not as missing.
TEST_F(RecordCli, SerialOptionReportsAHeldUnitAsHeld) {
  const std::string two = "devices=vantrel,vantrel";
  auto busy = run_busy({"--device", "1", "load-firmware", kFanHex}, two);
  auto r = ctl({"--serial", "MRZ3-000418", "read", "300"}, two);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "vantrelctl: device 1 is held by another program; no other attached unit has the "
            "serial number MRZ3-000418\n");
  // The other unit is still served.
  EXPECT_EQ(ctl({"--serial", "MRZ3-000417", "read", "300"}, two).status, 0);
  EXPECT_EQ(wait_ctl(busy).status, 0);
}

TEST_F(RecordCli, NoRecordLeavesNoTrace) {
  auto r = ctl({"--no-record", "load-constants", kPumpCst});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ctl({"--no-record", "write", "300", "1"}).status, 0);
  EXPECT_FALSE(fs::exists(unit.data()));
  EXPECT_EQ(requests('s'), 0);  // not even asked for its serial number
}

TEST_F(RecordCli, OptionsOnlyWhereTheyMeanSomething) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"write", "1", "2", "--json"},
           {"save-constants", "x.cst", "--verify"},
           {"info", "--any-application"},
           {"list", "--serial", "X"},
           {"--serial", "X", "--device", "0", "info"},
           {"history", "--limit", "0"},
           {"history", "--serial"},
       }) {
    auto r = ctl(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(contains(r.err, "vantrelctl: ")) << r.err;
  }
}

// Every --json document, with what the unit and the files say escaped.
TEST_F(RecordCli, JsonDocumentsOfInfoListAndConstants) {
  make_unit("SN\"\\\t\x81");
  auto r = ctl({"info", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"monitor_version\": \"MON 2.04\",\n  \"application\": \"VTR-PUMP\",\n"
            "  \"application_valid\": true,\n  \"serial_number\": \"SN\\\"\\\\\\t\\u0081\",\n"
            "  \"error_code\": 0,\n  \"error_text\": \"ERRORCODE= 0 - No Error\"\n}\n");
  r = ctl({"list", "--json"}, "devices=vantrel,x\x01y");
  EXPECT_EQ(
      r.out,
      "{\n  \"devices\": [\n    {\n      \"number\": 0,\n      \"product\": \"vantrel\"\n"
      "    },\n    {\n      \"number\": 1,\n      \"product\": \"x\\u0001y\"\n    }\n  ]\n}\n");
  r = ctl({"constants", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       "{\n  \"constants\": [\n    {\n      \"name\": \"Alarm relay enables\",\n"
                       "      \"kind\": \"D8LR\",\n      \"value\": \"at 256: bits 7..0 "))
      << r.out;
  EXPECT_EQ(ctl({"history", "--json"}).out, "{\n  \"operations\": []\n}\n");
}
