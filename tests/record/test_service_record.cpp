#include <gtest/gtest.h>
#include <sqlite3.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "core/comm/commands.h"
#include "core/common/fatal.h"
#include "core/common/file_io.h"
#include "core/editing/constant_table.h"
#include "core/record/operations.h"
#include "core/record/record_fields.h"
#include "core/record/record_identity.h"
#include "core/record/safety_net.h"
#include "core/record/service_record.h"
#include "core/transfer/constants_file.h"
#include "support/fatal_catcher.h"
#include "support/sim_unit.h"
#include "transfer/recording_sink.h"
#include "version.h"

using namespace vantrel;
using test::SimUnit;
using test::TempDir;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

RecordRow sample_row(const std::string& serial, const std::string& time) {
  RecordRow row;
  row.time_utc = time;
  row.serial_number = serial;
  row.monitor_version = "MON 2.04";
  row.application = "VTR-PUMP";
  row.operation = RecordOperation::constants_load;
  row.file_name = "a.cst";
  row.message = "Loading complete.  Errors = 0";
  return row;
}

std::unique_ptr<ServiceRecord> open_store(const fs::path& dir) {
  std::string error;
  auto store = open_service_record(dir, error);
  EXPECT_TRUE(store) << error;
  return store;
}

std::vector<RecordRow> query(ServiceRecord& store, const std::string& serial = "", int limit = 0) {
  std::vector<RecordRow> rows;
  std::string error;
  RecordQuery q;
  q.serial_number = serial;
  q.limit = limit;
  EXPECT_TRUE(store.query(q, rows, error)) << error;
  return rows;
}

// A record of the first released schema, as a database of that version
// holds it, with one firmware load's row (id 7).
void write_first_schema_record(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
  const char* v1 =
      "CREATE TABLE operations ( id INTEGER PRIMARY KEY AUTOINCREMENT, time_utc TEXT NOT NULL,"
      " serial_number TEXT NOT NULL, monitor_version TEXT NOT NULL, application TEXT NOT NULL,"
      " application_status INTEGER NOT NULL, operation TEXT NOT NULL, address INTEGER,"
      " old_value INTEGER, new_value INTEGER, file_name TEXT NOT NULL, file_sha256 TEXT NOT NULL,"
      " result TEXT NOT NULL, message TEXT NOT NULL, records INTEGER NOT NULL,"
      " bytes INTEGER NOT NULL, errors INTEGER NOT NULL, duration_ms INTEGER NOT NULL,"
      " log_text TEXT NOT NULL, backup_path TEXT NOT NULL);"
      "CREATE INDEX operations_by_serial ON operations (serial_number, time_utc);"
      "CREATE INDEX operations_by_time ON operations (time_utc);"
      "INSERT INTO operations VALUES (7, '2026-01-01T00:00:00.000Z', 'SN1', 'MON 2.04',"
      " 'VTR-PUMP', 0, 'firmware load', NULL, NULL, NULL, 'VTR-FAN.hex', '', 'done',"
      " 'Loading complete.  Errors = 0', 193, 3000, 0, 1500, 'log\r\n', '');"
      "PRAGMA user_version = 1;";
  ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

#ifndef _WIN32
// Runs `read` in a child process with the record in `dir` that can only be
// read: the file and its folder without write permission, the child another
// user than root, whom permissions do not stop. The child's exit code (the
// one `read` returns; 20 when the user cannot be changed), or -1 when it did
// not exit. The folder is writable again afterwards.
int read_only_exit_code(const fs::path& dir, const std::function<int()>& read) {
  fs::permissions(dir.parent_path(), fs::perms(0755));
  fs::permissions(dir / kDatabaseFileName, fs::perms(0444));
  fs::permissions(dir, fs::perms(0555));
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(20);
    _exit(read());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  fs::permissions(dir, fs::perms(0755));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

// Every field comes back as it went in, the unit's 8-bit text included, and
// a byte write's address and values apart from the rows without them.
TEST(ServiceRecord, KeepsEveryFieldAsItCame) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  RecordRow row = sample_row("SN\x01\xE9'; DROP TABLE operations; --", "2026-01-02T03:04:05.006Z");
  row.operation = RecordOperation::byte_write;
  row.address = 300;
  row.old_value = 0;
  row.new_value = 255;
  row.application_status = 2;
  row.file_sha256 = sha256_hex("abc");
  row.result = RecordResult::refused;
  row.records = 7;
  row.bytes = 1;
  row.errors = 3;
  row.duration_ms = 1234;
  row.log_text = std::string("line 1\r\nline\0 2\r\n", 17);
  row.backup_path = "/data/units/x/\xE9.cst";
  std::string error;
  ASSERT_TRUE(store->add(row, error)) << error;
  RecordRow plain = sample_row("B", "2026-01-02T03:04:05.007Z");
  ASSERT_TRUE(store->add(plain, error)) << error;
  EXPECT_NE(row.id, plain.id);

  const auto rows = query(*store, row.serial_number);
  ASSERT_EQ(rows.size(), 1u);
  const RecordRow& back = rows[0];
  EXPECT_EQ(back.id, row.id);
  EXPECT_EQ(back.time_utc, row.time_utc);
  EXPECT_EQ(back.serial_number, row.serial_number);
  EXPECT_EQ(back.operation, RecordOperation::byte_write);
  EXPECT_EQ(back.address, 300);
  EXPECT_EQ(back.old_value, 0);
  EXPECT_EQ(back.new_value, 255);
  EXPECT_EQ(back.application_status, 2);
  EXPECT_EQ(back.file_sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(back.result, RecordResult::refused);
  EXPECT_EQ(back.records, 7);
  EXPECT_EQ(back.errors, 3);
  EXPECT_EQ(back.duration_ms, 1234);
  EXPECT_EQ(back.log_text, row.log_text);
  EXPECT_EQ(back.backup_path, row.backup_path);
  const auto others = query(*store, "B");
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].address, -1);
  EXPECT_EQ(others[0].new_value, -1);
}

TEST(ServiceRecord, QueryIsNewestFirstFilteredAndLimited) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  std::string error;
  // Added out of time order; two rows share a time.
  for (auto [serial, time] : {std::pair{"A", "2026-01-01T00:00:02.000Z"},
                              {"B", "2026-01-01T00:00:03.000Z"},
                              {"A", "2026-01-01T00:00:01.000Z"},
                              {"A", "2026-01-01T00:00:02.000Z"}}) {
    RecordRow row = sample_row(serial, time);
    ASSERT_TRUE(store->add(row, error)) << error;
  }
  auto all = query(*store);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].serial_number, "B");
  EXPECT_EQ(all[1].time_utc, "2026-01-01T00:00:02.000Z");
  EXPECT_GT(all[1].id, all[2].id);  // the later row of the same time first
  EXPECT_EQ(all[3].time_utc, "2026-01-01T00:00:01.000Z");
  auto a = query(*store, "A", 2);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].serial_number, "A");
  EXPECT_EQ(a[1].time_utc, "2026-01-01T00:00:02.000Z");
  // A second opening finds the schema in place and the rows kept.
  store.reset();
  EXPECT_EQ(query(*open_store(tmp.path())).size(), 4u);
}

