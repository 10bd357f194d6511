// vantrelctl with the safety net: backups, the service record, --verify,
// --serial and the application check, against the simulated unit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core/comm/connection.h"
#include "core/record/record_identity.h"
#include "core/record/service_record.h"
#include "ctl_runner.h"
#include "support/sim_unit.h"
#include "version.h"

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
  int requests(char code) const { return count_requests(requests_in(unit.trace()), code); }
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
  // that unit is held until the file `hold()` is removed.
  fs::path hold() const { return tmp / "hold"; }
  CtlProcess run_busy(const std::vector<std::string>& args, const std::string& settings) {
    write_file(unit.trace(), "");
    write_file(hold(), "");
    auto p = spawn_ctl(args, unit.env(settings + ";hold=" + hold().string()));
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
  // The record's rows, newest first, as the store reads them.
  std::vector<RecordRow> rows() const {
    std::string error;
    std::vector<RecordRow> out;
    auto store = open_service_record(unit.data(), error);
    EXPECT_TRUE(store) << error;
    if (store) {
      EXPECT_TRUE(store->query(RecordQuery{}, out, error)) << error;
    }
    return out;
  }
  // Runs SQL on the record as another program (a newer one) might.
  void change_record(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((unit.data() / kDatabaseFileName).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

std::string lf_lines(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// Waits until the running vantrelctl has printed `part` `times` times.
bool wait_for_output(const CtlProcess& p, const std::string& part, int times) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count_of(read_file(p.io / "out"), part) < times) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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
  // Two loads, each with who did it and its backup line, then the two
  // writes with who did them.
  ASSERT_EQ(rows.size(), 10u) << r.out;
  EXPECT_TRUE(contains(rows[0], "  constants load  done  " + fs::path(backup).filename().string()))
      << rows[0];
  EXPECT_TRUE(rows[1].starts_with("  by ")) << rows[1];
  EXPECT_TRUE(contains(rows[3], "  constants load  done  VTR-PUMP.cst  Loading complete."))
      << rows[3];
  EXPECT_EQ(rows[5], "  backup " + backup);
  EXPECT_TRUE(contains(rows[6], "  byte write  done  010E: 00 -> 07")) << rows[6];
  EXPECT_EQ(ctl({"history", "--limit", "1"}).out, rows[0] + "\n" + rows[1] + "\n" + rows[2] + "\n");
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

// The unit lost half-way through a load, by a failed exchange or a driver
// call that never returns (the watchdog ends the program from another
// thread): the row says so, with every line logged before the failure (as
// standard output shows them), the bytes written so far, and its backup.
TEST_F(RecordCli, ALoadTheUnitEndedIsRecordedAsFailedWithItsLogAndCounts) {
  // Exchanges: 'A' 'a' (the definitions), 'v' 's' (the row), 20 'R' (the
  // backup), then the writes: the 30th exchange is the sixth write.
  for (const char* settings : {"fail=read_status@30", "fail=hang_read@30"}) {
    SCOPED_TRACE(settings);
    fs::remove_all(unit.data());
    auto r = ctl({"load-constants", kPumpCst}, settings);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.out, "Writing 01 to address - 0104\n")) << r.out;
    EXPECT_EQ(r.err, std::string(kReadFailedMessage) + "\n");
    const auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    const RecordRow& row = all[0];
    EXPECT_EQ(row.result, RecordResult::failed);
    EXPECT_EQ(row.message, kReadFailedMessage);
    EXPECT_EQ(row.bytes, 5);
    EXPECT_EQ(row.errors, 0);
    EXPECT_EQ(lf_lines(row.log_text), r.out);
    const auto backups = lines(ctl({"backups"}).out);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_FALSE(row.backup_path.empty());
    EXPECT_TRUE(backups[0].ends_with("  " + row.backup_path)) << backups[0];
    EXPECT_TRUE(contains(ctl({"history", "--json"}).out, "Writing 2F to address - 0100\\r\\n"));
  }
}

// A load stopped by a signal after some bytes were written: the row was
// added before the first write, linked to its backup, and is completed as
// interrupted with the log and the counts so far; the program then ends as
// the signal ends it. SIGKILL cannot be caught: its row stays "started" and
// is shown as interrupted. Without the record the signal ends the load at once.
TEST_F(RecordCli, AnInterruptedLoadIsRecordedWithItsBackup) {
  struct {
    int signal;
    const char* message;  // empty: the row cannot be completed
    bool record = true;
  } cases[] = {{SIGINT, "Interrupted by SIGINT (Ctrl-C)."},
               {SIGTERM, "Interrupted by SIGTERM."},
               {SIGHUP, "Interrupted by SIGHUP."},
               {SIGKILL, ""},
               {SIGTERM, "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    fs::remove_all(unit.data());
    write_file(unit.trace(), "");
    std::vector<std::string> args = {"load-constants", kPumpCst};
    if (!c.record) args.insert(args.begin(), "--no-record");
    // An answer every 50 ms: the load takes about a second.
    CtlProcess p = spawn_ctl(args, unit.env("latency_us=50000"));
    ASSERT_TRUE(wait_for_output(p, " to address - ", 3));
    kill(p.pid, c.signal);
    const CtlResult r = wait_ctl(p);
    EXPECT_EQ(r.status, 128 + c.signal) << r.err;
    const int written = requests('W');
    EXPECT_GE(written, 3);
    EXPECT_LT(written, kAreaSize);
    if (!c.record) {
      EXPECT_FALSE(fs::exists(unit.data()));
      continue;
    }
    const auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    const RecordRow& row = all[0];
    const auto backups = lines(ctl({"backups"}).out);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_FALSE(row.backup_path.empty());
    EXPECT_TRUE(backups[0].ends_with("  " + row.backup_path)) << backups[0];
    EXPECT_EQ(row.file_name, "VTR-PUMP.cst");
    EXPECT_TRUE(contains(ctl({"history"}).out, "  constants load  interrupted  VTR-PUMP.cst  "));
    EXPECT_TRUE(contains(ctl({"history", "--json"}).out, "\"result\": \"interrupted\""));
    if (!*c.message) {
      EXPECT_EQ(row.result, RecordResult::started);
      continue;
    }
    EXPECT_EQ(row.result, RecordResult::interrupted);
    EXPECT_EQ(row.message, c.message);
    EXPECT_EQ(r.err, std::string("vantrelctl: ") + c.message + "\n");
    // Stopped between two exchanges: every write sent was answered and counted.
    EXPECT_EQ(row.bytes, written);
    EXPECT_EQ(row.errors, 0);
    EXPECT_EQ(count_of(row.log_text, " to address - "), written);
    EXPECT_EQ(lf_lines(row.log_text), r.out);
  }
}

// Words the program does not know (a newer program's row, a changed
// database) are shown as they are stored, or as "unknown" when empty.
TEST_F(RecordCli, UnknownOperationAndResultWordsAreShownAsStored) {
  ASSERT_EQ(ctl({"write", "300", "1"}).status, 0);
  ASSERT_EQ(ctl({"write", "301", "2"}).status, 0);
  change_record(
      "UPDATE operations SET operation = 'firmware verify', result = 'postponed' WHERE id = 1;"
      "UPDATE operations SET operation = '', result = '' WHERE id = 2;");
  const auto shown = lines(ctl({"history"}).out);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_TRUE(contains(shown[0], "  unknown  unknown  ")) << shown[0];
  EXPECT_TRUE(contains(shown[2], "  firmware verify  postponed  ")) << shown[2];
  const std::string json = ctl({"history", "--json"}).out;
  for (const char* part : {"\"operation\": \"firmware verify\"", "\"result\": \"postponed\"",
                           "\"operation\": \"unknown\"", "\"result\": \"unknown\""})
    EXPECT_TRUE(contains(json, part)) << part << json;
}

// Serial numbers that would leave the units folder, or name a device on
// Windows, stay one folder inside it; the JSON history escapes their bytes.
TEST_F(RecordCli, UnsafeSerialNumbersStayInsideTheUnitsFolder) {
  struct {
    const char* serial;
    std::string folder;
  } cases[] = {{"../x", ".._x_" + sha256_hex("../x").substr(0, 8)},
               {"CON", "_CON_" + sha256_hex("CON").substr(0, 8)},
               {"..", std::string(kNoSerialFolder) + "_" + sha256_hex("..").substr(0, 8)},
               {"A/\xE9", "A___" + sha256_hex("A/\xE9").substr(0, 8)},
               {"A\x01\xE9", "A___" + sha256_hex("A\x01\xE9").substr(0, 8)}};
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
    EXPECT_TRUE(fs::is_directory(folder)) << c.serial << " " << c.folder;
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
  EXPECT_TRUE(contains(r.out, "\"message\": \"Read back: 1 byte differs, 20 bytes compared\""))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\"bytes\": 20,\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"errors\": 1,\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "0100 (256)  file FE  unit 2F  Alarm relay enables\\r\\n")) << r.out;

  r = ctl({"load-constants", changed.string(), "--verify"}, "worn=300");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "0 bytes differ\n20 bytes compared\n")) << r.out;
  // The row's message is the load's summary, not the read-back's last line.
  r = ctl({"history", "--json", "--limit", "1"});
  EXPECT_TRUE(contains(r.out, "\"message\": \"Loading complete.  Errors = 0\"")) << r.out;
  // Without the net as well.
  ASSERT_EQ(ctl({"--no-record", "load-constants", kPumpCst}).status, 0);
  r = ctl({"--no-record", "load-constants", changed.string(), "--verify"}, "worn=256");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "1 byte differs\n")) << r.out;
}

