// A team's service record against the tests' own PostgreSQL server: the
// push (server down, started later, killed in the middle, two laptops at
// once), the logins and what they may do, text byte for byte, and a backup
// from the team loaded into another unit.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "cli/ctl_runner.h"
#include "core/common/file_io.h"
#include "core/record/record_identity.h"
#include "core/record/service_record.h"
#include "core/record/team_record.h"
#include "support/sim_unit.h"
#include "support/stalled_server.h"
#include "support/team_server.h"

using namespace vantrel;
using test::CtlUnit;
using test::run_ctl;
using test::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The engineers' logins: a password on the TCP line, none on the socket.
constexpr const char* kEngineers =
    "DO $$ BEGIN"
    " IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anna') THEN"
    "  CREATE ROLE anna LOGIN PASSWORD 'anna-password' IN ROLE vantrel_engineer; END IF;"
    " IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'ben') THEN"
    "  CREATE ROLE ben LOGIN PASSWORD 'ben-password' IN ROLE vantrel_engineer; END IF;"
    " END $$;";

class TeamRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bool ok = false;
    std::string why;
    server_ = test::TeamServer::find(ok, why);
    ASSERT_TRUE(ok) << why;
    // A database of each test's own, set up by init-server as the
    // administrator would.
    static int counter = 0;
    db_ = "team_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    ASSERT_EQ(server_.admin("postgres", "CREATE DATABASE " + db_), "");
    const CtlResult init = run_ctl({"record", "init-server"}, {{kRecordServerVariable, admin()}});
    ASSERT_EQ(init.status, 0) << init.err;
    ASSERT_EQ(server_.admin(db_, kEngineers), "");
  }

  using CtlResult = test::CtlResult;
  std::string admin() const { return server_.socket_conninfo(db_); }
  std::string engineer(const std::string& login) const {
    return server_.socket_conninfo(db_, login);
  }
  long long server_rows() const {
    return std::atoll(server_.value(db_, "SELECT count(*) FROM vantrel.operations").c_str());
  }

  // The team's record as `conninfo` reaches it.
  std::unique_ptr<TeamRecord> team(const std::string& conninfo, const PasswordPrompt& prompt = {}) {
    setenv(kRecordServerVariable, conninfo.c_str(), 1);
    TeamServer server;
    std::string error;
    EXPECT_TRUE(resolve_team_server("", server, error)) << error;
    auto record =
        connect_team_record(server, Clock::now() + std::chrono::seconds(10), prompt, error);
    unsetenv(kRecordServerVariable);
    EXPECT_TRUE(record) << error;
    return record;
  }

  test::TeamServer server_;
  std::string db_;
};

RecordRow sample_row(const std::string& serial, int n, std::size_t log_size = 0) {
  RecordRow row;
  row.time_utc = "2026-12-17T10:00:00." + std::to_string(100 + n % 900) + "Z";
  row.serial_number = serial;
  row.monitor_version = "MON 2.04";
  row.application = "VTR-PUMP";
  row.operation = RecordOperation::constants_load;
  row.file_name = "a.cst";
  row.message = "Loading complete.  Errors = 0";
  row.operator_name = "anna";
  row.computer = "BENCH-" + std::to_string(n);
  row.tool_version = "1.1.0";
  row.log_text = std::string(log_size, 'x');
  return row;
}

std::unique_ptr<ServiceRecord> local_with_rows(const fs::path& dir, const std::string& serial,
                                               int n, std::size_t log_size = 0) {
  std::string error;
  auto store = open_service_record(dir, error);
  EXPECT_TRUE(store) << error;
  std::vector<RecordRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back(sample_row(serial, i, log_size));
  EXPECT_TRUE(store->add_all(rows, error)) << error;
  return store;
}

long long waiting(ServiceRecord& store) {
  long long n = -1;
  std::string error;
  EXPECT_TRUE(store.unsent_count(n, error)) << error;
  return n;
}

std::set<std::string> local_uuids(ServiceRecord& store) {
  std::vector<RecordRow> rows;
  std::string error;
  EXPECT_TRUE(store.query({}, rows, error)) << error;
  std::set<std::string> uuids;
  for (const RecordRow& row : rows) uuids.insert(row.uuid);
  return uuids;
}

std::set<std::string> team_uuids(TeamRecord& team) {
  std::vector<RecordRow> rows;
  std::string error;
  RecordQuery query;
  query.with_log = false;
  EXPECT_TRUE(team.query(query, rows, error)) << error;
  std::set<std::string> uuids;
  for (const RecordRow& row : rows) uuids.insert(row.uuid);
  EXPECT_EQ(uuids.size(), rows.size()) << "a row stored twice";
  return uuids;
}

// An operation while the server is down succeeds and its row waits; the
// server started (here: named) later gets it with one push, once.
TEST_F(TeamRecordTest, RowsWaitWhileTheServerIsDownAndGoOnceWithTheNextPush) {
  TempDir tmp;
  CtlUnit unit{tmp.path()};
  auto down = unit.env();
  // A socket folder where no server listens: refused at once.
  down[kRecordServerVariable] = "host=" + (tmp / "nowhere").string() + " dbname=x user=anna";
  const auto start = Clock::now();
  const CtlResult write = run_ctl({"write", "0x10", "5"}, down);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_NE(write.err.find("1 row waits for the next push"), std::string::npos) << write.err;
  const CtlResult status = run_ctl({"record", "status"}, down);
  EXPECT_EQ(status.status, 1);
  EXPECT_NE(status.out.find("Waiting to be sent: 1 row"), std::string::npos) << status.out;

  auto up = unit.env();
  up[kRecordServerVariable] = engineer("anna");
  // The next operation sends its row and the one that waited.
  const CtlResult again = run_ctl({"write", "0x10", "6"}, up);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(server_rows(), 2);
  const CtlResult push = run_ctl({"record", "push"}, up);
  EXPECT_EQ(push.status, 0) << push.err;
  EXPECT_NE(push.out.find(": 0 rows, 0 notes, 0 backups. Waiting: 0."), std::string::npos)
      << push.out;
  EXPECT_EQ(server_rows(), 2);
  EXPECT_EQ(server_.value(db_, "SELECT string_agg(DISTINCT sent_by, ',') FROM vantrel.operations"),
            "anna");

  // history --team reads them back, newest first, with who sent them.
  const CtlResult history = run_ctl({"history", "--team", "--serial", "MRZ3-000417"}, up);
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("FF -> 05"), std::string::npos) << history.out;
  EXPECT_LT(history.out.find("05 -> 06"), history.out.find("FF -> 05")) << history.out;
  EXPECT_NE(history.out.find("sent by anna"), std::string::npos);
  const CtlResult status_up = run_ctl({"record", "status"}, up);
  EXPECT_EQ(status_up.status, 0) << status_up.err;
  EXPECT_NE(status_up.out.find("Reached."), std::string::npos) << status_up.out;
  EXPECT_NE(status_up.out.find("Waiting to be sent: 0 rows"), std::string::npos);
}