// --since and --until: the record's own form or any shorter start of it
// (down to the year; a fraction of a second of one to three digits), as the
// first or the last millisecond of the span it names.
TEST(ServiceRecord, TimeBoundsFromShorterTimes) {
  const struct {
    const char* text;
    const char* first;  // null: refused
    const char* last;
  } cases[] = {
      {"2026", "2026-01-01T00:00:00.000Z", "2026-12-31T23:59:59.999Z"},
      {"2026-12", "2026-12-01T00:00:00.000Z", "2026-12-31T23:59:59.999Z"},
      {"2026-11", "2026-11-01T00:00:00.000Z", "2026-11-30T23:59:59.999Z"},
      {"2024-02", "2024-02-01T00:00:00.000Z", "2024-02-29T23:59:59.999Z"},
      {"2026-02Z", "2026-02-01T00:00:00.000Z", "2026-02-28T23:59:59.999Z"},
      {"2026-12-17T10:00:05.1", "2026-12-17T10:00:05.100Z", "2026-12-17T10:00:05.199Z"},
      {"2026-12-17T10:00:05.12Z", "2026-12-17T10:00:05.120Z", "2026-12-17T10:00:05.129Z"},
      {"2026-12-17T10:00:05.", nullptr, nullptr},
      {"2026-12-17T10:00:05.1234", nullptr, nullptr},
      {"2026-00", nullptr, nullptr},
      {"2026-1", nullptr, nullptr},
      {"202", nullptr, nullptr},
      {"2026-", nullptr, nullptr},
      {"2026-12-17", "2026-12-17T00:00:00.000Z", "2026-12-17T23:59:59.999Z"},
      {"2026-12-17T10", "2026-12-17T10:00:00.000Z", "2026-12-17T10:59:59.999Z"},
      {"2026-12-17T10:00", "2026-12-17T10:00:00.000Z", "2026-12-17T10:00:59.999Z"},
      {"2026-12-17T10:00:05Z", "2026-12-17T10:00:05.000Z", "2026-12-17T10:00:05.999Z"},
      {"2026-12-17T10:00:05.123Z", "2026-12-17T10:00:05.123Z", "2026-12-17T10:00:05.123Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z", "2024-02-29T23:59:59.999Z"},
      {"2026-02-29", nullptr, nullptr},
      {"2026-13-01", nullptr, nullptr},
      {"2026-12-17T24", nullptr, nullptr},
      {"2026-12-17T10:60", nullptr, nullptr},
      {"2026-12-17 10:00", nullptr, nullptr},
      {"2026-12-7", nullptr, nullptr},
      {"2026-12-17ZZ", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"yesterday", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string first, last;
    EXPECT_EQ(record_time_bound(c.text, false, first), c.first != nullptr) << c.text;
    EXPECT_EQ(record_time_bound(c.text, true, last), c.last != nullptr) << c.text;
    if (c.first) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(last, c.last);
    }
  }
}

// The bounds select by time, with the serial number or without, and a
// reader that has seen enough stops the reading.
TEST(ServiceRecord, RowsBetweenTwoTimesOneAtATime) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  std::string error;
  for (auto [serial, time] : {std::pair{"A", "2026-12-16T23:59:59.999Z"},
                              {"B", "2026-12-17T00:00:00.000Z"},
                              {"A", "2026-12-17T10:00:00.000Z"},
                              {"A", "2026-12-18T00:00:00.000Z"}}) {
    RecordRow row = sample_row(serial, time);
    ASSERT_TRUE(store->add(row, error)) << error;
  }
  const struct {
    std::string serial, since, until;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"", "2026-12-17T00:00:00.000Z", "2026-12-17T23:59:59.999Z", {3, 2}},
      {"A", "2026-12-17T00:00:00.000Z", "2026-12-17T23:59:59.999Z", {3}},
      {"A", "2026-12-17T00:00:00.000Z", "", {4, 3}},
      {"", "", "2026-12-17T00:00:00.000Z", {2, 1}},
      {"B", "2026-12-17T00:00:00.001Z", "", {}},
  };
  for (const auto& c : cases) {
    RecordQuery q;
    q.serial_number = c.serial;
    q.since_utc = c.since;
    q.until_utc = c.until;
    std::vector<RecordRow> rows;
    ASSERT_TRUE(store->query(q, rows, error)) << error;
    std::vector<std::int64_t> ids;
    for (const RecordRow& row : rows) ids.push_back(row.id);
    EXPECT_EQ(ids, c.ids) << c.serial << " " << c.since << " " << c.until;
  }
  int seen = 0;
  EXPECT_TRUE(store->for_each(
      RecordQuery{},
      [&](const RecordRow& row) {
        EXPECT_EQ(row.id, 4);
        return ++seen < 1;
      },
      error));
  EXPECT_EQ(seen, 1);
}

// Processes of a production line add rows at the same moment: none is lost.
TEST(ServiceRecord, ProcessesWritingAtOnceLoseNoRow) {
  TempDir tmp;
  constexpr int kProcesses = 4, kRows = 150;
  // Each opens the record itself, the first ones creating it together: 0
  // when all its rows went in.
  auto writer = [&](int p) {
    std::string error;
    auto store = open_service_record(tmp.path(), error);
    if (!store) {
      std::fprintf(stderr, "writer %d: %s\n", p, error.c_str());
      return 10;
    }
    for (int i = 0; i < kRows; ++i) {
      RecordRow row =
          sample_row("P" + std::to_string(p), utc_time_text(std::chrono::system_clock::now()));
      if (!store->add(row, error)) {
        std::fprintf(stderr, "writer %d, row %d: %s\n", p, i, error.c_str());
        return 11;
      }
    }
    return 0;
  };
#ifdef _WIN32
  // Without fork, threads with a connection each: SQLite locks the file
  // between connections as between processes.
  std::vector<std::thread> threads;
  std::vector<int> results(kProcesses, -1);
  for (int p = 0; p < kProcesses; ++p) threads.emplace_back([&, p] { results[p] = writer(p); });
  for (std::thread& t : threads) t.join();
  for (int result : results) EXPECT_EQ(result, 0);
#else
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) _exit(writer(p));
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
#endif
  auto rows = query(*open_store(tmp.path()));
  EXPECT_EQ(rows.size(), std::size_t{kProcesses * kRows});
  std::set<int64_t> ids;
  for (const RecordRow& r : rows) ids.insert(r.id);
  EXPECT_EQ(ids.size(), rows.size());
  for (int p = 0; p < kProcesses; ++p)
    EXPECT_EQ(query(*open_store(tmp.path()), "P" + std::to_string(p)).size(), std::size_t{kRows});
}