// A file saved from another application is refused before anything is
// written, unless --any-application; diff-constants lists it with a note, as
// Compare with File does.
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
  const std::string note =
      "vantrelctl: The file holds the constants of application VTR-FAN; the unit holds "
      "VTR-PUMP.\n";
  r = ctl({"diff-constants", fan.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Pressure sensor offset: unit -5, file 0\n  0101 (257)  file 00  unit 85\n"
            "1 byte differs\n20 bytes compared\n");
  EXPECT_EQ(r.err, note);

  // --any-application changes nothing here: a comparison writes nothing.
  for (const bool any : {false, true}) {
    std::vector<std::string> args = {"diff-constants", fan.string(), "--json"};
    if (any) args.push_back("--any-application");
    r = ctl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "{\n  \"differences\": [\n    {\n      \"address\": 257,\n      \"file\": 0,\n"
              "      \"unit\": 133,\n      \"name\": \"Pressure sensor offset\"\n    }\n  ],\n"
              "  \"constants\": [\n    {\n      \"name\": \"Pressure sensor offset\",\n"
              "      \"unit\": \"-5\",\n      \"file\": \"0\",\n      \"addresses\": [\n"
              "        257\n      ]\n    }\n  ],\n  \"outside\": [],\n"
              "  \"compared\": 20,\n  \"skipped\": 0,\n  \"address_limit\": 1791,\n"
              "  \"note\": \"The file holds the constants of application VTR-FAN; the unit holds "
              "VTR-PUMP.\"\n}\n");
    EXPECT_EQ(r.err, note);
  }
  r = ctl({"diff-constants", kPumpCst, "--json"});
  EXPECT_TRUE(contains(r.out, "  \"address_limit\": 1791,\n  \"note\": null\n}\n")) << r.out;
  EXPECT_EQ(r.err, "");
  // A dry run refuses it as the load does, with the load's status (it is to
  // show what a load would do), and records nothing.
  const std::string history = ctl({"history"}).out;
  r = ctl({"load-constants", fan.string(), "--dry-run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "nothing was written (--any-application")) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ctl({"history"}).out, history);
  r = ctl({"load-constants", fan.string(), "--dry-run", "--any-application"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Pressure sensor offset: unit -5, file 0\n")) << r.out;
  EXPECT_EQ(requests('W'), 0);
  r = ctl({"load-constants", fan.string(), "--any-application"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(requests('W'), kAreaSize);
}

// A file without an "Application - " line is no constants file of this
// tool: a load refuses it unless --any-application, a comparison notes it.
TEST_F(RecordCli, AFileThatNamesNoApplicationIsRefusedUnlessAsked) {
  const fs::path bare =
      file("bare.cst", replaced(read_file(kPumpCst), "Application - VTR-PUMP\r\n", ""));
  ASSERT_EQ(ctl({"write", "257", "133"}).status, 0);
  write_file(unit.trace(), "");
  auto r = ctl({"load-constants", bare.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(requests('W'), 0);
  EXPECT_EQ(requests('R'), 0) << "no backup";
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vantrelctl: bare.cst names no application, so it is not a constants file of this "
            "tool; nothing was written (--any-application uses it all the same)\n");
  EXPECT_TRUE(contains(ctl({"history", "--limit", "1"}).out,
                       "  constants load  refused  bare.cst  bare.cst names no application"));
  EXPECT_EQ(ctl({"backups"}).out, "");
  r = ctl({"--no-record", "load-constants", bare.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(requests('W'), 0);

  r = ctl({"diff-constants", bare.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "1 byte differs\n20 bytes compared\n")) << r.out;
  EXPECT_EQ(r.err,
            "vantrelctl: The file names no application, so it is not a constants file of this "
            "tool; the unit holds VTR-PUMP.\n");

  r = ctl({"load-constants", bare.string(), "--any-application"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(requests('W'), kAreaSize);
  EXPECT_EQ(lines(ctl({"backups"}).out).size(), 1u);
}

// A file without a single constants record is refused before the backup and
// the first byte, net or not; a save of an empty area loads nothing.
TEST_F(RecordCli, AFileWithoutConstantsRecordsWritesNothing) {
  const std::string image = read_file(std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.hex");
  const fs::path hex = file("VTR-PUMP.hex", image);
  const fs::path end = file("end.cst", ":00000001FF\r\n");
  for (const fs::path& path : {hex, end}) {
    for (const bool record : {true, false}) {
      write_file(unit.trace(), "");
      std::vector<std::string> args = {"load-constants", path.string()};
      if (!record) args.insert(args.begin(), "--no-record");
      auto r = ctl(args);
      EXPECT_EQ(r.status, 1) << path;
      EXPECT_EQ(requests('W') + requests('R'), 0) << path;
      EXPECT_FALSE(contains(r.out, "Invalid record type")) << r.out;
      EXPECT_TRUE(contains(r.out, "Error in file " + path.filename().string() + " at line " +
                                      (path == hex ? "194" : "1") +
                                      " - the file holds no constants records\nNothing was "
                                      "written.\nLoading failed.  Errors =  1\n"))
          << r.out;
    }
    auto r = ctl({"diff-constants", path.string()});
    EXPECT_EQ(r.status, 2) << path;
    EXPECT_EQ(r.out, path.filename().string() + ": line " + (path == hex ? "194" : "1") +
                         ": the file holds no constants records\n");
  }
  EXPECT_EQ(ctl({"backups"}).out, "");
  const auto rows = lines(ctl({"history"}).out);
  ASSERT_EQ(rows.size(), 4u);
  for (const std::size_t row : {0, 2})
    EXPECT_TRUE(contains(rows[row], "  constants load  refused  ")) << rows[row];

  // What a save of an empty area writes: nothing to load, no backup, exit 0.
  const fs::path empty =
      file("empty.cst", replaced(read_file(kPumpCst),
                                 ":100100032F000185010A00000F01000000000000FF\r\n"
                                 ":0401100300000000FF\r\n",
                                 ""));
  write_file(unit.trace(), "");
  auto r = ctl({"load-constants", empty.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(requests('W') + requests('R'), 0);
  EXPECT_TRUE(contains(r.out,
                       "Application - VTR-PUMP\n\nNothing to load: the file holds no "
                       "records.\nLoading complete.  Errors = 0\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "Backing up")) << r.out;
  EXPECT_EQ(ctl({"backups"}).out, "");
  r = ctl({"history", "--json", "--limit", "1"});
  for (const char* field :
       {"\"file_name\": \"empty.cst\"", "\"result\": \"done\"", "\"bytes\": 0", "\"errors\": 0",
        "\"backup_path\": \"\"", "\"message\": \"Loading complete.  Errors = 0\""})
    EXPECT_TRUE(contains(r.out, field)) << field << r.out;
  EXPECT_TRUE(contains(r.out, "Nothing to load: the file holds no records.\\r\\n")) << r.out;
}

// The "Application - " line holds the application text of the definitions,
// which the name the unit reports need not match: the unit's own files, and
// its backups, load back into it whatever the definitions call it.
TEST_F(RecordCli, TheUnitsOwnFilesLoadBackWhateverItsDefinitionsCallIt) {
  ASSERT_EQ(ctl({"write", "257", "133"}).status, 0);
  for (const std::string application : {"Reference Application", "Vtr-Pump"}) {
    // The tool beside a definitions file whose application text differs
    // from the name the unit reports (VTR-PUMP).
    const fs::path dir = tmp / application;
    fs::create_directories(dir);
    fs::copy_file(VANTRELCTL, dir / "vantrelctl");
    const std::string pump_def = std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.def";
    write_file(dir / "VTR-PUMP.def", replaced(read_file(pump_def), "APPLICATION\r\nVTR-PUMP",
                                              "APPLICATION\r\n" + application));
    auto run = [&](const std::vector<std::string>& args) {
      CtlProcess p = spawn_ctl(args, unit.env(), "", (dir / "vantrelctl").string());
      return wait_ctl(p);
    };
    // Saved without an extension: the file gets .cst, as in the window.
    auto r = run({"save-constants", (dir / "saved").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir / "saved"));
    const std::string saved = read_file(dir / "saved.cst");
    EXPECT_TRUE(contains(saved, "\r\nApplication - " + application + "\r\n\r\n")) << saved;

    write_file(unit.trace(), "");
    r = run({"load-constants", (dir / "saved.cst").string()});
    EXPECT_EQ(r.status, 0) << application << ": " << r.err;
    EXPECT_EQ(requests('W'), kAreaSize) << application;
    r = run({"diff-constants", (dir / "saved.cst").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The backup that load took loads back too.
    const auto listed = lines(ctl({"backups"}).out);
    ASSERT_FALSE(listed.empty());
    r = run({"load-constants", listed[0].substr(listed[0].rfind("  ") + 2)});
    EXPECT_EQ(r.status, 0) << application << ": " << r.err;
    // The sample, saved where the definitions say VTR-PUMP: the same
    // application in another letter case, another one otherwise.
    r = run({"load-constants", kPumpCst});
    if (application == "Vtr-Pump") {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err,
                "vantrelctl: VTR-PUMP.cst was saved from the application VTR-PUMP, the unit holds "
                "Reference Application; nothing was written (--any-application uses it all the "
                "same)\n");
    }
  }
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
  fs::remove(hold());
  EXPECT_EQ(wait_ctl(busy).status, 0);
}

// However the unit is named, one that another program holds is said to be
// held (the driver says nothing of which program), never only that it
// could not be opened; nothing is asked of it.
TEST_F(RecordCli, AHeldUnitIsReportedAsHeldHoweverItIsNamed) {
  const std::string opening =
      "Error opening Vantrel MRZ-3 USB device. Reset hardware and try again. ";
  const struct {
    std::string settings;
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error, else a line of it
  } cases[] = {
      {"", {"info"}, 3, opening + "Device 0 is held by another program.\n"},
      {"", {"--device", "0", "info"}, 3, opening + "Device 0 is held by another program.\n"},
      {"",
       {"--serial", "MRZ3-000417", "info"},
       3,
       "vantrelctl: device 0 is held by another program; no other attached unit has the serial "
       "number MRZ3-000417\n"},
      {"", {"--all-units", "info"}, 3, "held by another program; not served"},
      {"devices=vantrel,vantrel",
       {"--device", "1", "info"},
       3,
       opening + "Device 1 is held by another program.\n"},
      {"devices=vantrel,vantrel", {"info"}, 2, "  1  held by another program\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings + " " + ::testing::PrintToString(c.args));
    auto busy = run_busy({"--device", c.settings.empty() ? "0" : "1", "load-firmware", kFanHex},
                         c.settings);
    const CtlResult r = ctl(c.args, c.settings);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.ends_with("\n"))
      EXPECT_TRUE(r.err == c.err || r.err.ends_with("\n" + c.err)) << r.err;
    else
      EXPECT_TRUE(contains(r.out + r.err, c.err)) << r.out << r.err;
    fs::remove(hold());
    EXPECT_EQ(wait_ctl(busy).status, 0);
  }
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
           {"write", "1", "2", "--operator", " "},
           {"write", "1", "2", "--note", ""},
           {"write", "1", "2", "--note", "x", "--no-record"},
           {"load-constants", kPumpCst, "--dry-run", "--note", "x"},
           {"write", "1", "2", "--operator",
            "\xC5\x81ukasz"},  // L with stroke: no Windows-1252 form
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

// history in each form, and between two times: a CSV cell that a
// spreadsheet would run is kept text, and each JSON line is one row.
TEST_F(RecordCli, HistoryFormsAndTimeBounds) {
  std::string note_uuid;
  {
    std::string error;
    auto store = open_service_record(unit.data(), error);
    ASSERT_TRUE(store) << error;
    RecordRow a;
    a.time_utc = "2026-12-16T23:59:59.999Z";
    a.serial_number = "SN1";
    a.file_name = "a,\"b\".cst";
    a.message = "=HYPERLINK(\"x\")";
    RecordRow b;
    b.time_utc = "2026-12-17T10:00:00.000Z";
    b.serial_number = "-SN2";
    b.application = "\xE9t\xE9";
    b.log_text = "one\r\ntwo\r\n";
    RecordRow c;
    c.time_utc = "2026-12-17T10:00:00.001Z";
    c.serial_number = "SN1";
    c.operation = RecordOperation::byte_write;
    c.address = 300;
    c.old_value = 1;
    c.new_value = 2;
    c.message = "@x";
    a.uuid = "00000000-0000-4000-8000-00000000000a";
    b.uuid = "00000000-0000-4000-8000-00000000000b";
    c.uuid = "00000000-0000-4000-8000-00000000000c";
    c.operator_name = "=cmd";
    c.computer = "bench,3";
    c.tool_version = "1.1.0";
    for (RecordRow* row : {&a, &b, &c}) ASSERT_TRUE(store->add(*row, error)) << error;
    RecordNote note;
    note.operation_uuid = b.uuid;
    note.time_utc = "2026-12-17T11:00:00.000Z";
    note.operator_name = "Anna";
    note.computer = "bench-3";
    note.tool_version = "1.1.0";
    note.text = "first, \"quoted\"";
    ASSERT_TRUE(store->add_note(note, error)) << error;
    note_uuid = note.uuid;
    note.uuid.clear();
    note.text = "second";
    ASSERT_TRUE(store->add_note(note, error)) << error;
  }
  auto r = ctl({"history", "--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "id,uuid,time_utc,operator,computer,tool_version,serial_number,monitor_version,"
            "application,application_status,application_after,operation,address,old_value,"
            "new_value,file_name,file_sha256,result,message,records,bytes,errors,duration_ms,"
            "backup_path,log_text,notes\r\n"
            "3,00000000-0000-4000-8000-00000000000c,2026-12-17T10:00:00.001Z,'=cmd,\"bench,3\","
            "1.1.0,SN1,,,0,,byte write,300,1,2,,,done,'@x,0,0,0,0,,,\r\n"
            "2,00000000-0000-4000-8000-00000000000b,2026-12-17T10:00:00.000Z,,,,'-SN2,,"
            "\xC3\xA9t\xC3\xA9,0,,constants load,,,,,,done,,0,0,0,0,,\"one\ntwo\n\","
            "\"2026-12-17T11:00:00.000Z Anna on bench-3 (version 1.1.0): first, \"\"quoted\"\"\n"
            "2026-12-17T11:00:00.000Z Anna on bench-3 (version 1.1.0): second\"\r\n"
            "1,00000000-0000-4000-8000-00000000000a,2026-12-16T23:59:59.999Z,,,,SN1,,,0,,"
            "constants load,,,,\"a,\"\"b\"\".cst\",,done,\"'=HYPERLINK(\"\"x\"\")\",0,0,0,0,,,"
            "\r\n");
  r = ctl({"history", "--json-lines", "--limit", "2"});
  const auto json_lines = lines(r.out);
  ASSERT_EQ(json_lines.size(), 2u) << r.out;
  EXPECT_TRUE(json_lines[0].starts_with(
      "{\"id\":3,\"uuid\":\"00000000-0000-4000-8000-00000000000c\",\"time_utc\":"
      "\"2026-12-17T10:00:00.001Z\",\"operator\":\"=cmd\",\"computer\":\"bench,3\","
      "\"tool_version\":\"1.1.0\","))
      << json_lines[0];
  EXPECT_TRUE(
      contains(json_lines[1],
               ",\"log_text\":\"one\\r\\ntwo\\r\\n\",\"notes\":[{\"uuid\":\"" + note_uuid +
                   "\",\"operation_uuid\":\"00000000-0000-4000-8000-00000000000b\",\"time_utc\":"
                   "\"2026-12-17T11:00:00.000Z\",\"operator\":\"Anna\",\"computer\":\"bench-3\","
                   "\"tool_version\":\"1.1.0\",\"text\":\"first, \\\"quoted\\\"\"},{"))
      << json_lines[1];
  EXPECT_TRUE(json_lines[1].ends_with(",\"text\":\"second\"}]}")) << json_lines[1];
  // The streamed document is the one it always was.
  r = ctl({"history", "--json", "--serial", "SN1", "--since", "2026-12-17"});
  EXPECT_TRUE(r.out.starts_with("{\n  \"operations\": [\n    {\n      \"id\": 3,\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\"log_text\": \"\",\n      \"notes\": []\n    }\n  ]\n}\n"))
      << r.out;
  EXPECT_EQ(count_of(r.out, "\"id\""), 1);

  const struct {
    std::vector<std::string> args;
    std::string ids;
  } bounds[] = {
      {{}, "321"},
      {{"--since", "2026-12-17"}, "32"},
      {{"--until", "2026-12-16"}, "1"},
      {{"--since", "2026-12-17T10:00", "--until", "2026-12-17T10:00:00.000Z"}, "2"},
      {{"--since", "2026-12-17T10:00:00.001"}, "3"},
      {{"--until", "2026-12-17T10"}, "321"},
      {{"--since", "2026-12-18"}, ""},
      {{"--serial", "SN1", "--until", "2026-12-17T09"}, "1"},
      {{"--limit", "1", "--since", "2026-12-16"}, "3"},
  };
  for (const auto& c : bounds) {
    std::vector<std::string> args = {"history", "--json-lines"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = ctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string ids;
    for (const std::string& line : lines(r.out)) ids += line.substr(6, 1);
    EXPECT_EQ(ids, c.ids) << ::testing::PrintToString(c.args);
  }
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"history", "--since", "2026-12-17 10:00"},
           {"history", "--until", "2026-02-30"},
           {"history", "--since", "17.12.2026"},
           {"history", "--json", "--csv"},
           {"history", "--json-lines", "--json"},
       }) {
    r = ctl(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(contains(r.err, "vantrelctl: ")) << r.err;
  }
}

// The data folder reached through links (a ~/.local/share kept by a dotfiles
// tool, a /home that is a link): the record and the backups are made as
// anywhere else, and found again through the link.
TEST_F(RecordCli, ADataFolderReachedThroughLinksRecordsAsAnyOther) {
  fs::create_directories(tmp / "real");
  fs::create_symlink(tmp / "real", tmp / "share");
  auto env = unit.env();
  env["VANTREL_DATA_DIR"] = (tmp / "share" / "vantrel").string();
  auto r = run_ctl({"load-constants", kPumpCst}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const fs::path real_units = tmp / "real" / "vantrel" / "units" / "MRZ3-000417";
  // The data folder itself a link as well.
  fs::create_symlink(tmp / "share" / "vantrel", tmp / "vantrel-link");
  for (const fs::path& data : {tmp / "share" / "vantrel", tmp / "vantrel-link"}) {
    env["VANTREL_DATA_DIR"] = data.string();
    r = run_ctl({"history"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << data << r.out << r.err;
    EXPECT_TRUE(contains(rows[0], "  constants load  done  VTR-PUMP.cst  Loading complete."))
        << rows[0];
    EXPECT_EQ(fs::path(rows[2].substr(rows[2].rfind(' ') + 1)).parent_path(), real_units);
    r = run_ctl({"backups", "--serial", "MRZ3-000417"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out).size(), 1u) << r.out;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(real_units), fs::directory_iterator()), 1);
}

// A link at the database file is refused; a database that cannot be opened
// is said to be so, never shown as an empty record.
TEST_F(RecordCli, ADatabaseThatCannotBeOpenedIsNeverAnEmptyRecord) {
  fs::create_directories(unit.data());
  const fs::path db = unit.data() / kDatabaseFileName;
  ASSERT_EQ(ctl({"--no-record", "write", "300", "1"}).status, 0);
  struct {
    const char* name;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"link to a record",
       [&] {
         ASSERT_EQ(run_ctl({"write", "300", "2"},
                           [&] {
                             auto env = unit.env();
                             env["VANTREL_DATA_DIR"] = (tmp / "elsewhere").string();
                             return env;
                           }())
                       .status,
                   0);
         fs::create_symlink(tmp / "elsewhere" / kDatabaseFileName, db);
       },
       "it is not a regular file"},
      {"link to nothing", [&] { fs::create_symlink(tmp / "nothing", db); },
       "it is not a regular file"},
      {"a folder", [&] { fs::create_directories(db); }, "it is not a regular file"},
  };
  for (const auto& c : cases) {
    fs::remove_all(db);
    c.make();
    auto r = ctl({"history"});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(contains(
        r.err, "vantrelctl: Cannot open the service record " + db.string() + ": " + c.says))
        << c.name << ": " << r.err;
    r = ctl({"history", "--json"});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // An operation runs and says that it was not recorded.
    r = ctl({"write", "300", "3"});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_TRUE(contains(r.err, "vantrelctl: The operation was not recorded: ")) << r.err;
  }
}

// A byte the unit does not keep: `write` and `set` exit 1, and the row says
// "failed" with the value the unit holds. With the net on, `set` reads each
// byte back once; with it off, its exchanges are what they were.
TEST_F(RecordCli, AByteTheUnitDidNotKeepIsRecordedAsFailed) {
  const std::string not_kept =
      "address 256 holds 0x2F after writing 0xFE: the unit did not keep it";
  struct {
    std::vector<std::string> args;
    int status;
    const char* result;
    int held;
    const char* message;
    int reads;  // 'R' requests at address 256
  } cases[] = {
      {{"write", "256", "254"}, 1, "failed", 0x2F, not_kept.c_str(), 2},
      {{"set", "Alarm relay enables", "11111110"}, 1, "failed", 0x2F, not_kept.c_str(), 3},
      {{"write", "257", "7"}, 0, "done", 7, "Byte written.", 0},
  };
  for (const auto& c : cases) {
    write_file(unit.trace(), "");
    auto r = ctl(c.args, "worn=256");
    EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
    EXPECT_EQ(r.err, c.status ? "vantrelctl: " + not_kept + "\n" : "") << c.args[0];
    int reads = 0;
    for (const std::string& e : exchanges(requests_in(unit.trace()))) reads += e == "R 256";
    EXPECT_EQ(reads, c.reads) << c.args[0];
    r = ctl({"history", "--json", "--limit", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fields[] = {
        "\"operation\": \"byte write\"",
        "\"new_value\": " + std::to_string(c.held),
        std::string("\"result\": \"") + c.result + "\"",
        std::string("\"message\": \"") + c.message + "\"",
        "\"records\": 0",
        "\"bytes\": 1",
        std::string("\"errors\": ") + (c.status ? "1" : "0"),
        "\"backup_path\": \"\"",
        "\"log_text\": \"\"",
    };
    for (const std::string& f : fields) EXPECT_TRUE(contains(r.out, f)) << f << "\n" << r.out;
  }
  // Without the net the same failure; `set` reads as it always did.
  for (const auto& c : cases) {
    write_file(unit.trace(), "");
    std::vector<std::string> args = {"--no-record"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = ctl(args, "worn=256");
    EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
    EXPECT_EQ(requests('R'), c.args[0] == "set" ? 2 : c.args[0] == "write" ? 1 : 0) << c.args[0];
  }
}

// A link planted at the units folder or at a unit's folder is never followed:
// the load stops before its first write, the row says why, and `backups`
// refuses to look there.
TEST_F(RecordCli, ALinkedBackupFolderIsRefused) {
  const fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "20260101T000000.000Z_VTR-PUMP.cst", read_file(kPumpCst));
  ASSERT_EQ(ctl({"write", "257", "133"}).status, 0);
  const fs::path units = unit.data() / "units";
  for (const fs::path& link : {units / "MRZ3-000417", units}) {
    fs::remove_all(units);
    fs::create_directories(link.parent_path());
    fs::create_symlink(elsewhere, link);
    const std::string before = area();
    write_file(unit.trace(), "");
    auto r = ctl({"load-constants", kPumpCst});
    EXPECT_EQ(r.status, 1) << link;
    EXPECT_EQ(requests('W'), 0) << link;
    EXPECT_EQ(area(), before);
    const std::string why = "Cannot take the backup in " + (units / "MRZ3-000417").string() + ": " +
                            link.string() + " is a symbolic link";
    EXPECT_TRUE(contains(r.err, "vantrelctl: " + why)) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    r = ctl({"history", "--json", "--limit", "1"});
    for (const std::string& f :
         {std::string("\"result\": \"failed\""), "\"message\": \"" + why + "\"",
          std::string("\"bytes\": 0"), std::string("\"errors\": 1"),
          std::string("\"backup_path\": \"\"")})
      EXPECT_TRUE(contains(r.out, f)) << f << "\n" << r.out;
    EXPECT_TRUE(
        contains(r.out, "Nothing was written to the unit.\\r\\nLoading failed.  Errors = 1"))
        << r.out;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"backups"}, {"backups", "--serial", "MRZ3-000417"}}) {
      r = ctl(args);
      EXPECT_FALSE(contains(r.out, elsewhere.string())) << r.out;
    }
    r = ctl({"backups", "--serial", "MRZ3-000417"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, link.string() + " is a symbolic link")) << r.err;
  }
}

// A firmware load's row names the application before and after it, in the
// history's text and JSON.
TEST_F(RecordCli, AFirmwareLoadShowsTheApplicationAfterIt) {
  const std::string fan = std::string(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
  auto r = ctl({"load-firmware", fan});
  ASSERT_EQ(r.status, 0) << r.err;
  r = ctl({"history", "--json"});
  EXPECT_TRUE(contains(r.out,
                       "\"application\": \"VTR-PUMP\",\n      \"application_status\": 0,\n"
                       "      \"application_after\": \"VTR-FAN\",\n"))
      << r.out;
  r = ctl({"history"});
  const auto rows = lines(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;
  EXPECT_TRUE(contains(rows[0], "  firmware load  done  VTR-FAN.hex  ")) << rows[0];
  EXPECT_EQ(rows[2], "  application VTR-PUMP -> VTR-FAN");
}

// The operator a row names: --operator, else VANTREL_OPERATOR, else the
// login name.
TEST_F(RecordCli, TheOperatorComesFromTheOptionTheEnvironmentOrTheLogin) {
  const std::string login = login_name();
  const struct {
    std::vector<std::string> options;
    const char* environment;  // null: not set
    std::string named;
  } cases[] = {
      {{"--operator", "Anna"}, "Bert", "Anna"},
      {{"--operator", "J\xC3\xBCrgen"}, nullptr, "J\xC3\xBCrgen"},
      {{}, "Bert", "Bert"},
      {{}, "", login.empty() ? "unknown" : login},
      {{}, nullptr, login.empty() ? "unknown" : login},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"write", "300", "7"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto env = unit.env();
    if (c.environment) env["VANTREL_OPERATOR"] = c.environment;
    auto r = run_ctl(args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    r = ctl({"history", "--json-lines", "--limit", "1"});
    EXPECT_TRUE(contains(r.out, ",\"operator\":\"" + c.named + "\",")) << r.out;
  }
}

// --note on every command that records: a row of its own pointing at the
// operation's id, in each form of history; its text is data, shown with
// its control characters replaced.
TEST_F(RecordCli, EveryRecordingCommandTakesANote) {
  const std::vector<std::vector<std::string>> commands = {
      {"save-constants", (tmp / "saved.cst").string()},
      {"load-constants", kPumpCst},
      {"write", "300", "9"},
      {"set", "Pressure sensor offset", "12"},
      {"load-firmware", std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.hex"},
  };
  for (std::vector<std::string> args : commands) {
    args.insert(args.end(), {"--operator", "Anna", "--note", "By " + args[0] + "\x1B[31m"});
    const auto r = ctl(args);
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  const std::vector<RecordRow> stored = rows();
  ASSERT_EQ(stored.size(), commands.size());
  auto r = ctl({"history", "--json-lines"});
  const auto json = lines(r.out);
  ASSERT_EQ(json.size(), commands.size()) << r.out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const RecordRow& row = stored[i];
    const std::string& command = commands[commands.size() - 1 - i][0];
    EXPECT_TRUE(contains(json[i], "\"notes\":[{\"uuid\":\"")) << json[i];
    EXPECT_TRUE(contains(json[i], "\"operation_uuid\":\"" + row.uuid + "\",")) << json[i];
    EXPECT_TRUE(contains(json[i], "\"operator\":\"Anna\",")) << json[i];
    EXPECT_TRUE(contains(json[i], "\"text\":\"By " + command + "\\u001b[31m\"}]}")) << json[i];
    EXPECT_EQ(count_of(json[i], "\"operation_uuid\""), 1) << json[i];
  }
  r = ctl({"history", "--limit", "1"});
  const auto shown = lines(r.out);
  // The row, who did it, the application after the load, the note.
  ASSERT_EQ(shown.size(), 4u) << r.out;
  EXPECT_TRUE(shown[1].starts_with("  by Anna on ")) << shown[1];
  EXPECT_TRUE(shown[1].ends_with(", version " + std::string(kVersionText))) << shown[1];
  EXPECT_TRUE(shown[3].starts_with("  note 20")) << shown[3];
  EXPECT_TRUE(shown[3].ends_with(": By load-firmware\xEF\xBF\xBD[31m")) << shown[3];
  r = ctl({"history", "--csv", "--limit", "1"});
  EXPECT_TRUE(contains(lines(r.out)[0], ",log_text,notes\r")) << r.out;
  EXPECT_TRUE(contains(r.out, "): By load-firmware\xEF\xBF\xBD[31m\r\n")) << r.out;
}

// The team's commands refuse what they cannot use before any server or unit
// is asked; a connection text holding a password is refused without being
// repeated.
TEST_F(RecordCli, TeamCommandsRefuseBadUseAtOnce) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"load-constants", "--backup", "nope"}, "--backup needs a backup's id"},
      {{"load-constants", "x.cst", "--backup", "3f2c0a9e-8d1b-4c7e-9a35-0b6f1d2e4c8a"},
       "load-constants takes a FILE or --backup ID"},
      {{"backups", "--team"}, "backups --team needs --serial SN"},
      {{"record"}, "record needs one of push, status, init-server"},
      {{"record", "pull"}, "record needs one of push, status, init-server"},
      {{"write", "1", "2", "--team"}, "write takes no --team"},
  };
  for (const auto& c : cases) {
    const CtlResult r = ctl(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_TRUE(contains(r.err, c.message)) << r.err;
  }
  auto env = unit.env();
  env["VANTREL_RECORD_SERVER"] = "postgresql://anna:hunter2@db.example.com/vantrel";
  const CtlResult status = run_ctl({"record", "status"}, env);
  EXPECT_EQ(status.status, 1);
  EXPECT_TRUE(contains(status.out, "holds a password")) << status.out;
  EXPECT_FALSE(contains(status.out + status.err, "hunter2"));
  // An operation still succeeds; its row waits, and the note says why.
  const CtlResult write = run_ctl({"write", "0x10", "5"}, env);
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_TRUE(contains(write.err, "holds a password")) << write.err;
  EXPECT_TRUE(contains(write.err, "1 row waits for the next push")) << write.err;
  EXPECT_FALSE(contains(write.err, "hunter2"));
}

// Without VANTREL_RECORD_SERVER, the server the window program's settings
// name, in the form its settings object writes them (quoted, with escapes).
TEST_F(RecordCli, TheServerComesFromTheWindowProgramsSettings) {
  const fs::path config = tmp.path() / "config";
  fs::create_directories(config / "Vantrel");
  write_file(config / "Vantrel" / "Vantrel.conf",
             "[General]\nOperator=Anna\n"
             "record-server=\"host=/nowhere/sock dbname=vantrel user='an na'\"\n");
  auto env = unit.env();
  env["XDG_CONFIG_HOME"] = config.string();
  const CtlResult status = run_ctl({"record", "status"}, env);
  EXPECT_EQ(status.status, 1);
  EXPECT_TRUE(contains(status.out, "Team's server: an na@/nowhere/sock:5432/vantrel\n"))
      << status.out;
  // The variable wins.
  env["VANTREL_RECORD_SERVER"] = "host=/elsewhere dbname=team user=ben";
  EXPECT_TRUE(contains(run_ctl({"record", "status"}, env).out,
                       "Team's server: ben@/elsewhere:5432/team\n"));
}