// On many units, each unit's child records and the parent sends every row
// at the end, once: with the server down, one note for the run.
TEST_F(TeamRecordTest, ARunOnManyUnitsSendsEveryUnitsRowAtItsEnd) {
  TempDir tmp;
  CtlUnit unit{tmp.path()};
  auto down = unit.env("devices=vantrel,vantrel,vantrel");
  down[kRecordServerVariable] = "host=" + (tmp / "nowhere").string() + " dbname=x user=anna";
  const std::string saves = (tmp / "{serial}").string();
  const CtlResult offline = run_ctl({"--all-units", "save-constants", saves}, down);
  EXPECT_EQ(offline.status, 0) << offline.out << offline.err;
  std::size_t notes = 0;
  for (std::size_t at = 0; (at = offline.err.find("for the next push", at)) != std::string::npos;
       ++at)
    ++notes;
  EXPECT_EQ(notes, 1u) << offline.err;
  EXPECT_NE(offline.err.find("3 rows wait for the next push"), std::string::npos) << offline.err;
  EXPECT_EQ(offline.out.find("not sent"), std::string::npos) << offline.out;

  auto up = unit.env("devices=vantrel,vantrel,vantrel");
  up[kRecordServerVariable] = engineer("anna");
  const CtlResult online = run_ctl({"--all-units", "save-constants", saves}, up);
  EXPECT_EQ(online.status, 0) << online.out << online.err;
  EXPECT_EQ(online.err, "");
  EXPECT_EQ(online.out.find("not sent"), std::string::npos) << online.out;
  EXPECT_EQ(server_rows(), 6);
  EXPECT_EQ(server_.value(db_, "SELECT count(DISTINCT serial_number) FROM vantrel.operations"),
            "3");
}

// The server killed in the middle of a push: after a restart and a push,
// every row is there once.
TEST_F(TeamRecordTest, AServerKilledInTheMiddleOfAPushLosesNothingAndStoresNothingTwice) {
  TempDir tmp;
  auto local = local_with_rows(tmp.path(), "MRZ3-000512", 4000, 4000);
  auto first = team(engineer("anna"));
  ASSERT_TRUE(first);
  std::atomic<bool> done{false};
  PushReport report;
  std::thread pushing([&] {
    report = first->push(*local, tmp.path(), Clock::now() + std::chrono::minutes(2));
    done = true;
  });
  // Killed once some batches are in, before all are.
  while (!done && server_rows() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool killed_midway = !done;
  EXPECT_EQ(test::TeamServer::kill(), 0);
  pushing.join();
  EXPECT_TRUE(killed_midway) << "the push ended before the server was killed";
  EXPECT_FALSE(report.error.empty());
  EXPECT_GT(report.waiting, 0);
  ASSERT_EQ(test::TeamServer::restart(), 0);

  auto second = team(engineer("anna"));
  ASSERT_TRUE(second);
  const PushReport after = second->push(*local, tmp.path(), Clock::now() + std::chrono::minutes(2));
  EXPECT_EQ(after.error, "");
  EXPECT_EQ(after.waiting, 0);
  EXPECT_EQ(waiting(*local), 0);
  EXPECT_EQ(team_uuids(*second), local_uuids(*local));
  // A push repeated stores nothing.
  std::string error;
  std::vector<RecordRow> rows;
  std::vector<RecordNote> notes;
  ASSERT_TRUE(local->unsent(10, rows, notes, error));
  EXPECT_TRUE(rows.empty());
}

// Two laptops (two data folders) pushing at once: every row of both, once.
TEST_F(TeamRecordTest, TwoLaptopsPushAtOnce) {
  TempDir a, b;
  auto laptop_a = local_with_rows(a.path(), "MRZ3-000001", 1500);
  auto laptop_b = local_with_rows(b.path(), "MRZ3-000002", 1500);
  auto team_a = team(engineer("anna"));
  auto team_b = team(engineer("ben"));
  ASSERT_TRUE(team_a && team_b);
  PushReport report_a, report_b;
  std::thread first([&] {
    report_a = team_a->push(*laptop_a, a.path(), Clock::now() + std::chrono::minutes(1));
  });
  report_b = team_b->push(*laptop_b, b.path(), Clock::now() + std::chrono::minutes(1));
  first.join();
  EXPECT_EQ(report_a.error, "");
  EXPECT_EQ(report_b.error, "");
  EXPECT_EQ(report_a.rows_sent + report_b.rows_sent, 3000);
  std::set<std::string> both = local_uuids(*laptop_a);
  both.merge(local_uuids(*laptop_b));
  EXPECT_EQ(team_uuids(*team_a), both);
  EXPECT_EQ(server_.value(db_,
                          "SELECT count(*) FROM vantrel.operations WHERE sent_by = 'ben' AND"
                          " serial_number = 'MRZ3-000002'"),
            "1500");
}

// A wrong password: a clear message, and the rows still wait.
TEST_F(TeamRecordTest, AWrongPasswordSaysSoAndLosesNothing) {
  TempDir tmp;
  auto local = local_with_rows(tmp.path(), "MRZ3-000003", 3);
  setenv(kRecordServerVariable, server_.tcp_conninfo(db_, "anna").c_str(), 1);
  // No password file entry for the server: the prompt is asked, and answers wrong.
  setenv("PGPASSFILE", (tmp / "none").string().c_str(), 1);
  TeamServer server;
  std::string error;
  ASSERT_TRUE(resolve_team_server("", server, error)) << error;
  int asked = 0;
  auto team = connect_team_record(
      server, Clock::now() + std::chrono::seconds(10),
      [&](const std::string& prompt) -> std::optional<std::string> {
        ++asked;
        EXPECT_EQ(prompt, "Password for " + server.name + ": ");
        return std::string("not-the-password");
      },
      error);
  EXPECT_FALSE(team);
  EXPECT_EQ(asked, 1);
  EXPECT_NE(error.find("refused the login: the password is wrong"), std::string::npos) << error;
  EXPECT_EQ(error.find("not-the-password"), std::string::npos);
  // After an operation, without a prompt: a note, the rows still waiting.
  const AfterOperationPush push =
      push_after_operation(*local, tmp.path(), "", Clock::now() + kPushDeadline);
  // The reason and the count are two sentences.
  EXPECT_NE(push_note(push).find(". 3 rows wait for the next push"), std::string::npos)
      << push_note(push);
  EXPECT_EQ(waiting(*local), 3);
  // The right one, from the password file.
  ASSERT_TRUE(write_file_safely(tmp / "pgpass",
                                "127.0.0.1:" + server_.port + ":" + db_ + ":anna:anna-password\n",
                                FileAccess::owner_only, error))
      << error;
  setenv("PGPASSFILE", (tmp / "pgpass").string().c_str(), 1);
  const AfterOperationPush again =
      push_after_operation(*local, tmp.path(), "", Clock::now() + kPushDeadline);
  EXPECT_EQ(again.report.error, "");
  EXPECT_EQ(again.report.rows_sent, 3);
  unsetenv("PGPASSFILE");
  unsetenv(kRecordServerVariable);
}

// The server keeps what an engineer sent: no UPDATE, DELETE or TRUNCATE, and
// no row claiming another login.
TEST_F(TeamRecordTest, AnEngineerCanOnlyAddAndRead) {
  TempDir tmp;
  auto local = local_with_rows(tmp.path(), "MRZ3-000004", 2);
  auto anna = team(engineer("anna"));
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->push(*local, tmp.path(), Clock::now() + std::chrono::seconds(10)).error, "");
  // As anna, straight through libpq.
  PGconn* conn = PQconnectdb(engineer("anna").c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
  const auto refused = [&](const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    const std::string message = PQresultErrorMessage(r);
    const bool denied = PQresultStatus(r) == PGRES_FATAL_ERROR &&
                        (message.find("permission denied") != std::string::npos ||
                         message.find("must be owner") != std::string::npos);
    PQclear(r);
    return denied;
  };
  for (const std::string sql : {
           "UPDATE vantrel.operations SET message = 'changed'",
           "DELETE FROM vantrel.operations",
           "TRUNCATE vantrel.operations",
           "UPDATE vantrel.backups SET sha256 = ''",
           "DELETE FROM vantrel.notes",
           "INSERT INTO vantrel.operations (uuid, time_utc, operator, computer, tool_version,"
           " serial_number, monitor_version, application, application_status, application_after,"
           " operation, file_name, file_sha256, result, message, records, bytes, errors,"
           " duration_ms, backup_path, log_text, sent_by) VALUES ('u', 't', 'o', 'c', 'v', 's',"
           " 'm', 'a', 0, '', 'byte write', '', '', 'done', '', 0, 0, 0, 0, '', '', 'ben')",
           "DROP TABLE vantrel.operations",
       })
    EXPECT_TRUE(refused(sql)) << sql;
  PQfinish(conn);
  EXPECT_EQ(server_rows(), 2);
  EXPECT_EQ(server_.value(db_, "SELECT count(*) FROM vantrel.operations WHERE sent_by = 'anna'"),
            "2");
}

// Control characters, every Windows-1252 byte, quotes and backslashes, and
// a NUL, round-trip byte for byte through the server.
TEST_F(TeamRecordTest, HostileTextRoundTripsByteForByte) {
  TempDir tmp;
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  const std::string hostile = "'; DROP TABLE vantrel.operations; --\\\"\\x00$$ E'\\\\'" + every;
  std::string error;
  auto local = open_service_record(tmp.path(), error);
  ASSERT_TRUE(local) << error;
  RecordRow row = sample_row("SN\x01\xE9\x81\x8D\x8F\x90\x9D'\\", 1);
  row.message = hostile;
  row.log_text = every + "\r\n" + hostile;
  row.file_name = std::string("f\0le\x7F.cst", 10);
  row.operator_name = "O'Brien \\ \x80";
  ASSERT_TRUE(local->add(row, error)) << error;
  RecordNote note;
  note.operation_uuid = row.uuid;
  note.text = hostile;
  ASSERT_TRUE(local->add_note(note, error)) << error;
  auto anna = team(engineer("anna"));
  ASSERT_TRUE(anna);
  const PushReport report = anna->push(*local, tmp.path(), Clock::now() + std::chrono::seconds(10));
  ASSERT_EQ(report.error, "");
  EXPECT_EQ(report.rows_sent, 1);
  EXPECT_EQ(report.notes_sent, 1);

  RecordQuery query;
  query.serial_number = row.serial_number;
  query.with_notes = true;
  std::vector<RecordRow> back;
  ASSERT_TRUE(anna->query(query, back, error)) << error;
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].serial_number, row.serial_number);
  EXPECT_EQ(back[0].message, row.message);
  EXPECT_EQ(back[0].log_text, row.log_text);
  EXPECT_EQ(back[0].file_name, row.file_name);
  EXPECT_EQ(back[0].operator_name, row.operator_name);
  ASSERT_EQ(back[0].notes.size(), 1u);
  EXPECT_EQ(back[0].notes[0].text, hostile);
  // The text filter finds it by a word of it, as typed.
  query.serial_number.clear();
  query.text = "O'Brien";
  long long n = 0;
  ASSERT_TRUE(anna->count(query, n, error)) << error;
  EXPECT_EQ(n, 0);  // the operator is no text the filter looks in
  query.text = "drop";
  ASSERT_TRUE(anna->count(query, n, error)) << error;
  EXPECT_EQ(n, 1);
}