// A file that is no service record of ours is refused with a message naming
// it, and left byte for byte as it was.
TEST(ServiceRecord, ADamagedOrForeignFileIsLeftUntouched) {
  TempDir tmp;
  // A real database of another kind, and one of a newer schema.
  const fs::path made = tmp / "made";
  { auto store = open_store(made); }
  // The whole database in its one file: the WAL moved into it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((made / kDatabaseFileName).string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  std::string sqlite_file = test::read_file(made / kDatabaseFileName);
  ASSERT_GT(sqlite_file.size(), 100u);
  std::string newer = sqlite_file;
  newer[60 + 3] = 99;  // the header's user_version, big-endian at offset 60
  std::string cut = sqlite_file.substr(0, 100) + std::string(sqlite_file.size() - 100, '\x5A');
  // Another program's database: sound, but with tables of its own.
  const fs::path other = tmp / "other.sqlite";
  ASSERT_EQ(sqlite3_open(other.string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"garbage", std::string(4096, '\x13') + "not a database", "damaged"},
      {"pages overwritten", cut, "damaged"},
      {"newer schema", newer, "newer version"},
      {"another program's", test::read_file(other), "not a service record"},
  };
  for (const auto& c : cases) {
    const fs::path dir = tmp / c.name;
    fs::create_directories(dir);
    test::write_file(dir / kDatabaseFileName, c.bytes);
    std::string error;
    auto store = open_service_record(dir, error);
    EXPECT_FALSE(store) << c.name;
    EXPECT_NE(error.find(path_text(dir / kDatabaseFileName)), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(test::read_file(dir / kDatabaseFileName), c.bytes) << c.name;
    // Reading a WAL database makes its two side files; nothing went into them.
    for (const auto& f : fs::directory_iterator(dir)) {
      const bool wal = f.path().extension() == ".sqlite-wal";
      EXPECT_EQ(wal ? fs::file_size(f) : 0, 0u) << f.path();
    }
  }
}

// Serial numbers as folder names: one step inside the units folder, always,
// and one folder for each serial number. A name that needed no change stays
// as it was (earlier backups stay listed); any other gets a short digest of
// the serial number's bytes.
TEST(ServiceRecord, SerialNumbersBecomeSafeFolderNamesOfTheirOwn) {
  const auto hashed = [](const std::string& readable, const std::string& serial) {
    return readable + "_" + sha256_hex(serial).substr(0, 8);
  };
  struct {
    std::string serial;
    std::string folder;
  } cases[] = {
      // kept as they are
      {"MRZ3-000417", "MRZ3-000417"},
      {"a_b.c", "a_b.c"},
      {"a_b", "a_b"},
      {"no-serial", "no-serial"},
      // separators, drive colons, control and 8-bit characters replaced
      {"../x", hashed(".._x", "../x")},
      {"a/b", hashed("a_b", "a/b")},
      {"a/b\\c:d", hashed("a_b_c_d", "a/b\\c:d")},
      {"\x01\xE9z", hashed("__z", "\x01\xE9z")},
      {"\xE9", hashed("_", "\xE9")},
      {"\xE8", hashed("_", "\xE8")},
      {"S N", hashed("S_N", "S N")},
      // nothing left but dots, or nothing at all
      {"", hashed(kNoSerialFolder, "")},
      {".", hashed(kNoSerialFolder, ".")},
      {"..", hashed(kNoSerialFolder, "..")},
      // names Windows keeps for devices
      {"CON", hashed("_CON", "CON")},
      {"con.txt", hashed("_con.txt", "con.txt")},
      {"COM1", hashed("_COM1", "COM1")},
      {"LPT9.", hashed("_LPT9.", "LPT9.")},
      // a kept name that looks like one with a digest gets its own
      {"a_b_0123abcd", hashed("a_b_0123abcd", "a_b_0123abcd")},
  };
  TempDir tmp;
  const fs::path units = tmp / kUnitsFolderName;
  std::set<std::string> folders;
  for (const auto& c : cases) {
    EXPECT_EQ(safe_serial_folder(c.serial), c.folder) << c.serial;
    const fs::path folder = unit_backup_folder(tmp.path(), c.serial);
    EXPECT_EQ(folder.parent_path(), units) << c.serial;
    EXPECT_TRUE(safe_name_step(folder.filename().string())) << c.serial;
    folders.insert(folder.filename().string());
  }
  EXPECT_EQ(folders.size(), std::size(cases));
}

TEST(ServiceRecord, DataFolderFollowsTheEnvironment) {
  struct {
    const char* data_dir;
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
#ifdef _WIN32
      // The user's local application data; HOME means nothing there.
      {"C:\\d\\own", "C:\\x", "C:\\h", "C:\\d\\own"},
      {nullptr, "C:\\x", "C:\\h", "C:\\x\\Vantrel"},
      {"", "C:\\x", "C:\\h", "C:\\x\\Vantrel"},
      {nullptr, nullptr, "C:\\h", nullptr},
  };
  const char* names[] = {"VANTREL_DATA_DIR", "LOCALAPPDATA", "HOME"};
  const char* missing = "LOCALAPPDATA";
#else
      {"/d/own", "/x", "/h", "/d/own"},
      {nullptr, "/x", "/h", "/x/vantrel"},
      {"", "/x", "/h", "/x/vantrel"},
      {nullptr, "relative", "/h", "/h/.local/share/vantrel"},  // a relative one is ignored
      {nullptr, nullptr, "/h", "/h/.local/share/vantrel"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  const char* names[] = {"VANTREL_DATA_DIR", "XDG_DATA_HOME", "HOME"};
  const char* missing = "HOME";
#endif
  std::string old[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    old[i] = v ? v : "";
  }
  for (const auto& c : cases) {
    const char* values[] = {c.data_dir, c.xdg, c.home};
    for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
    fs::path folder;
    std::string error;
    const bool found = data_folder(folder, error);
    EXPECT_EQ(found, c.folder != nullptr);
    if (c.folder)
      EXPECT_EQ(folder, fs::path(c.folder));
    else
      EXPECT_NE(error.find(missing), std::string::npos) << error;
  }
  for (int i = 0; i < 3; ++i) had[i] ? setenv(names[i], old[i].c_str(), 1) : unsetenv(names[i]);
}

// Where the database file should be, a folder or a link (to a sound record
// even) is refused and left as it is.
TEST(ServiceRecord, ADatabasePathThatIsAFolderOrALinkIsRefused) {
  TempDir tmp;
  { auto store = open_store(tmp / "real"); }
  for (const char* kind : {"folder", "link"}) {
    const fs::path dir = tmp / kind;
    fs::create_directories(dir);
    const fs::path file = dir / kDatabaseFileName;
    if (std::string(kind) == "folder") {
      fs::create_directory(file);
    } else {
      std::error_code ec;
      fs::create_symlink(tmp / "real" / kDatabaseFileName, file, ec);
      if (ec) {
        std::cout << "no symbolic links here: " << ec.message() << "\n";
        continue;
      }
    }
    std::string error;
    EXPECT_FALSE(open_service_record(dir, error)) << kind;
    EXPECT_EQ(error,
              "Cannot open the service record " + path_text(file) + ": it is not a regular file.")
        << kind;
    EXPECT_EQ(fs::symlink_status(file).type(),
              std::string(kind) == "folder" ? fs::file_type::directory : fs::file_type::symlink);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << kind;
  }
}

// The backups are listed newest first, of one unit or of all; what is not a
// backup (another file, a folder, a link, a name without a time) is left out.
TEST(Backups, AreListedNewestFirstAndOnlyTheRealOnes) {
  TempDir data;
  const fs::path a = unit_backup_folder(data.path(), "MRZ3-000417");
  const fs::path b = unit_backup_folder(data.path(), "MRZ3-000999");
  fs::create_directories(a);
  fs::create_directories(b);
  for (const fs::path& file :
       {a / "20261201T100000.000Z_VTR-PUMP.cst", a / "20261203T100000.000Z_VTR-PUMP.cst",
        b / "20261202T100000.000Z_VTR-FAN.cst", a / "notes.txt", a / "VTR-PUMP.cst",
        a / "2026120xT100000.000Z_VTR-PUMP.cst", a / "20261204T100000.000Z_VTR-PUMP.cst.bak"})
    test::write_file(file, "constants");
  fs::create_directory(a / "20261205T100000.000Z_folder.cst");
  std::error_code ec;
  fs::create_symlink(a / "20261203T100000.000Z_VTR-PUMP.cst", a / "20261206T100000.000Z_link.cst",
                     ec);
  auto times = [](const std::vector<BackupEntry>& entries) {
    std::vector<std::string> out;
    for (const BackupEntry& e : entries) out.push_back(e.time_utc + " " + e.application);
    return out;
  };
  EXPECT_EQ(times(list_backups(data.path(), "MRZ3-000417")),
            (std::vector<std::string>{"2026-12-03T10:00:00.000Z VTR-PUMP",
                                      "2026-12-01T10:00:00.000Z VTR-PUMP"}));
  EXPECT_EQ(times(list_backups(data.path(), "")),
            (std::vector<std::string>{"2026-12-03T10:00:00.000Z VTR-PUMP",
                                      "2026-12-02T10:00:00.000Z VTR-FAN",
                                      "2026-12-01T10:00:00.000Z VTR-PUMP"}));
  EXPECT_EQ(list_backups(data.path(), "")[1].serial_folder, "MRZ3-000999");
  // A unit's folder, or the units folder, that is a link is not followed.
  TempDir elsewhere;
  fs::create_directories(elsewhere / "units");
  fs::create_symlink(a, elsewhere / "units" / "MRZ3-000417", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  EXPECT_TRUE(list_backups(elsewhere.path(), "MRZ3-000417").empty());
  EXPECT_TRUE(list_backups(elsewhere.path(), "").empty());
  TempDir third;
  fs::create_symlink(data / kUnitsFolderName, third / kUnitsFolderName);
  EXPECT_TRUE(list_backups(third.path(), "MRZ3-000417").empty());
  EXPECT_TRUE(list_backups(third.path(), "").empty());
}

// ---- Backups and the net, against the simulated unit ----------------------

namespace {

constexpr int kLimit = 1791;

// The operations as these tests call them: a file already read, the report
// handed back beside the operation's own result.
ConstantsLoad load_constants_with_net(const SafetyNet& net, std::string_view name,
                                      std::string_view text, const ConstantsArea& area, int limit,
                                      LogSink& sink, Connection& conn, NetReport& report) {
  ConstantsLoadRequest request;
  request.area = area;
  request.address_limit = limit;
  const ConstantsLoadResult result =
      load_constants_operation({conn, net, sink}, name, text, request);
  report = result.net;
  return result.load;
}

FirmwareLoad load_firmware_with_net(const SafetyNet& net, std::string_view name,
                                    std::string_view text, LogSink& sink, Connection& conn,
                                    NetReport& report) {
  const FirmwareLoadResult result = load_firmware_operation({conn, net, sink}, name, text);
  report = result.net;
  return result.load;
}

ConstantsSave save_constants_with_net(const SafetyNet& net, const fs::path& path,
                                      const ConstantsArea& area, int limit, LogSink& sink,
                                      Connection& conn, NetReport& report) {
  const ConstantsSaveResult result = save_constants_operation({conn, net, sink}, path, area, limit);
  report = result.net;
  return result.save;
}

std::optional<uint8_t> write_byte_with_net(const SafetyNet& net, int16_t address, uint8_t value,
                                           Connection& conn, NetReport& report) {
  const ByteWriteResult result = write_byte_operation(conn, net, address, value);
  report = result.net;
  return result.held;
}

struct NetFixture : ::testing::Test {
  TempDir data;
  SimUnit unit;
  Connection& conn = unit.open();
  std::unique_ptr<ServiceRecord> store = open_store(data.path());
  SafetyNet net{true, store.get(), "", data.path(), {}};
  ConstantsArea area{256, 64, "VTR-PUMP"};
  test::RecordingSink sink;

  void SetUp() override { conn.query_application(); }

  Bytes area_bytes() const {
    Bytes e = unit.eeprom();
    return Bytes(e.begin() + area.start, e.begin() + area.start + area.size);
  }
  // A constants file of `area` holding `value` in every byte.
  std::string file_of(uint8_t value) const {
    return constants_file_text(area, Bytes(static_cast<std::size_t>(area.size), value));
  }
  int writes() const {
    int n = 0;
    for (const Bytes& r : unit.requests()) n += r[1] == 'W';
    return n;
  }
};

}  // namespace

// The backup holds the unit's bytes before the load, and loading it puts them
// back byte for byte.
TEST_F(NetFixture, BackupHoldsTheBytesBeforeTheLoadAndRestoresThem) {
  for (int i = 0; i < area.size; ++i)
    write_eeprom_byte(static_cast<int16_t>(area.start + i), static_cast<uint8_t>(i * 7), conn);
  const Bytes before = area_bytes();
  NetReport report;
  ConstantsLoad load =
      load_constants_with_net(net, "new.cst", file_of(0x5A), area, kLimit, sink, conn, report);
  EXPECT_EQ(load.errors, 0);
  EXPECT_EQ(area_bytes(), Bytes(before.size(), 0x5A));
  ASSERT_FALSE(report.backup_path.empty());
  EXPECT_EQ(report.backup_path.parent_path(), unit_backup_folder(data.path(), "MRZ3-000417"));
  const std::string backup = test::read_file(report.backup_path);
  EXPECT_EQ(backup, constants_file_text(area, before));

  NetReport restore;
  load = load_constants_with_net(net, report.backup_path.filename().string(), backup, area, kLimit,
                                 sink, conn, restore);
  EXPECT_EQ(load.errors, 0);
  EXPECT_EQ(area_bytes(), before);

  // Both loads recorded, each with its backup and the file's digest.
  auto rows = query(*store);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].backup_path, path_text(report.backup_path));
  EXPECT_EQ(rows[1].file_sha256, sha256_hex(file_of(0x5A)));
  EXPECT_EQ(rows[1].bytes, area.size);
  EXPECT_EQ(rows[1].result, RecordResult::done);
  EXPECT_EQ(rows[1].message, "Loading complete.  Errors = 0");
  EXPECT_NE(rows[1].log_text.find("Writing 5A to address - 0100\r\n"), std::string::npos);
  EXPECT_EQ(rows[0].serial_number, "MRZ3-000417");
  EXPECT_EQ(rows[0].application, "VTR-PUMP");
  EXPECT_EQ(list_backups(data.path(), "MRZ3-000417").size(), 2u);
}

// A folder that cannot take the backup stops the load before its first
// write; the unit is not even read.
TEST_F(NetFixture, AnUnwritableBackupFolderStopsTheLoadBeforeTheFirstWrite) {
  const fs::path folder = unit_backup_folder(data.path(), "MRZ3-000417");
  fs::create_directories(folder.parent_path());
  test::write_file(folder, "a file where the folder belongs");
  const Bytes before = area_bytes();
  unit.clear_trace();
  NetReport report;
  ConstantsLoad load =
      load_constants_with_net(net, "new.cst", file_of(0x5A), area, kLimit, sink, conn, report);
  EXPECT_EQ(load.errors, 1);
  EXPECT_EQ(writes(), 0);
  for (const Bytes& r : unit.requests()) EXPECT_NE(r[1], 'R');
  EXPECT_EQ(area_bytes(), before);
  EXPECT_NE(report.backup_error.find(path_text(folder)), std::string::npos) << report.backup_error;
  EXPECT_NE(sink.text.find("Nothing was written to the unit.\r\nLoading failed.  Errors = 1"),
            std::string::npos)
      << sink.text;
  auto rows = query(*store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].result, RecordResult::failed);
  EXPECT_EQ(rows[0].message, report.backup_error);
  EXPECT_EQ(rows[0].errors, 1);  // as the log's summary says
  EXPECT_EQ(rows[0].bytes, 0);
  EXPECT_EQ(rows[0].backup_path, "");
  EXPECT_EQ(rows[0].log_text, sink.text);
}