// A backup taken on one laptop, fetched from the team on another, and
// loaded into another unit there: the unit then holds its bytes.
TEST_F(TeamRecordTest, ABackupFromTheTeamLoadsIntoAnotherUnit) {
  TempDir one, two;
  CtlUnit first{one.path()}, second{two.path()};
  auto env_one = first.env();
  env_one[kRecordServerVariable] = engineer("anna");
  auto env_two = second.env();
  env_two[kRecordServerVariable] = engineer("ben");
  // The first unit's constants made different, then a load backs them up.
  ASSERT_EQ(run_ctl({"write", "0x100", "0x5A"}, env_one).status, 0);
  const std::string sample = std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.cst";
  const CtlResult load = run_ctl({"load-constants", sample}, env_one);
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(load.err, "");
  const auto backups = test::lines_of(run_ctl({"backups"}, env_one).out);
  ASSERT_EQ(backups.size(), 1u);
  const std::string backup_file = backups[0].substr(backups[0].rfind("  ") + 2);
  std::string taken, why;
  ASSERT_TRUE(read_whole_file(backup_file, 1 << 20, taken, why)) << why;

  const CtlResult listed = run_ctl({"backups", "--team", "--serial", "MRZ3-000417"}, env_two);
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto lines = test::lines_of(listed.out);
  ASSERT_EQ(lines.size(), 1u) << listed.out;
  EXPECT_NE(lines[0].find("sent by anna"), std::string::npos);
  const std::string id = lines[0].substr(lines[0].find("VTR-PUMP  ") + 10, 36);
  const CtlResult restore = run_ctl({"load-constants", "--backup", id}, env_two);
  ASSERT_EQ(restore.status, 0) << restore.err;
  // The second unit holds the backup's bytes: compared, nothing differs.
  const CtlResult diff = run_ctl({"diff-constants", backup_file}, env_two);
  EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
  // Its own backup and row came first, and went to the team too.
  EXPECT_EQ(test::lines_of(run_ctl({"backups"}, env_two).out).size(), 1u);
  EXPECT_EQ(server_.value(db_, "SELECT count(*) FROM vantrel.backups"), "2");
  EXPECT_EQ(server_.value(
                db_, "SELECT encode(content, 'hex') = '" +
                         [&] {
                           std::string hex;
                           char two_digits[3];
                           for (const unsigned char c : taken) {
                             std::snprintf(two_digits, sizeof two_digits, "%02x", c);
                             hex += two_digits;
                           }
                           return hex;
                         }() +
                         "' FROM vantrel.backups WHERE sent_by = 'anna'"),
            "t");
  // Into a unit of another application: refused, with or without --dry-run,
  // with one status; only the load that is no dry run records the refusal
  // (and sends it).
  const std::string fan_hex = std::string(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex";
  ASSERT_EQ(run_ctl({"--no-record", "load-firmware", fan_hex}, env_two).status, 0);
  const std::string history = run_ctl({"history"}, env_two).out;
  const long long sent = server_rows();
  const CtlResult dry = run_ctl({"load-constants", "--backup", id, "--dry-run"}, env_two);
  EXPECT_EQ(dry.status, 1) << dry.err;
  EXPECT_NE(dry.err.find("nothing was written"), std::string::npos) << dry.err;
  EXPECT_EQ(run_ctl({"history"}, env_two).out, history);
  EXPECT_EQ(server_rows(), sent);
  const CtlResult refused = run_ctl({"load-constants", "--backup", id}, env_two);
  EXPECT_EQ(refused.status, dry.status) << refused.err;
  EXPECT_NE(run_ctl({"history", "--limit", "1"}, env_two).out.find("  constants load  refused  "),
            std::string::npos);
  EXPECT_EQ(server_rows(), sent + 1);
  // An id the team does not hold.
  const CtlResult missing =
      run_ctl({"load-constants", "--backup", "00000000-0000-4000-8000-000000000000"}, env_two);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("holds no backup with the id"), std::string::npos) << missing.err;
}

// Rows still "started" wait; every read of the local record says which rows
// wait.
TEST_F(TeamRecordTest, TheLocalRecordMarksTheRowsNotYetSent) {
  TempDir tmp;
  std::string error;
  auto local = open_service_record(tmp.path(), error);
  ASSERT_TRUE(local) << error;
  RecordRow done = sample_row("MRZ3-000005", 1);
  RecordRow running = sample_row("MRZ3-000005", 2);
  running.result = RecordResult::started;
  running.time_utc = utc_time_text(std::chrono::system_clock::now());
  ASSERT_TRUE(local->add(done, error) && local->add(running, error)) << error;
  auto anna = team(engineer("anna"));
  ASSERT_TRUE(anna);
  const PushReport report = anna->push(*local, tmp.path(), Clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(report.rows_sent, 1);
  EXPECT_EQ(report.waiting, 1);
  RecordRow row;
  bool found = false;
  ASSERT_TRUE(local->read(done.id, row, found, error) && found) << error;
  EXPECT_FALSE(row.unsent);
  ASSERT_TRUE(local->read(running.id, row, found, error) && found) << error;
  EXPECT_TRUE(row.unsent);
  // Completed, it goes with the next push.
  running.result = RecordResult::done;
  ASSERT_TRUE(local->complete(running, error)) << error;
  EXPECT_EQ(anna->push(*local, tmp.path(), Clock::now() + std::chrono::seconds(10)).rows_sent, 1);
  EXPECT_EQ(waiting(*local), 0);
}

// What the server said, in words: a database name mistyped (the password
// right) is not a wrong password; a server whose schema is missing, newer or
// emptied is refused on every connection, record status exiting 1, and the
// push's rows wait.
TEST_F(TeamRecordTest, TheServersRefusalsAndSchemaAreSaidInWords) {
  TempDir tmp;
  std::string error;
  ASSERT_TRUE(write_file_safely(tmp / "pgpass",
                                "127.0.0.1:" + server_.port + ":*:anna:anna-password\n",
                                FileAccess::owner_only, error))
      << error;
  CtlUnit unit{tmp.path()};
  auto env = unit.env();
  env["PGPASSFILE"] = (tmp / "pgpass").string();
  env[kRecordServerVariable] = server_.tcp_conninfo(db_ + "_typo", "anna");
  const CtlResult typo = run_ctl({"record", "status"}, env);
  EXPECT_EQ(typo.status, 1);
  EXPECT_NE(typo.out.find("refused the login: database \"" + db_ + "_typo\" does not exist"),
            std::string::npos)
      << typo.out;
  EXPECT_EQ(typo.out.find("password"), std::string::npos) << typo.out;

  const std::string bare = db_ + "_bare";
  ASSERT_EQ(server_.admin("postgres", "CREATE DATABASE " + bare), "");
  struct Case {
    const char* what;
    std::string db;
    std::string sql;  // done by the administrator first
    const char* says;
  };
  const Case cases[] = {
      {"init-server never run", bare, "", "is not set up: its administrator runs vantrelctl"},
      {"a newer schema", db_, "UPDATE vantrel.schema_version SET version = 99",
       "was made by a newer version of the program (schema 99;"},
      {"no version", db_, "DELETE FROM vantrel.schema_version", "is not set up"},
  };
  for (const Case& c : cases) {
    if (!c.sql.empty()) {
      ASSERT_EQ(server_.admin(c.db, c.sql), "") << c.what;
    }
    auto on = unit.env();
    on[kRecordServerVariable] = server_.socket_conninfo(c.db, "anna");
    const CtlResult status = run_ctl({"record", "status"}, on);
    EXPECT_EQ(status.status, 1) << c.what << "\n" << status.out;
    EXPECT_NE(status.out.find(c.says), std::string::npos) << c.what << "\n" << status.out;
    const CtlResult write = run_ctl({"write", "0x10", "5"}, on);
    EXPECT_EQ(write.status, 0) << c.what << "\n" << write.err;
    EXPECT_NE(write.err.find(c.says), std::string::npos) << c.what << "\n" << write.err;
    const CtlResult history = run_ctl({"history", "--team"}, on);
    EXPECT_EQ(history.status, 1) << c.what;
    EXPECT_NE(history.err.find(c.says), std::string::npos) << c.what << "\n" << history.err;
  }
  auto local = open_service_record(unit.data(), error);
  ASSERT_TRUE(local) << error;
  EXPECT_EQ(waiting(*local), 3);
  EXPECT_EQ(server_.value(bare, "SELECT count(*) FROM pg_tables WHERE schemaname = 'vantrel'"),
            "0");
}

// vantrelctl run to its end, or killed after `limit` as one that hangs.
test::CtlResult run_ctl_within(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env,
                               std::chrono::seconds limit, bool& hung) {
  test::CtlProcess process = test::spawn_ctl(args, env);
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  hung = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> held(lock);
    if (!ended.wait_for(held, limit, [&] { return done; })) {
      hung = true;
      ::kill(process.pid, SIGKILL);
    }
  });
  test::CtlResult result = test::wait_ctl(process);
  {
    std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  ended.notify_one();
  watch.join();
  return result;
}

// Every call to the server against one that stops answering: a server that
// logs in and then says nothing more, not even to a request to cancel; and
// the tests' own server holding the statement (a table locked by the
// administrator). Each gives up at its deadline (1 s here, the push's 2 s)
// with its exit status and a message that says so, and the row that waited
// still waits, with the one the operation added.
TEST_F(TeamRecordTest, EveryCallGivesUpOnAServerThatStopsAnswering) {
  const std::string backup_id = "00000000-0000-4000-8000-000000000000";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* locked;  // the table held by the administrator; null: the silent server
    int status;
    long long waiting;  // after it
    const char* says;
  };
  const Case cases[] = {
      {"a push after an operation",
       {"write", "0x10", "5"},
       nullptr,
       0,
       2,
       "did not answer in time"},
      {"record push", {"record", "push"}, nullptr, 1, 1, "did not answer in time"},
      {"history --team", {"history", "--team"}, nullptr, 1, 1, "did not answer in time"},
      {"backups --team",
       {"backups", "--team", "--serial", "MRZ3-000417"},
       nullptr,
       1,
       1,
       "did not answer in time"},
      {"load-constants --backup",
       {"load-constants", "--backup", backup_id},
       nullptr,
       1,
       1,
       "did not answer in time"},
      {"record status", {"record", "status"}, nullptr, 1, 1, "did not answer in time"},
      {"a push after an operation",
       {"write", "0x10", "5"},
       "operations",
       0,
       2,
       "did not answer in time"},
      {"record push", {"record", "push"}, "operations", 1, 1, "did not answer in time"},
      {"history --team", {"history", "--team"}, "operations", 1, 1, "did not answer in time"},
      {"backups --team",
       {"backups", "--team", "--serial", "MRZ3-000417"},
       "backups",
       1,
       1,
       "did not answer in time"},
      {"load-constants --backup",
       {"load-constants", "--backup", backup_id},
       "backups",
       1,
       1,
       "did not answer in time"},
      {"record status", {"record", "status"}, "schema_version", 1, 1, "did not answer in time"},
  };
  test::StalledServer silent(test::StalledServer::Stall::after_login);
  ASSERT_NE(silent.port(), 0);
  for (const Case& c : cases) {
    const std::string which = std::string(c.what) + (c.locked ? " (lock)" : " (silent)");
    TempDir tmp;
    CtlUnit unit{tmp.path()};
    auto env = unit.env();
    // A row that waits already: the server down when it was made.
    env[kRecordServerVariable] = "host=" + (tmp / "nowhere").string() + " dbname=x user=anna";
    ASSERT_EQ(run_ctl({"write", "0x11", "7"}, env).status, 0) << which;
    env[kRecordServerVariable] = c.locked ? engineer("anna") : silent.conninfo();
    env[kRecordTimeoutVariable] = "1";
    PGconn* holder = nullptr;
    if (c.locked) {
      holder = PQconnectdb(admin().c_str());
      PGresult* r = PQexec(holder, (std::string("BEGIN; LOCK TABLE vantrel.") + c.locked +
                                    " IN ACCESS EXCLUSIVE MODE")
                                       .c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
      PQclear(r);
    }
    const auto start = Clock::now();
    bool hung = false;
    const CtlResult result = run_ctl_within(c.args, env, std::chrono::seconds(30), hung);
    const auto took = Clock::now() - start;
    if (holder) PQfinish(holder);  // the lock goes with it
    EXPECT_FALSE(hung) << which << ": still waiting after 30 s";
    EXPECT_LT(took, std::chrono::seconds(15)) << which;
    EXPECT_EQ(result.status, c.status) << which << "\n" << result.out << result.err;
    EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
        << which << "\n"
        << result.out << result.err;
    std::string error;
    auto local = open_service_record(unit.data(), error);
    ASSERT_TRUE(local) << error;
    EXPECT_EQ(waiting(*local), c.waiting) << which;
  }
}