// With the net off a load is the plain load, exchange for exchange.
TEST_F(NetFixture, WithTheNetOffTheLoadSendsExactlyThePlainExchanges) {
  const std::string file = file_of(0x33);
  unit.clear_trace();
  load_constants_text("a.cst", file, kLimit, sink, conn);
  const auto plain = unit.requests();
  unit.clear_trace();
  NetReport report;
  load_constants_with_net(SafetyNet{}, "a.cst", file, area, kLimit, sink, conn, report);
  auto off = unit.requests();
  ASSERT_EQ(off.size(), plain.size());
  for (std::size_t i = 0; i < off.size(); ++i) {
    off[i][0] = plain[i][0];  // the sequence number runs on
    EXPECT_EQ(off[i], plain[i]) << i;
  }
  EXPECT_TRUE(query(*store).empty());
}

// A file that writes nothing takes no backup: a firmware image is refused,
// a save of an empty area loads nothing. Neither reads nor writes the unit's
// EEPROM, and each row says what happened.
TEST_F(NetFixture, AFileThatWritesNothingTakesNoBackup) {
  const std::string image =
      test::read_file(std::string(VANTREL_SAMPLES_DIR) + "/VTR-PUMP/VTR-PUMP.hex");
  const std::string empty = constants_file_text({256, 0, "VTR-PUMP"}, {});
  const struct {
    const char* name;
    std::string text;
    bool refused;
    RecordResult result;
    const char* message;
    const char* logged;
  } cases[] = {
      {"VTR-PUMP.hex", image, true, RecordResult::refused, "Loading failed.  Errors =  1",
       "Error in file VTR-PUMP.hex at line 194 - the file holds no constants records\r\n"
       "Nothing was written.\r\n"},
      {"empty.cst", empty, false, RecordResult::done, "Loading complete.  Errors = 0",
       "Application - VTR-PUMP\r\n\r\nNothing to load: the file holds no records.\r\n"
       "Loading complete.  Errors = 0\r\n"},
  };
  for (const auto& c : cases) {
    unit.clear_trace();
    NetReport report;
    const ConstantsLoad load =
        load_constants_with_net(net, c.name, c.text, area, kLimit, sink, conn, report);
    EXPECT_EQ(load.refused, c.refused) << c.name;
    EXPECT_EQ(load.errors, c.refused ? 1 : 0) << c.name;
    for (const Bytes& r : unit.requests()) EXPECT_TRUE(r[1] != 'R' && r[1] != 'W') << c.name;
    EXPECT_TRUE(report.backup_path.empty()) << c.name;
    EXPECT_TRUE(list_backups(data.path(), "MRZ3-000417").empty()) << c.name;
    const auto rows = query(*store);
    ASSERT_FALSE(rows.empty());
    const RecordRow& row = rows[0];
    EXPECT_EQ(row.file_name, c.name);
    EXPECT_EQ(row.file_sha256, sha256_hex(c.text)) << c.name;
    EXPECT_EQ(row.result, c.result) << c.name;
    EXPECT_EQ(row.message, c.message) << c.name;
    EXPECT_EQ(row.bytes, 0) << c.name;
    EXPECT_EQ(row.errors, c.refused ? 1 : 0) << c.name;
    EXPECT_EQ(row.backup_path, "") << c.name;
    EXPECT_NE(row.log_text.find(c.logged), std::string::npos) << row.log_text;
    EXPECT_EQ(row.log_text, sink.text) << c.name;
  }
}

// A backup that cannot be taken says why and reads nothing from the unit:
// without a data folder, or for an area that does not end below the limit.
TEST_F(NetFixture, ABackupIsRefusedWithoutAFolderOrBeyondTheLimit) {
  struct {
    fs::path data_dir;
    ConstantsArea area;
    const char* why;
  } cases[] = {
      {"", {256, 64, "VTR-PUMP"}, "no data folder was found"},
      {data.path(),
       {1728, 64, "VTR-PUMP"},
       "the constants area lies beyond the user application area"},
      {data.path(),
       {-1, 4, "VTR-PUMP"},
       "the constants area lies beyond the user application area"},
  };
  for (const auto& c : cases) {
    unit.clear_trace();
    const BackupTaken taken = take_backup(c.data_dir, "MRZ3-000417", c.area, kLimit, sink, conn);
    EXPECT_FALSE(taken.taken) << c.why;
    EXPECT_TRUE(taken.path.empty()) << c.why;
    EXPECT_EQ(taken.error, "Cannot take the backup in " +
                               path_text(unit_backup_folder(c.data_dir, "MRZ3-000417")) + ": " +
                               c.why);
    EXPECT_TRUE(unit.requests().empty()) << c.why;
  }
  EXPECT_FALSE(fs::exists(data / kUnitsFolderName));
  // The area's last byte just below the limit is backed up.
  const BackupTaken taken =
      take_backup(data.path(), "MRZ3-000417", {1727, 64, "VTR-PUMP"}, kLimit, sink, conn);
  EXPECT_TRUE(taken.taken) << taken.error;
}

// A record that opened well but cannot take the row (another program holds
// it locked) leaves the load's own result standing and says so.
TEST_F(NetFixture, ARecordLockedByAnotherProgramLeavesTheLoadStanding) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data / kDatabaseFileName).string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  NetReport report;
  ConstantsLoad load =
      load_constants_with_net(net, "a.cst", file_of(0x44), area, kLimit, sink, conn, report);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(load.errors, 0);
  EXPECT_EQ(area_bytes(), Bytes(static_cast<std::size_t>(area.size), 0x44));
  EXPECT_FALSE(report.recorded);
  EXPECT_EQ(report.record_error.rfind("The operation was not recorded: ", 0), 0u)
      << report.record_error;
  EXPECT_NE(report.record_error.find("locked"), std::string::npos) << report.record_error;
  EXPECT_FALSE(report.backup_path.empty());
  EXPECT_TRUE(query(*store).empty());
}

// The same when the disk is full: here the record's files may not grow.
TEST_F(NetFixture, ARecordOnAFullDiskLeavesTheLoadStanding) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit to fill the disk with";
#else
  const fs::path wal = data / (kDatabaseFileName + std::string("-wal"));
  ASSERT_TRUE(fs::exists(wal));
  struct rlimit old_limit {};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit full = old_limit;
  // Room for the backup (a few hundred bytes), none for another page of the record.
  full.rlim_cur = std::max<rlim_t>(fs::file_size(wal), 4096);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  NetReport report;
  ConstantsLoad load =
      load_constants_with_net(net, "a.cst", file_of(0x44), area, kLimit, sink, conn, report);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(load.errors, 0);
  EXPECT_EQ(area_bytes(), Bytes(static_cast<std::size_t>(area.size), 0x44));
  EXPECT_FALSE(report.recorded);
  EXPECT_EQ(report.record_error.rfind("The operation was not recorded: ", 0), 0u)
      << report.record_error;
  // SQLite names a write beyond the size limit an I/O error, a full disk "full".
  EXPECT_NE(report.record_error.find("Cannot write to the service record " +
                                     path_text(data / kDatabaseFileName)),
            std::string::npos)
      << report.record_error;
  EXPECT_FALSE(report.backup_path.empty()) << report.backup_error;
  EXPECT_TRUE(query(*store).empty());
#endif
}

// The record lost (its file damaged after it was opened) leaves the load's own
// result standing and says so.
TEST_F(NetFixture, ARecordThatCannotBeWrittenLeavesTheLoadStanding) {
  SafetyNet broken{true, nullptr, "The service record x is damaged", data.path(), {}};
  NetReport report;
  ConstantsLoad load =
      load_constants_with_net(broken, "a.cst", file_of(0x44), area, kLimit, sink, conn, report);
  EXPECT_EQ(load.errors, 0);
  EXPECT_EQ(area_bytes(), Bytes(static_cast<std::size_t>(area.size), 0x44));
  EXPECT_FALSE(report.recorded);
  EXPECT_EQ(report.record_error, "The operation was not recorded: The service record x is damaged");
  EXPECT_FALSE(report.backup_path.empty());  // the backup does not need the record
}

// ---- The row of an operation the unit ended half-way ---------------------

namespace {

// As the programs' fatal handlers do: the running operation recorded, then
// the end (here a throw the test catches).
[[noreturn]] void record_and_throw(const std::string& message) {
  record_interrupted_operation(message);
  throw test::FatalError(message);
}

std::string image_text(int records) {
  std::string hex;
  for (int i = 0; i < records; ++i)
    hex += test::hex_record(0x2000 + 16u * static_cast<unsigned>(i), 0,
                            test::counting_bytes(16, static_cast<uint8_t>(i))) +
           "\r\n";
  return hex + ":00000001FF\r\n";
}

}  // namespace