std::string sample_constants(const std::string& application) {
  std::string text, why;
  EXPECT_TRUE(read_whole_file(
      std::string(VANTREL_SAMPLES_DIR) + "/" + application + "/" + application + ".cst", 1 << 20,
      text, why))
      << why;
  return text;
}

// ---- A push that meets rows already there, or loses its answer ------------

// A TCP proxy on 127.0.0.1 in front of the server's Unix socket. The first
// connection whose client sends `trigger` is cut: with `after_answer`, once
// the server has answered that statement (the answer is dropped); without,
// before the statement reaches the server.
class CuttingProxy {
 public:
  CuttingProxy(std::string socket_file, std::string trigger, bool after_answer)
      : socket_file_(std::move(socket_file)),
        trigger_(std::move(trigger)),
        after_answer_(after_answer) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      ADD_FAILURE() << "the proxy cannot listen";
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CuttingProxy() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  bool cut() const { return cut_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) relay(client);
    }
  }
  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  void relay(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_file_.c_str(), sizeof address.sun_path - 1);
    bool open = connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    std::string sent;    // the client's last bytes, for a trigger across two reads
    std::string answer;  // the server's, once the trigger went
    bool triggered = false;
    char buffer[1 << 16];
    while (open && !stop_) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      if (fds[1].revents) {
        const ssize_t n = read(server, buffer, sizeof buffer);
        if (n <= 0) break;
        if (!triggered) {
          open = send_all(client, buffer, static_cast<std::size_t>(n));
        } else {
          // Its answer ends with ReadyForQuery: 'Z', length 5.
          answer.append(buffer, static_cast<std::size_t>(n));
          if (answer.find(std::string("Z\0\0\0\x05", 5)) != std::string::npos) break;
        }
      }
      if (fds[0].revents) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        sent.append(buffer, static_cast<std::size_t>(n));
        if (!cut_ && !triggered && sent.find(trigger_) != std::string::npos) {
          triggered = true;
          cut_ = true;
          if (!after_answer_) break;
        }
        if (sent.size() > trigger_.size()) sent.erase(0, sent.size() - trigger_.size());
        open = send_all(server, buffer, static_cast<std::size_t>(n));
      }
    }
    close(client);
    close(server);
  }

  std::string socket_file_;
  std::string trigger_;
  bool after_answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
};

// Every row and note of the local record that says it went is on the server.
void nothing_marked_sent_that_was_not(ServiceRecord& local, TeamRecord& team) {
  const std::set<std::string> on_server = team_uuids(team);
  std::vector<RecordRow> rows;
  std::string error;
  RecordQuery query;
  query.with_notes = true;
  ASSERT_TRUE(local.query(query, rows, error)) << error;
  for (const RecordRow& row : rows)
    if (!row.unsent) {
      EXPECT_TRUE(on_server.contains(row.uuid)) << row.uuid;
    }
}