// A failed exchange ends each operation: its row holds the failure, the
// counts of what was done before it, the whole log shown so far, and the
// backup taken before a load; checked field by field.
TEST(NetFailure, TheRowHoldsWhatWasDoneBeforeTheFailure) {
  enum class Op { constants_load, firmware_load, constants_save };
  struct {
    Op op;
    int fail_at;  // SI_Write since opening: 'A' 'a', 'v' 's', then the operation's
    long long records, bytes;
    const char* last_line;  // of the log before the failure
  } cases[] = {
      // 64 'R' of the backup (5..68), then the writes: five written.
      {Op::constants_load, 74, 0, 5, "Writing 11 to address - 0104\r\n"},
      {Op::constants_load, 69, 0, 0, "Application - VTR-PUMP\r\n\r\n"},
      // 'A' 'a' again (3, 4: the application loaded over), 'v' 's', 'E' (7),
      // then the records: three sent.
      {Op::firmware_load, 11, 3, 48, "Writing 2020  02030405060708090A0B0C0D0E0F1011\r\n"},
      {Op::firmware_load, 7, 0, 0, ""},
      // Nothing saved until the whole area is read.
      {Op::constants_save, 20, 0, 0, "Saving constants to file...\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail_at);
    TempDir data;
    SimUnit unit("fail=read_status@" + std::to_string(c.fail_at));
    Connection& conn = unit.open();
    conn.query_application();
    set_fatal_handler(record_and_throw);  // opening installed the tests' own
    auto store = open_store(data.path());
    const SafetyNet net{true, store.get(), "", data.path(), {}};
    const ConstantsArea area{256, 64, "VTR-PUMP"};
    test::RecordingSink sink;
    NetReport report;
    try {
      switch (c.op) {
        case Op::constants_load:
          load_constants_with_net(net, "a.cst", constants_file_text(area, Bytes(64, 0x11)), area,
                                  kLimit, sink, conn, report);
          break;
        case Op::firmware_load:
          load_firmware_with_net(net, "a.hex", image_text(10), sink, conn, report);
          break;
        case Op::constants_save:
          save_constants_with_net(net, data / "saved.cst", area, kLimit, sink, conn, report);
          break;
      }
      ADD_FAILURE() << "the operation went on past the failure";
    } catch (const test::FatalError& e) {
      EXPECT_EQ(e.what(), std::string(kReadFailedMessage));
    }
    const auto rows = query(*store);
    ASSERT_EQ(rows.size(), 1u);
    const RecordRow& row = rows[0];
    EXPECT_EQ(row.result, RecordResult::failed);
    EXPECT_EQ(row.message, kReadFailedMessage);
    EXPECT_EQ(row.records, c.records);
    EXPECT_EQ(row.bytes, c.bytes);
    EXPECT_EQ(row.errors, 0);
    // The whole log; a sink shows the load's own from its start on.
    EXPECT_TRUE(row.log_text.ends_with(sink.text)) << row.log_text;
    EXPECT_TRUE(sink.text.ends_with(c.last_line)) << sink.text;
    const auto backups = list_backups(data.path(), "MRZ3-000417");
    if (c.op == Op::constants_load) {
      ASSERT_EQ(backups.size(), 1u);
      EXPECT_EQ(row.backup_path, path_text(backups[0].path));
    } else {
      EXPECT_EQ(row.backup_path, "");
    }
  }
  test::install_test_handlers();
}

// Words the program does not know are kept as stored and shown as they
// are, "unknown" when empty; a row still "started" is shown as interrupted.
TEST(ServiceRecord, ShownWordsOfUnknownAndUnfinishedRows) {
  TempDir tmp;
  auto store = open_store(tmp.path());
  std::string error;
  for (int i = 0; i < 3; ++i) {
    RecordRow row =
        sample_row("S" + std::to_string(i), "2026-01-01T00:00:0" + std::to_string(i) + ".000Z");
    row.result = RecordResult::started;
    ASSERT_TRUE(store->add(row, error)) << error;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((tmp / kDatabaseFileName).string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE operations SET operation = 'firmware verify',"
                         " result = 'postponed' WHERE serial_number = 'S1';"
                         "UPDATE operations SET operation = '', result = '' WHERE serial_number = "
                         "'S2';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const auto rows = query(*store);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(shown_operation_text(rows[0]), "unknown");
  EXPECT_EQ(shown_result_text(rows[0]), "unknown");
  EXPECT_EQ(shown_operation_text(rows[1]), "firmware verify");
  EXPECT_EQ(shown_result_text(rows[1]), "postponed");
  EXPECT_EQ(shown_operation_text(rows[2]), "constants load");
  EXPECT_EQ(shown_result_text(rows[2]), "interrupted");
  EXPECT_EQ(rows[2].result, RecordResult::started);
}

// A byte write reads the byte back: a byte the unit did not keep (a worn
// cell) is recorded as failed, with the value the unit holds.
TEST(ServiceRecordByteWrite, TheRowHoldsTheValueReadBack) {
  TempDir data;
  SimUnit unit("worn=300");
  Connection& conn = unit.open();
  conn.query_application();
  auto store = open_store(data.path());
  const SafetyNet net{true, store.get(), "", data.path(), {}};
  write_eeprom_byte(301, 0x11, conn);
  const uint8_t worn_before = read_eeprom_byte(300, conn);
  struct {
    int16_t address;
    uint8_t value;
    uint8_t held;
    RecordResult result;
    long long errors;
    std::string message;
  } cases[] = {
      {301, 0x22, 0x22, RecordResult::done, 0, "Byte written."},
      {300, static_cast<uint8_t>(worn_before ^ 0xFF), worn_before, RecordResult::failed, 1,
       byte_not_kept_text({300, static_cast<uint8_t>(worn_before ^ 0xFF), worn_before})},
  };
  for (const auto& c : cases) {
    const uint8_t before = read_eeprom_byte(c.address, conn);
    unit.clear_trace();
    NetReport report;
    const std::optional<uint8_t> held = write_byte_with_net(net, c.address, c.value, conn, report);
    EXPECT_EQ(held, c.held) << c.address;
    // 'v' 's' for the row, then the old value, the write and the read back.
    std::string codes;
    for (const Bytes& r : unit.requests()) codes += static_cast<char>(r[1]);
    EXPECT_EQ(codes, "vsRWR") << c.address;
    ASSERT_TRUE(report.recorded) << report.record_error;
    const RecordRow row = query(*store, "", 1).at(0);
    EXPECT_EQ(row.id, report.row.id);
    EXPECT_EQ(row.operation, RecordOperation::byte_write);
    EXPECT_EQ(row.address, c.address);
    EXPECT_EQ(row.old_value, before);
    EXPECT_EQ(row.new_value, c.held);
    EXPECT_EQ(row.result, c.result);
    EXPECT_EQ(row.message, c.message);
    EXPECT_EQ(row.bytes, 1);
    EXPECT_EQ(row.errors, c.errors);
    EXPECT_EQ(row.records, 0);
    EXPECT_EQ(row.log_text, "");
    EXPECT_EQ(row.backup_path, "");
  }
  EXPECT_EQ(byte_not_kept_text({300, 0xFE, 0x2F}),
            "address 300 holds 0x2F after writing 0xFE: the unit did not keep it");
  // With the net off: the one plain write, nothing read back.
  unit.clear_trace();
  NetReport report;
  EXPECT_EQ(write_byte_with_net(SafetyNet{}, 301, 0x33, conn, report), std::nullopt);
  ASSERT_EQ(unit.requests().size(), 1u);
  EXPECT_EQ(unit.requests()[0][1], 'W');
}

// A firmware load's row names the application before the load and the one
// the unit holds after it.
TEST_F(NetFixture, AFirmwareLoadRecordsTheApplicationAfterIt) {
  const std::string fan =
      test::read_file(std::string(VANTREL_SAMPLES_DIR) + "/VTR-FAN/VTR-FAN.hex");
  NetReport report;
  const FirmwareLoad load = load_firmware_with_net(net, "VTR-FAN.hex", fan, sink, conn, report);
  ASSERT_TRUE(load.complete());
  // A refused file changes nothing: the unit is not asked again.
  NetReport refused;
  load_firmware_with_net(net, "bad.hex", ":00000001FE\n:bad\n", sink, conn, refused);
  auto rows = query(*store);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].application, "VTR-PUMP");
  EXPECT_EQ(rows[1].application_after, "VTR-FAN");
  EXPECT_EQ(rows[1].result, RecordResult::done);
  EXPECT_EQ(rows[0].result, RecordResult::refused);
  EXPECT_EQ(rows[0].application, "VTR-FAN");
  EXPECT_EQ(rows[0].application_after, "");
  EXPECT_EQ(conn.app_name, "VTR-FAN");
}

// A record made before the column for the application after a load is
// brought up to date in place: every row kept, the new field empty.
TEST(ServiceRecord, AnOlderRecordIsMigratedInPlace) {
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(write_first_schema_record(tmp / kDatabaseFileName));

  auto store = open_store(tmp.path());
  ASSERT_TRUE(store);
  auto rows = query(*store);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, 7);
  EXPECT_EQ(rows[0].serial_number, "SN1");
  EXPECT_EQ(rows[0].records, 193);
  EXPECT_EQ(rows[0].log_text, "log\r\n");
  EXPECT_EQ(rows[0].application_after, "");
  RecordRow row = sample_row("SN2", "2026-01-02T00:00:00.000Z");
  row.application_after = "VTR-FAN";
  std::string error;
  ASSERT_TRUE(store->add(row, error)) << error;
  store.reset();
  rows = query(*open_store(tmp.path()));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].application_after, "VTR-FAN");
  EXPECT_EQ(rows[1].id, 7);
}

// A record of the first schema that can only be read (a copy on a read-only
// medium) is read as it is: every field of its row, the application after a
// load, which it has no column for, empty. Run as another user than root.
TEST(ServiceRecord, AnOlderRecordThatCanOnlyBeReadIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only mark does not stop Windows making files in it, "
                  "nor does a file's stop wine run as root";
#else
  TempDir tmp;
  const fs::path dir = tmp / "ro";
  fs::create_directories(dir);
  ASSERT_NO_FATAL_FAILURE(write_first_schema_record(dir / kDatabaseFileName));
  const std::string bytes = test::read_file(dir / kDatabaseFileName);
  const auto read = [&] {
    std::string error;
    auto store = open_service_record(dir, error);
    std::vector<RecordRow> rows;
    if (!store || !store->query({}, rows, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 21;
    }
    if (rows.size() != 1) return 22;
    const RecordRow& row = rows[0];
    const bool whole = row.id == 7 && row.serial_number == "SN1" && row.application == "VTR-PUMP" &&
                       row.operation == RecordOperation::firmware_load && row.address == -1 &&
                       row.file_name == "VTR-FAN.hex" && row.result == RecordResult::done &&
                       row.records == 193 && row.bytes == 3000 && row.duration_ms == 1500 &&
                       row.log_text == "log\r\n" && row.application_after.empty();
    if (!whole) return 23;
    // Without a full-text index, the text filter looks through the texts.
    RecordQuery words;
    words.text = "LOG";
    std::vector<RecordRow> found;
    if (!store->query(words, found, error) || found.size() != 1) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 24;
    }
    return 0;
  };
  EXPECT_EQ(read_only_exit_code(dir, read), 0);
  EXPECT_EQ(test::read_file(dir / kDatabaseFileName), bytes);
#endif
}

// The table of a row's fields and the schema the migration steps make name
// the same columns: a column added to the schema alone would never be
// written or read.
TEST(ServiceRecord, TheFieldTableNamesEveryColumn) {
  TempDir tmp;
  ASSERT_TRUE(open_store(tmp.path()));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((tmp / kDatabaseFileName).string().c_str(), &db), SQLITE_OK);
  const auto columns_of = [db](const char* sql) {
    sqlite3_stmt* columns = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &columns, nullptr), SQLITE_OK);
    std::set<std::string> in_schema;
    while (sqlite3_step(columns) == SQLITE_ROW)
      in_schema.insert(reinterpret_cast<const char*>(sqlite3_column_text(columns, 0)));
    sqlite3_finalize(columns);
    return in_schema;
  };
  const std::set<std::string> operations =
      columns_of("SELECT name FROM pragma_table_info('operations')");
  const std::set<std::string> notes = columns_of("SELECT name FROM pragma_table_info('notes')");
  sqlite3_close(db);
  std::set<std::string> in_table;
  for (const RecordField& field : kRecordFields) in_table.insert(std::string(field.name));
  EXPECT_EQ(operations, in_table);
  EXPECT_EQ(in_table.size(), std::size(kRecordFields));
  std::set<std::string> in_note_table;
  for (const NoteField& field : kNoteFields) in_note_table.insert(std::string(field.name));
  EXPECT_EQ(notes, in_note_table);
  EXPECT_EQ(in_note_table.size(), std::size(kNoteFields));
}

// A record that cannot be written (a copy on a read-only medium, its WAL
// moved into it, no side files) is read all the same; adding to it fails
// with the reason. Run as another user than root, whom permissions do not
// stop.
TEST(ServiceRecord, AReadOnlyRecordIsRead) {
#ifdef _WIN32
  // Wine maps the read-only mark to the file's mode, which stops no root.
  GTEST_SKIP() << "a folder's read-only mark does not stop Windows making files in it, "
                  "nor does a file's stop wine run as root";
#else
  TempDir tmp;
  const fs::path dir = tmp / "ro";
  {
    auto store = open_store(dir);
    for (const char* serial : {"A", "B"}) {
      RecordRow row = sample_row(serial, "2026-01-01T00:00:00.000Z");
      std::string error;
      ASSERT_TRUE(store->add(row, error)) << error;
    }
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / kDatabaseFileName).string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  for (const char* side : {"-wal", "-shm"})
    fs::remove(dir / (kDatabaseFileName + std::string(side)));
  const std::string bytes = test::read_file(dir / kDatabaseFileName);
  const auto read = [&] {
    std::string error;
    auto store = open_service_record(dir, error);
    if (!store) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 21;
    }
    std::vector<RecordRow> rows;
    if (!store->query({}, rows, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 22;
    }
    if (rows.size() != 2 || rows[0].serial_number != "B") return 23;
    RecordRow row = sample_row("C", "2026-01-02T00:00:00.000Z");
    if (store->add(row, error) || error.find("readonly") == std::string::npos) return 24;
    return 0;
  };
  EXPECT_EQ(read_only_exit_code(dir, read), 0);
  EXPECT_EQ(test::read_file(dir / kDatabaseFileName), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
#endif
}

// ---- Who, where, with what; the notes -------------------------------------

namespace {

const fs::path kReleasedRecord =
    fs::path(VANTREL_FIXTURES_DIR) / "record" / "released-1.1.0.sqlite";

bool is_uuid_v4(const std::string& text) {
  static const std::regex form(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_match(text, form);
}

// What differs between `rows` (newest first) and the rows the released
// version recorded in the fixture (its README says how); empty when nothing.
std::string released_rows_fault(const std::vector<RecordRow>& rows) {
  const std::string area_sha = "48e2b22f3376fd92215eabce53f52b0100b1d2c46005d8da664e54a8f3478cd9";
  const std::string odd_name = "f\xFCr K\xF6ln's.cst";
  const struct {
    std::int64_t id;
    std::string time;
    RecordOperation operation;
    RecordResult result;
    std::string file, sha, message, backup;
    int address, old_value, new_value;
    long long bytes, duration_ms;
    std::size_t log_size;
  } expected[] = {
      {4, "2026-12-17T21:48:27.389Z", RecordOperation::constants_load, RecordResult::refused,
       odd_name, "140df02ffcef6bc4ea6ffbb23aad4c570ed8242d44088a96f850bf736e7ec1c1",
       odd_name +
           " was saved from the application P\xFCmpe \"\x01\x1B[31m\"; DROP TABLE operations;--, "
           "the unit holds VTR-PUMP; nothing was written (--any-application uses it all the same)",
       "", -1, -1, -1, 0, 2, 0},
      {3, "2026-12-17T21:48:27.331Z", RecordOperation::byte_write, RecordResult::done, "", "",
       "Byte written.", "", 257, 0, 133, 1, 12, 0},
      {2, "2026-12-17T21:48:27.286Z", RecordOperation::constants_load, RecordResult::done,
       "VTR-PUMP.cst", area_sha, "Loading complete.  Errors = 0",
       "/tmp/ident-fixture/data/units/MRZ3-000417/20261217T214827.289Z_VTR-PUMP.cst", -1, -1, -1,
       20, 19, 951},
      {1, "2026-12-17T21:48:27.242Z", RecordOperation::constants_save, RecordResult::done,
       "files/saved.cst", area_sha, "Save complete.  Errors = 0", "", -1, -1, -1, 20, 14, 57},
  };
  if (rows.size() != std::size(expected)) return std::to_string(rows.size()) + " rows";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RecordRow& r = rows[i];
    const auto& e = expected[i];
    const bool same =
        r.id == e.id && r.time_utc == e.time && r.serial_number == "MRZ3-000417" &&
        r.monitor_version == "MON 2.04" && r.application == "VTR-PUMP" &&
        r.application_status == 0 && r.application_after.empty() && r.operation == e.operation &&
        !r.other_operation && r.result == e.result && !r.other_result && r.file_name == e.file &&
        r.file_sha256 == e.sha && r.message == e.message && r.backup_path == e.backup &&
        r.address == e.address && r.old_value == e.old_value && r.new_value == e.new_value &&
        r.records == 0 && r.bytes == e.bytes && r.errors == 0 && r.duration_ms == e.duration_ms &&
        r.log_text.size() == e.log_size && r.operator_name == "unknown" &&
        r.computer == "unknown" && r.tool_version == "unknown" && r.notes.empty();
    if (!same) return "row " + std::to_string(r.id) + " differs";
  }
  return {};
}

int user_version(const fs::path& file) {
  sqlite3* db = nullptr;
  int version = -1;
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* pragma = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &pragma, nullptr) == SQLITE_OK &&
        sqlite3_step(pragma) == SQLITE_ROW)
      version = sqlite3_column_int(pragma, 0);
    sqlite3_finalize(pragma);
  }
  sqlite3_close(db);
  return version;
}

// The row with `id` as the database holds it, every column's type and bytes.
std::string stored_row(const fs::path& file, std::int64_t id) {
  sqlite3* db = nullptr;
  std::string row;
  EXPECT_EQ(sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM operations WHERE id = ?", -1, &select, nullptr),
            SQLITE_OK);
  sqlite3_bind_int64(select, 1, id);
  if (sqlite3_step(select) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(select); ++c) {
      row += std::to_string(sqlite3_column_type(select, c)) + ":";
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, c));
      row.append(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(select, c)));
      row += '\n';
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return row;
}

std::vector<RecordRow> query_with_notes(ServiceRecord& store) {
  std::vector<RecordRow> rows;
  std::string error;
  RecordQuery q;
  q.with_notes = true;
  EXPECT_TRUE(store.query(q, rows, error)) << error;
  return rows;
}

}  // namespace

// A record the released version made (a fixture it wrote) is brought up to
// date in place: every row with every field as it was, each given an id of
// its own, its operator, computer and version "unknown"; opened again, the
// ids stay. It then takes rows and notes as a new record does.
TEST(ServiceRecord, ARecordOfTheReleasedVersionIsMigratedInPlace) {
  TempDir tmp;
  const fs::path file = tmp / kDatabaseFileName;
  fs::copy_file(kReleasedRecord, file);
  ASSERT_EQ(user_version(file), 2);

  std::vector<RecordRow> rows;
  {
    auto store = open_store(tmp.path());
    ASSERT_TRUE(store);
    rows = query_with_notes(*store);
  }
  EXPECT_EQ(released_rows_fault(rows), "");
  std::set<std::string> ids;
  for (const RecordRow& row : rows) {
    EXPECT_TRUE(is_uuid_v4(row.uuid)) << row.uuid;
    ids.insert(row.uuid);
  }
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_GT(user_version(file), 2);

  auto store = open_store(tmp.path());
  ASSERT_TRUE(store);
  const std::vector<RecordRow> again = query_with_notes(*store);
  ASSERT_EQ(again.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(again[i].uuid, rows[i].uuid);

  RecordNote note;
  note.operation_uuid = rows[0].uuid;  // the refused load
  note.text = "Customer sent the wrong file.";
  std::string error;
  ASSERT_TRUE(store->add_note(note, error)) << error;
  RecordRow row = sample_row("SN2", "2026-12-18T00:00:00.000Z");
  ASSERT_TRUE(store->add(row, error)) << error;
  rows = query_with_notes(*store);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].id, 5);
  ASSERT_EQ(rows[1].notes.size(), 1u);
  EXPECT_EQ(rows[1].notes[0].text, note.text);
  rows.erase(rows.begin());
  rows[0].notes.clear();
  EXPECT_EQ(released_rows_fault(rows), "");
}