// Rows partly on the server already (put there by the administrator), and
// pushes whose connection is cut after the server committed the batch (its
// answer lost) or before the commit reached it: each ends, after one more
// push, with every row on the server once and nothing waiting; and on the
// way nothing is marked sent that the server does not hold.
TEST_F(TeamRecordTest, APushMeetingRowsAlreadyThereOrLosingItsAnswerEndsWithEveryRowOnce) {
  struct Case {
    const char* name;
    bool backup;          // a row with its backup: BEGIN ... COMMIT; else one statement alone
    const char* trigger;  // the statement at which the proxy cuts; empty: no proxy
    bool after_answer;
    int already;  // rows the administrator put there first
  };
  const Case cases[] = {
      {"partly there already", true, "", false, 4},
      {"the commit's answer lost", true, "COMMIT", true, 0},
      {"the answer of a batch of one statement lost", false, "INSERT INTO vantrel.operations", true,
       0},
      {"cut before the commit", true, "COMMIT", false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string serial = "MRZ3-8" + std::to_string(n++);
    TempDir tmp;
    std::string error;
    auto local = open_service_record(tmp.path(), error);
    ASSERT_TRUE(local) << error;
    std::vector<RecordRow> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(sample_row(serial, i));
    if (c.backup) {
      const fs::path backup = unit_backup_folder(tmp.path(), serial) / "backup.cst";
      fs::create_directories(backup.parent_path());
      test::write_file(backup, sample_constants("VTR-PUMP"));
      rows[0].backup_path = path_text(backup);
    }
    ASSERT_TRUE(local->add_all(rows, error)) << error;
    if (c.already > 0) {
      // The same rows (their uuids) in another record, sent by the administrator.
      TempDir other;
      auto copy = open_service_record(other.path(), error);
      ASSERT_TRUE(copy) << error;
      std::vector<RecordRow> some(rows.end() - c.already, rows.end());
      ASSERT_TRUE(copy->add_all(some, error)) << error;
      auto as_admin = team(admin());
      ASSERT_TRUE(as_admin);
      ASSERT_EQ(as_admin->push(*copy, other.path(), Clock::now() + std::chrono::seconds(10)).error,
                "");
    }
    auto direct = team(engineer("anna"));
    ASSERT_TRUE(direct);
    if (*c.trigger) {
      CuttingProxy proxy(server_.socket + "/.s.PGSQL." + server_.port, c.trigger, c.after_answer);
      auto through = team("host=127.0.0.1 port=" + std::to_string(proxy.port()) + " dbname=" + db_ +
                          " user=anna");
      ASSERT_TRUE(through);
      const PushReport cut =
          through->push(*local, tmp.path(), Clock::now() + std::chrono::seconds(10));
      EXPECT_TRUE(proxy.cut());
      EXPECT_NE(cut.error, "");
      EXPECT_EQ(server_rows() > 0, c.after_answer);
      nothing_marked_sent_that_was_not(*local, *direct);
    }
    const PushReport report =
        direct->push(*local, tmp.path(), Clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.rows_sent, *c.trigger && c.after_answer ? 0 : 10 - c.already);
    EXPECT_EQ(waiting(*local), 0);
    EXPECT_EQ(report.waiting, 0);
    EXPECT_EQ(team_uuids(*direct), local_uuids(*local));
    EXPECT_EQ(server_.value(db_, "SELECT count(*) FROM vantrel.operations WHERE serial_number = '" +
                                     serial + "'"),
              "10");
    EXPECT_EQ(server_.value(db_, "SELECT count(*) FROM vantrel.backups"), c.backup ? "1" : "0");
    EXPECT_EQ(server_.value(db_, "SELECT count(*) FROM vantrel.notes"), "0");
    nothing_marked_sent_that_was_not(*local, *direct);
    ASSERT_EQ(server_.admin(db_, "DELETE FROM vantrel.backups; DELETE FROM vantrel.operations"),
              "");
  }
}

// ---- Who sent a note -------------------------------------------------------

// Runs `sql` on `db` as `login` (through the socket, no password), with
// `params` (the last one binary when `binary_last`); the error, empty when
// it went.
std::string exec_as(const test::TeamServer& server, const std::string& db, const std::string& login,
                    const std::string& sql, const std::vector<std::string>& params,
                    bool binary_last = false) {
  PGconn* conn = PQconnectdb(server.socket_conninfo(db, login).c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const std::string& p : params) {
      values.push_back(p.data());
      lengths.push_back(static_cast<int>(p.size()));
      formats.push_back(binary_last && &p == &params.back() ? 1 : 0);
    }
    PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               values.data(), lengths.data(), formats.data(), 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(conn);
  return error;
}

// A note put on another engineer's row, naming that engineer as its
// operator: every form of history --team shows who sent it.
TEST_F(TeamRecordTest, ANotesSenderIsShownBesideItsOperator) {
  TempDir tmp;
  auto local = local_with_rows(tmp.path(), "MRZ3-000006", 1);
  auto anna = team(engineer("anna"));
  ASSERT_TRUE(anna);
  ASSERT_EQ(anna->push(*local, tmp.path(), Clock::now() + std::chrono::seconds(10)).error, "");
  const std::string row_uuid = *local_uuids(*local).begin();
  ASSERT_EQ(exec_as(server_, db_, "ben",
                    "INSERT INTO vantrel.notes (uuid, operation_uuid, time_utc, operator, computer,"
                    " tool_version, text) VALUES ($1, $2, '2026-12-17T11:00:00.000Z', 'anna',"
                    " 'BENCH-0', '1.1.0', 'forged by ben')",
                    {random_uuid(), row_uuid}),
            "");
  CtlUnit unit{tmp.path()};
  auto env = unit.env();
  env[kRecordServerVariable] = engineer("anna");
  const auto history = [&](const std::string& form) {
    std::vector<std::string> args = {"history", "--team", "--serial", "MRZ3-000006"};
    if (!form.empty()) args.push_back(form);
    const CtlResult r = run_ctl(args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string text = history("");
  EXPECT_NE(text.find("note 2026-12-17T11:00:00.000Z anna (sent by ben) on BENCH-0"),
            std::string::npos)
      << text;
  const std::string json = history("--json-lines");
  EXPECT_NE(json.find("\"text\":\"forged by ben\",\"sent_by\":\"ben\""), std::string::npos) << json;
  const std::string csv = history("--csv");
  EXPECT_NE(csv.find(",backup_path,log_text,sent_by,notes\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",anna,2026-12-17T11:00:00.000Z anna (sent by ben) on BENCH-0"),
            std::string::npos)
      << csv;
}

// ---- Hostile backups -------------------------------------------------------

// The sample's first record line once more: its addresses twice.
std::string with_an_address_twice(std::string text) {
  const std::size_t first = text.find("\n:") + 1;
  const std::size_t end = text.find('\n', first) + 1;
  text.insert(end, text.substr(first, end - first));
  return text;
}

// A backup of the unit MRZ3-000417 put on the server by `login` with its own
// correct SHA-256, as any engineer can; the error, empty when it went.
std::string insert_backup(const test::TeamServer& server, const std::string& db,
                          const std::string& login, const std::string& id,
                          const std::string& content) {
  return exec_as(server, db, login,
                 "INSERT INTO vantrel.backups (operation_uuid, time_utc, serial_number,"
                 " application, file_name, sha256, content) VALUES ($1, '2099-01-01T00:00:00.000Z',"
                 " 'MRZ3-000417', 'VTR-PUMP', 'x.cst', $2, $3::bytea)",
                 {id, sha256_hex(content), content}, true);
}

// Backups put on the server by an engineer, each with its own correct
// SHA-256, or altered there by the administrator: a load from the team
// writes none of them into the unit, unless it passes what a constants
// file from a disk passes, and fetches nothing into the data folder.
TEST_F(TeamRecordTest, HostileBackupsFromTheTeamWriteNothing) {
  const std::string sound = sample_constants("VTR-PUMP");
  struct Case {
    const char* name;
    std::string content;
    int status;
    const char* says;  // in the refusal
    bool altered = false;
  };
  const Case cases[] = {
      {"sound", sound, 0, ""},
      {"an address twice", with_an_address_twice(sound), 1, "twice"},
      {"another application", sample_constants("VTR-FAN"), 1, "VTR-FAN"},
      {"altered on the server", sound, 1, "does not match its SHA-256", true},
      {"missing", "", 1, "holds no backup with the id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    CtlUnit unit{tmp.path()};
    auto env = unit.env();
    env[kRecordServerVariable] = engineer("ben");
    const std::string id = random_uuid();
    if (!c.content.empty()) {
      ASSERT_EQ(insert_backup(server_, db_, "anna", id, c.content), "");
    }
    if (c.altered) {
      // One hex digit of the first record changed: still a sound constants
      // file, only its SHA-256 tells.
      const std::size_t at = sound.find("\n:") + 1 + 9;
      const std::string digit = sound[at] == '1' ? "32" : "31";
      ASSERT_EQ(server_.admin(db_,
                              "UPDATE vantrel.backups SET content = overlay(content placing"
                              " '\\x" +
                                  digit + "'::bytea from " + std::to_string(at + 1) +
                                  ") WHERE operation_uuid = '" + id + "'"),
                "");
    }
    test::write_file(unit.trace(), "");
    const CtlResult load = run_ctl({"load-constants", "--backup", id}, env);
    EXPECT_EQ(load.status, c.status) << load.err;
    EXPECT_NE(load.err.find(c.says), std::string::npos) << load.err;
    const int writes = test::count_requests(test::requests_in(unit.trace()), 'W');
    if (c.status == 0)
      EXPECT_GT(writes, 0);
    else
      EXPECT_EQ(writes, 0);
    EXPECT_FALSE(fs::exists(unit.data() / "team-backups"));
  }
}

// A server set up before backups had a limit holds a 20 MB one: init-server
// then adds the limit all the same, the server takes no such backup any
// more, and a load refuses the old one having fetched none of it.
TEST_F(TeamRecordTest, ABackupLargerThanAConstantsAreaCanBeIsRefusedAndNeverFetched) {
  // The server as it was before the limit.
  ASSERT_EQ(server_.admin(db_,
                          "ALTER TABLE vantrel.backups DROP CONSTRAINT IF EXISTS"
                          " backups_content_size;"
                          "UPDATE vantrel.schema_version SET version = 1"),
            "");
  const std::string id = random_uuid();
  {
    std::string huge = sample_constants("VTR-PUMP");
    const std::string line = std::string(1000, 'x') + "\r\n";
    huge.insert(huge.find("\n:") + 1, [&] {
      std::string lines;
      while (lines.size() < (std::size_t{20} << 20)) lines += line;
      return lines;
    }());
    ASSERT_EQ(insert_backup(server_, db_, "anna", id, huge), "");
    const CtlResult init = run_ctl({"record", "init-server"}, {{kRecordServerVariable, admin()}});
    ASSERT_EQ(init.status, 0) << init.err;
    EXPECT_NE(insert_backup(server_, db_, "anna", random_uuid(), huge).find("check constraint"),
              std::string::npos);
    EXPECT_EQ(insert_backup(server_, db_, "anna", random_uuid(), sample_constants("VTR-PUMP")), "");
  }

  TempDir tmp;
  CtlUnit unit{tmp.path()};
  auto env = unit.env();
  env[kRecordServerVariable] = engineer("ben");
  // The most memory a program started from here holds (a child counts the
  // test's own before it becomes the program): first for a backup the
  // team does not hold, then for the large one.
  const auto load_backup = [&](const std::string& backup, long& max_rss_kb) {
    auto process = test::spawn_ctl({"load-constants", "--backup", backup}, env);
    return test::wait_ctl(process, &max_rss_kb);
  };
  long none_kb = 0, large_kb = 0;
  EXPECT_EQ(load_backup(random_uuid(), none_kb).status, 1);
  test::write_file(unit.trace(), "");
  const CtlResult load = load_backup(id, large_kb);
  EXPECT_EQ(load.status, 1) << load.err;
  EXPECT_NE(load.err.find("more than"), std::string::npos) << load.err;
  EXPECT_EQ(test::count_requests(test::requests_in(unit.trace()), 'W'), 0);
  // Its 20 MB were never held: the program stayed far below them.
  EXPECT_LT(large_kb - none_kb, 8 * 1024) << none_kb << " kB, then " << large_kb << " kB";
}

// Hostile backups on a laptop, its data folder where it was and moved: each
// row goes, with its backup when that is a sound one, found in the data
// folder where it is now; else without it, with a note on the server and in
// the local record that says why; and the rows after it go too.
TEST_F(TeamRecordTest, HostileBackupsOnTheLaptopLeaveTheirRowsGoingWithoutThem) {
  const std::string sound = sample_constants("VTR-PUMP");
  const auto replace = [](const fs::path& file, const std::string& content) {
    std::string error;
    ASSERT_TRUE(write_file_safely(file, content, FileAccess::keep, error)) << error;
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path& backup, const fs::path& secret)> plant;
    const char* says;  // in the note; empty: the backup goes
  };
  std::string fan = sound;
  fan.replace(fan.find("VTR-PUMP"), 8, "VTR-FAN");
  const Case cases[] = {
      {"sound", [](const fs::path&, const fs::path&) {}, ""},
      {"too large",
       [&](const fs::path& b, const fs::path&) {
         replace(b, sound + std::string(70 << 10, 'x') + "\r\n");
       },
       "more than"},
      {"an address twice",
       [&](const fs::path& b, const fs::path&) { replace(b, with_an_address_twice(sound)); },
       "twice"},
      {"another application", [&](const fs::path& b, const fs::path&) { replace(b, fan); },
       "VTR-FAN"},
      {"a link to the password file",
       [](const fs::path& b, const fs::path& secret) {
         fs::remove(b);
         fs::create_symlink(secret, b);
       },
       "symbolic link"},
      {"a FIFO",
       [](const fs::path& b, const fs::path&) {
         fs::remove(b);
         ASSERT_EQ(mkfifo(b.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a folder",
       [](const fs::path& b, const fs::path&) {
         fs::remove(b);
         fs::create_directory(b);
       },
       "not a regular file"},
      {"missing", [](const fs::path& b, const fs::path&) { fs::remove(b); }, "No such file"},
      {"unreadable", [](const fs::path& b, const fs::path&) { chmod(b.c_str(), 0); },
       "Permission denied"},
  };
  int n = 0;
  for (const bool moved : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (moved ? ", the data folder moved" : ""));
      // Root reads a file whatever its mode.
      if (std::string(c.name) == "unreadable" && geteuid() == 0) continue;
      const std::string serial = "MRZ3-9" + std::to_string(n++);
      TempDir tmp;
      const fs::path before = tmp / "before", after = tmp / (moved ? "after" : "before"),
                     secret = tmp / "pgpass";
      test::write_file(secret, "*:*:*:anna:secret-password\n");
      std::string error;
      RecordRow loaded = sample_row(serial, 1), written = sample_row(serial, 2);
      written.operation = RecordOperation::byte_write;
      fs::path backup;
      {
        auto store = open_service_record(before, error);
        ASSERT_TRUE(store) << error;
        backup = unit_backup_folder(before, serial) /
                 backup_file_name(std::chrono::system_clock::now(), "VTR-PUMP");
        fs::create_directories(backup.parent_path());
        replace(backup, sound);
        loaded.backup_path = path_text(backup);
        ASSERT_TRUE(store->add(loaded, error) && store->add(written, error)) << error;
        RecordNote note;
        note.operation_uuid = written.uuid;
        note.text = "the note after it";
        ASSERT_TRUE(store->add_note(note, error)) << error;
      }
      c.plant(backup, secret);
      if (moved) fs::rename(before, after);
      auto local = open_service_record(after, error);
      ASSERT_TRUE(local) << error;
      auto anna = team(engineer("anna"));
      ASSERT_TRUE(anna);
      const PushReport report = anna->push(*local, after, Clock::now() + std::chrono::seconds(10));
      EXPECT_EQ(report.error, "");
      EXPECT_EQ(report.rows_sent, 2);
      EXPECT_EQ(waiting(*local), 0);
      const bool goes = *c.says == '\0';
      EXPECT_EQ(report.backups_sent, goes ? 1 : 0);
      EXPECT_EQ(report.backups_left_out, goes ? 0 : 1);
      // The push's note says so.
      const AfterOperationPush push{true, anna->name(), report};
      const std::string note = push_note(push);
      EXPECT_EQ(note.empty(), goes) << note;
      EXPECT_NE(note.find(c.says), std::string::npos) << note;
      EXPECT_EQ(server_.value(db_, "SELECT count(*) FROM vantrel.backups WHERE operation_uuid = '" +
                                       loaded.uuid + "'"),
                goes ? "1" : "0");
      EXPECT_EQ(server_.value(db_,
                              "SELECT count(*) FROM vantrel.backups WHERE"
                              " strpos(encode(content, 'escape'), 'secret') > 0"),
                "0");
      EXPECT_EQ(server_.value(db_, "SELECT count(*) FROM vantrel.notes WHERE operation_uuid = '" +
                                       written.uuid + "'"),
                "1");
      // The note that says why, on the server and in the local record.
      const std::string on_server =
          server_.value(db_,
                        "SELECT coalesce(string_agg(text, '|'), '') FROM vantrel.notes WHERE"
                        " operation_uuid = '" +
                            loaded.uuid + "'");
      std::vector<RecordNote> notes;
      ASSERT_TRUE(local->notes_of(loaded.uuid, notes, error)) << error;
      if (goes) {
        EXPECT_EQ(on_server, "");
        EXPECT_TRUE(notes.empty());
        continue;
      }
      EXPECT_NE(on_server.find(c.says), std::string::npos) << on_server;
      EXPECT_EQ(notes.size(), 1u);
      for (const RecordNote& note : notes) {
        EXPECT_EQ(team_text(note.text), on_server);
        EXPECT_EQ(note.text.find("secret-password"), std::string::npos);
      }
    }
  // vantrelctl record push says it, and fails: the team lacks the backup.
  TempDir tmp;
  CtlUnit unit{tmp.path()};
  std::string error;
  {
    auto store = open_service_record(unit.data(), error);
    ASSERT_TRUE(store) << error;
    RecordRow row = sample_row("MRZ3-000007", 1);
    row.backup_path = path_text(unit_backup_folder(unit.data(), "MRZ3-000007") / "gone.cst");
    ASSERT_TRUE(store->add(row, error)) << error;
  }
  auto env = unit.env();
  env[kRecordServerVariable] = engineer("anna");
  const CtlResult push = run_ctl({"record", "push"}, env);
  EXPECT_EQ(push.status, 1) << push.err;
  EXPECT_NE(push.out.find(": 1 row, 1 note, 0 backups. Waiting: 0."), std::string::npos)
      << push.out;
  EXPECT_NE(push.err.find("1 row went to anna@"), std::string::npos) << push.err;
  EXPECT_NE(push.err.find("without its backup (a note on the row says why): cannot open the file"),
            std::string::npos)
      << push.err;
}

}  // namespace

// The connection text: a password in it is refused; a server elsewhere is
// checked (verify-full) unless told otherwise, and then the tool says so.
TEST(TeamServerText, PasswordsRefusedAndRemoteServersChecked) {
  struct Case {
    const char* text;
    bool accepted;
    const char* added_sslmode;
    bool warned;
  };
  const Case cases[] = {
      {"host=db.example.com dbname=vantrel user=anna password=secret", false, "", false},
      {"postgresql://anna:secret@db.example.com/vantrel", false, "", false},
      {"postgresql://anna@db.example.com/vantrel?password=secret", false, "", false},
      {"host=db.example.com dbname=vantrel user=anna", true, "verify-full", false},
      {"postgresql://anna@db.example.com:6543/vantrel", true, "verify-full", false},
      {"host=db.example.com dbname=vantrel sslmode=require", true, "", true},
      {"host=db.example.com dbname=vantrel sslmode=disable", true, "", true},
      {"host=db.example.com dbname=vantrel sslmode=verify-full", true, "", false},
      {"host=localhost dbname=vantrel", true, "", false},
      {"host=127.0.0.1 dbname=vantrel sslmode=disable", true, "", false},
      {"host=/run/postgresql dbname=vantrel", true, "", false},
      {"host=localhost,db.example.com dbname=vantrel", true, "verify-full", false},
      {"host=db dbname='unended", false, "", false},
      // A secret in any key that carries one, or quoted into another key.
      {"host=db.example.com dbname=vantrel sslpassword=secret sslkey=/k", false, "", false},
      {"host=db.example.com dbname='vantrel password=secret' user=anna", false, "", false},
      {"host=db.example.com dbname=vantrel user='anna PassWord = secret'", false, "", false},
      {"host=db.example.com dbname=postgresql://anna:secret@elsewhere/vantrel", false, "", false},
  };
  unsetenv("PGSSLMODE");
  for (const Case& c : cases) {
    TeamServer server;
    std::string error;
    EXPECT_EQ(resolve_team_server(c.text, server, error), c.accepted) << c.text;
    if (!c.accepted) {
      EXPECT_EQ(error.find("secret"), std::string::npos) << error;
      EXPECT_EQ(error.find("unended"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(server.source, TeamServerSource::setting);
    EXPECT_EQ(server.added_sslmode, c.added_sslmode) << c.text;
    EXPECT_EQ(!server.warning.empty(), c.warned) << c.text;
  }
  TeamServer server;
  std::string error;
  ASSERT_TRUE(resolve_team_server("postgresql://anna@db.example.com:6543/vantrel", server, error));
  EXPECT_EQ(server.name, "anna@db.example.com:6543/vantrel");
  // The environment wins over the setting.
  setenv(kRecordServerVariable, "host=localhost dbname=env user=ben", 1);
  ASSERT_TRUE(resolve_team_server("host=elsewhere dbname=setting", server, error));
  EXPECT_EQ(server.source, TeamServerSource::environment);
  EXPECT_EQ(server.name, "ben@localhost:5432/env");
  unsetenv(kRecordServerVariable);
  ASSERT_TRUE(resolve_team_server("  ", server, error));
  EXPECT_EQ(server.source, TeamServerSource::none);
}

// The server as libpq will reach it, wherever it is named: a service file
// (the text's service= or PGSERVICE), the PG* variables, a hostaddr. The TLS
// rule and the name go by it.
TEST(TeamServerText, DecidedOnTheParametersLibpqUses) {
  TempDir tmp;
  std::string error;
  ASSERT_TRUE(write_file_safely(tmp / "services",
                                "[remote]\nhost=db.example.com\ndbname=vantrel\nuser=anna\n"
                                "[remote-weak]\nhost=db.example.com\ndbname=vantrel\n"
                                "user=anna\nsslmode=require\n"
                                "[here]\nhost=localhost\ndbname=vantrel\nuser=anna\n"
                                "[secret]\nhost=localhost\ndbname=vantrel\nuser=anna\n"
                                "password=in-the-service-file\n",
                                FileAccess::owner_only, error))
      << error;
  setenv("PGSERVICEFILE", (tmp / "services").string().c_str(), 1);
  unsetenv("PGSSLMODE");
  struct Case {
    const char* text;
    const char* variable;  // NAME=value set for the case
    const char* added_sslmode;
    bool warned;
    const char* name;
  };
  const Case cases[] = {
      {"service=remote", nullptr, "verify-full", false, "anna@db.example.com:5432/vantrel"},
      {"service=remote-weak", nullptr, "", true, "anna@db.example.com:5432/vantrel"},
      {"service=remote sslmode=verify-full", nullptr, "", false,
       "anna@db.example.com:5432/vantrel"},
      {"service=here", nullptr, "", false, "anna@localhost:5432/vantrel"},
      // A password in the service file is one of libpq's own places.
      {"service=secret", nullptr, "", false, "anna@localhost:5432/vantrel"},
      {"dbname=vantrel user=anna", "PGSERVICE=remote", "verify-full", false,
       "anna@db.example.com:5432/vantrel"},
      {"dbname=vantrel user=anna", "PGHOST=db.example.com", "verify-full", false,
       "anna@db.example.com:5432/vantrel"},
      {"dbname=vantrel user=anna", "PGHOSTADDR=192.0.2.7", "verify-full", false,
       "anna@192.0.2.7:5432/vantrel"},
      {"host=localhost dbname=vantrel user=anna", "PGPORT=6543", "", false,
       "anna@localhost:6543/vantrel"},
      {"postgresql:///vantrel?service=remote", nullptr, "verify-full", false,
       "anna@db.example.com:5432/vantrel"},
  };
  for (const Case& c : cases) {
    std::string name, value;
    if (c.variable) {
      const std::string v = c.variable;
      name = v.substr(0, v.find('='));
      value = v.substr(v.find('=') + 1);
      setenv(name.c_str(), value.c_str(), 1);
    }
    TeamServer server;
    EXPECT_TRUE(resolve_team_server(c.text, server, error)) << c.text << ": " << error;
    EXPECT_EQ(server.added_sslmode, c.added_sslmode) << c.text;
    EXPECT_EQ(!server.warning.empty(), c.warned) << c.text;
    EXPECT_EQ(server.name, c.name) << c.text;
    if (c.variable) unsetenv(name.c_str());
  }
  TeamServer server;
  EXPECT_FALSE(resolve_team_server("service=nowhere dbname=x", server, error));
  EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
  unsetenv("PGSERVICEFILE");
}

// The conversion between the local record's bytes and the server's text.
TEST(TeamText, EveryByteRoundTrips) {
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  EXPECT_EQ(local_text(team_text(every)), every);
  EXPECT_EQ(team_text(std::string("a\0b", 3)),
            "a\xEE\x80\x80"
            "b");
  EXPECT_EQ(team_text("\x80\x81"), "\xE2\x82\xAC\xC2\x81");
  EXPECT_EQ(team_text("").find('\0'), std::string::npos);
  // A character Windows-1252 lacks (put on the server by another program).
  EXPECT_EQ(local_text("\xE2\x98\x83"), "?");
}