// The released version's record on a medium that can only be read is read
// as it is (its schema left as it was): every row, the fields it has no
// column for as a migration gives them, but no id; a note cannot go in.
TEST(ServiceRecord, AReleasedRecordThatCanOnlyBeReadIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder's read-only mark does not stop Windows making files in it, "
                  "nor does a file's stop wine run as root";
#else
  TempDir tmp;
  const fs::path dir = tmp / "ro";
  fs::create_directories(dir);
  fs::copy_file(kReleasedRecord, dir / kDatabaseFileName);
  const auto read = [&] {
    std::string error;
    auto store = open_service_record(dir, error);
    if (!store) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 21;
    }
    std::vector<RecordRow> rows = query_with_notes(*store);
    for (RecordRow& row : rows)
      if (!row.uuid.empty()) return 22;
    const std::string fault = released_rows_fault(rows);
    if (!fault.empty()) {
      std::fprintf(stderr, "%s\n", fault.c_str());
      return 23;
    }
    RecordNote note;
    note.operation_uuid = "anything";
    note.text = "x";
    if (store->add_note(note, error) || error.find("can only be read") == std::string::npos)
      return 24;
    return 0;
  };
  EXPECT_EQ(read_only_exit_code(dir, read), 0);
  EXPECT_EQ(test::read_file(dir / kDatabaseFileName), test::read_file(kReleasedRecord));
#endif
}

// A note is a row of its own pointing at its operation's id: the operation's
// row stays byte for byte as it was, a note for an id the record does not
// hold is refused, and a row its operation completed is never completed
// again. The query gives each row its notes, oldest first, when asked.
TEST(ServiceRecord, NotesAreRowsOfTheirOwnAndNoRowIsChanged) {
  TempDir tmp;
  const fs::path file = tmp / kDatabaseFileName;
  auto store = open_store(tmp.path());
  ASSERT_TRUE(store);
  std::string error;
  RecordRow a = sample_row("SN1", "2026-12-17T10:00:00.000Z");
  RecordRow b = sample_row("SN2", "2026-12-17T11:00:00.000Z");
  ASSERT_TRUE(store->add(a, error)) << error;
  ASSERT_TRUE(store->add(b, error)) << error;
  EXPECT_TRUE(is_uuid_v4(a.uuid)) << a.uuid;
  EXPECT_NE(a.uuid, b.uuid);
  const std::string a_before = stored_row(file, a.id);
  ASSERT_NE(a_before, "");

  std::vector<RecordNote> added;
  for (const char* text : {"First look: the pump hums.", "Replaced the \x01 seal; caf\xE9."}) {
    RecordNote note;
    note.operation_uuid = a.uuid;
    note.operator_name = "Anna";
    note.computer = "bench-3";
    note.tool_version = "1.1.0";
    note.text = text;
    ASSERT_TRUE(store->add_note(note, error)) << error;
    EXPECT_TRUE(is_uuid_v4(note.uuid)) << note.uuid;
    EXPECT_EQ(note.time_utc.size(), 24u) << note.time_utc;
    added.push_back(note);
  }
  RecordNote stray;
  stray.operation_uuid = "00000000-0000-4000-8000-000000000000";
  stray.text = "lost";
  EXPECT_FALSE(store->add_note(stray, error));
  EXPECT_NE(error.find(stray.operation_uuid), std::string::npos) << error;

  RecordRow changed = a;
  changed.message = "rewritten";
  EXPECT_FALSE(store->complete(changed, error));
  EXPECT_EQ(stored_row(file, a.id), a_before);

  std::vector<RecordNote> notes;
  ASSERT_TRUE(store->notes_of(a.uuid, notes, error)) << error;
  ASSERT_EQ(notes.size(), 2u);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    for (const NoteField& field : kNoteFields)
      EXPECT_EQ(notes[i].*field.text, added[i].*field.text) << field.name;
  }
  ASSERT_TRUE(store->notes_of(b.uuid, notes, error)) << error;
  EXPECT_TRUE(notes.empty());

  const std::vector<RecordRow> rows = query_with_notes(*store);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].notes.empty());
  ASSERT_EQ(rows[1].notes.size(), 2u);
  EXPECT_EQ(rows[1].notes[1].text, added[1].text);
  EXPECT_TRUE(query(*store)[1].notes.empty());  // not asked for
}

TEST(RecordIdentity, UuidsAreRandomVersion4AndUnique) {
  std::set<std::string> ids;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = random_uuid();
    ASSERT_TRUE(is_uuid_v4(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2000u);
}

// A file's hash in its row is the standard SHA-256 (the published test
// vectors), whatever the file's length.
TEST(RecordIdentity, FileHashesAreSha256) {
  const struct {
    std::string bytes;
    const char* hash;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.bytes), c.hash) << c.bytes.size() << " bytes";
}

// The operator is the first of --operator, VANTREL_OPERATOR, the window's
// field and the login name that names someone.
TEST(RecordIdentity, TheOperatorComesFromTheFirstSourceThatNamesOne) {
  const struct {
    OperatorSources sources;
    std::string chosen;
  } cases[] = {
      {{"Anna", "Bert", "Cleo", "dora"}, "Anna"}, {{"", "Bert", "Cleo", "dora"}, "Bert"},
      {{"", "", "Cleo", "dora"}, "Cleo"},         {{"", "", "", "dora"}, "dora"},
      {{" \t", "  ", "", "dora"}, "dora"},        {{"  Anna Maria ", "", "", ""}, "Anna Maria"},
      {{"J\xFCrgen", "", "", ""}, "J\xFCrgen"},   {{"", "", "", ""}, "unknown"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chosen_operator(c.sources), c.chosen) << c.sources.option << c.sources.environment;

  // From the program's own sources: the environment between the option and
  // the window's field, the login name last.
  const char* had = std::getenv("VANTREL_OPERATOR");
  const std::string old = had ? had : "";
  unsetenv("VANTREL_OPERATOR");
  const std::string login = login_name();
  EXPECT_EQ(record_identity("", "").operator_name, login.empty() ? "unknown" : login);
  EXPECT_EQ(record_identity("", "Cleo").operator_name, "Cleo");
  setenv("VANTREL_OPERATOR", "Bert", 1);
  EXPECT_EQ(record_identity("", "Cleo").operator_name, "Bert");
  EXPECT_EQ(record_identity("Anna", "Cleo").operator_name, "Anna");
  const RecordIdentity identity = record_identity("Anna");
  EXPECT_EQ(identity.computer, computer_name());
  EXPECT_FALSE(identity.computer.empty());
  EXPECT_EQ(identity.tool_version, kVersionText);
  had ? setenv("VANTREL_OPERATOR", old.c_str(), 1) : unsetenv("VANTREL_OPERATOR");
}

// Each operation's row names who did it, where and with what, and carries
// the net's note as a note of its own, added with the row's first writing.
TEST_F(NetFixture, EachRowNamesItsOperatorComputerAndVersionAndCarriesTheNote) {
  net.identity = {"Anna", "bench-3", "9.9.9"};
  net.note = "Before the customer's visit.";
  NetReport save_report, write_report;
  save_constants_with_net(net, data / "saved.cst", area, kLimit, sink, conn, save_report);
  write_byte_with_net(net, 300, 0x12, conn, write_report);
  const std::vector<RecordRow> rows = query_with_notes(*store);
  ASSERT_EQ(rows.size(), 2u);
  for (const NetReport* report : {&write_report, &save_report}) {
    const RecordRow& row = rows[report == &write_report ? 0 : 1];
    EXPECT_TRUE(report->recorded) << report->record_error;
    EXPECT_EQ(report->note_error, "");
    EXPECT_EQ(row.uuid, report->row.uuid);
    EXPECT_TRUE(is_uuid_v4(row.uuid)) << row.uuid;
    EXPECT_EQ(row.operator_name, "Anna");
    EXPECT_EQ(row.computer, "bench-3");
    EXPECT_EQ(row.tool_version, "9.9.9");
    ASSERT_EQ(row.notes.size(), 1u);
    EXPECT_EQ(row.notes[0].operation_uuid, row.uuid);
    EXPECT_EQ(row.notes[0].text, net.note);
    EXPECT_EQ(row.notes[0].operator_name, "Anna");
    EXPECT_EQ(row.notes[0].computer, "bench-3");
  }
  EXPECT_NE(rows[0].uuid, rows[1].uuid);
}
