// The service record in an SQLite database file of the data folder.

#include <sqlite3.h>

#include <iterator>
#include <system_error>

#include "core/common/file_io.h"
#include "core/record/service_record.h"
#include "core/record/sqlite_db.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// How long an add waits for the other processes of a production line that
// write at the same moment; each holds the lock for a millisecond or so.
constexpr int kBusyTimeoutMs = 10000;

// The schema, one step per version: step N brings a database of version N
// to version N + 1 (PRAGMA user_version). New versions add steps; a step
// is never changed once released. Text columns hold the unit's and the
// files' Windows-1252 text as it came.
constexpr const char* kMigrations[] = {
    "CREATE TABLE operations ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time_utc TEXT NOT NULL,"
    " serial_number TEXT NOT NULL,"
    " monitor_version TEXT NOT NULL,"
    " application TEXT NOT NULL,"
    " application_status INTEGER NOT NULL,"
    " operation TEXT NOT NULL,"
    " address INTEGER, old_value INTEGER, new_value INTEGER,"
    " file_name TEXT NOT NULL,"
    " file_sha256 TEXT NOT NULL,"
    " result TEXT NOT NULL,"
    " message TEXT NOT NULL,"
    " records INTEGER NOT NULL, bytes INTEGER NOT NULL, errors INTEGER NOT NULL,"
    " duration_ms INTEGER NOT NULL,"
    " log_text TEXT NOT NULL,"
    " backup_path TEXT NOT NULL);"
    "CREATE INDEX operations_by_serial ON operations (serial_number, time_utc);"
    "CREATE INDEX operations_by_time ON operations (time_utc);",
    // The application a firmware load left in the unit.
    "ALTER TABLE operations ADD COLUMN application_after TEXT NOT NULL DEFAULT '';",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

constexpr const char* kColumns =
    "time_utc, serial_number, monitor_version, application, application_status, operation,"
    " address, old_value, new_value, file_name, file_sha256, result, message, records, bytes,"
    " errors, duration_ms, log_text, backup_path, application_after";
// The columns a query reads from a database of version 1, which cannot be
// brought up to date when it can only be read.
constexpr const char* kColumnsOfVersion1 =
    "time_utc, serial_number, monitor_version, application, application_status, operation,"
    " address, old_value, new_value, file_name, file_sha256, result, message, records, bytes,"
    " errors, duration_ms, log_text, backup_path, ''";

class SqliteServiceRecord : public ServiceRecord {
 public:
  explicit SqliteServiceRecord(const fs::path& data_dir)
      : data_dir_(data_dir), file_(data_dir / kDatabaseFileName) {}

  bool open(std::string& error);
  bool add(RecordRow& row, std::string& error) override;
  bool complete(const RecordRow& row, std::string& error) override;
  bool query(const RecordQuery& query, std::vector<RecordRow>& rows, std::string& error) override;
  bool backups(std::string_view serial_number, std::vector<BackupEntry>& entries,
               std::string& error) override {
    entries = list_backups(data_dir_, serial_number);
    if (!serial_number.empty()) error = backup_folder_refusal(data_dir_, serial_number);
    return error.empty() || serial_number.empty();
  }
  std::string location() const override { return path_text(file_); }

 private:
  bool fail(const char* doing, std::string& error) const;
  bool read_version(int& version, std::string& error);
  bool upgrade(std::string& error);
  bool use_wal(std::string& error);
  bool open_read_only(std::string& error);

  fs::path data_dir_;
  fs::path file_;
  SqliteDb db_;
  int version_ = 0;  // the schema version of the database as opened
};

// The words for a failure of SQLite; a damaged file is never touched again.
bool SqliteServiceRecord::fail(const char* doing, std::string& error) const {
  if (sqlite_damaged(db_.last_code())) {
    error = "The service record " + location() + " is damaged or is no database (" +
            db_.last_error() + "). It was left as it is; move it aside to start a new record.";
  } else {
    error = std::string("Cannot ") + doing + " the service record " + location() + ": " +
            db_.last_error();
  }
  return false;
}

// The schema version, after making sure the whole schema can be read.
bool SqliteServiceRecord::read_version(int& version, std::string& error) {
  SqliteStatement pragma(db_, "PRAGMA user_version");
  if (!pragma.prepared() || pragma.step() != SQLITE_ROW) return fail("read", error);
  version = static_cast<int>(pragma.integer(0));
  SqliteStatement objects(db_, "SELECT count(*) FROM sqlite_schema");
  if (!objects.prepared() || objects.step() != SQLITE_ROW) return fail("read", error);
  if (version == 0 && objects.integer(0) != 0) {
    error = "The file " + location() +
            " is another database, not a service record. It was left as it is.";
    return false;
  }
  if (version > kSchemaVersion) {
    error = "The service record " + location() + " was made by a newer version of the program" +
            " (schema " + std::to_string(version) + "). It was left as it is.";
    return false;
  }
  return true;
}

// Several processes may write at once: readers never wait for the writer.
bool SqliteServiceRecord::use_wal(std::string& error) {
  SqliteStatement mode(db_, "PRAGMA journal_mode = WAL");
  if (!mode.prepared() || mode.step() != SQLITE_ROW) return fail("open", error);
  return true;
}

// Brings the schema to kSchemaVersion inside one write transaction; another
// process that got there first leaves nothing to do.
bool SqliteServiceRecord::upgrade(std::string& error) {
  if (!use_wal(error) || !db_.exec("BEGIN IMMEDIATE", error)) return fail("open", error);
  int version = 0;
  bool ok = read_version(version, error);
  for (int step = version; ok && step < kSchemaVersion; ++step)
    ok = db_.exec(kMigrations[step], error) || fail("set up", error);
  if (ok && version < kSchemaVersion) {
    // Our own constant: no outside text reaches this statement.
    const std::string set = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    ok = db_.exec(set.c_str(), error) || fail("set up", error);
  }
  std::string ignored;
  if (ok) return db_.exec("COMMIT", error) || fail("set up", error);
  db_.exec("ROLLBACK", ignored);
  return false;
}

bool SqliteServiceRecord::open(std::string& error) {
  std::error_code ec;
  const auto status = fs::symlink_status(file_, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    error = "Cannot open the service record " + location() + ": it is not a regular file.";
    return false;
  }
  std::string why;
  if (!db_.open(file_, SqliteDb::Access::read_write, why)) {
    error = "Cannot open the service record " + location() + ": " + why;
    return false;
  }
  if (db_.read_only()) return open_read_only(error);
  db_.busy_timeout(kBusyTimeoutMs);
  // In WAL mode a commit then waits for no disk flush of its own (the flush
  // comes at the checkpoint): a row costs well under a millisecond instead of
  // a flush, and the database stays whole whatever happens; only the last
  // rows before a power failure can be missing.
  if (!db_.exec("PRAGMA synchronous = NORMAL", error)) return fail("open", error);
  // Nor does closing wait for one: the rows stay in the WAL file until it
  // is long enough to be moved into the database, as one run of vantrelctl
  // after another adds a row each.
  db_.no_checkpoint_on_close();
  if (!read_version(version_, error)) return false;
  if (version_ == kSchemaVersion) return true;
  if (!upgrade(error)) return false;
  version_ = kSchemaVersion;
  return true;
}

// A record the system lets us only read (a copy on a read-only medium, a
// file without write permission) is read as it is, its schema left as it
// was. Reading a WAL database needs its two side files; where they cannot be
// made either, the file is read as one that nothing changes.
bool SqliteServiceRecord::open_read_only(std::string& error) {
  std::string why;
  if (db_.open(file_, SqliteDb::Access::read_only, why)) {
    db_.busy_timeout(kBusyTimeoutMs);
    if (read_version(version_, error)) return true;
    if (sqlite_damaged(db_.last_code())) return false;
  }
  if (!db_.open(file_, SqliteDb::Access::immutable, why)) {
    error = "Cannot open the service record " + location() + ": " + why;
    return false;
  }
  return read_version(version_, error);
}

// Binds the row's fields to ?1..?20, in kColumns' order.
void bind_row(SqliteStatement& statement, const RecordRow& row) {
  statement.bind(1, row.time_utc);
  statement.bind(2, row.serial_number);
  statement.bind(3, row.monitor_version);
  statement.bind(4, row.application);
  statement.bind(5, static_cast<long long>(row.application_status));
  statement.bind(6, operation_text(row.operation));
  const int byte_fields[] = {row.address, row.old_value, row.new_value};
  for (int i = 0; i < 3; ++i) {
    if (byte_fields[i] < 0)
      statement.bind_null(7 + i);
    else
      statement.bind(7 + i, static_cast<long long>(byte_fields[i]));
  }
  statement.bind(10, row.file_name);
  statement.bind(11, row.file_sha256);
  statement.bind(12, result_text(row.result));
  statement.bind(13, row.message);
  statement.bind(14, row.records);
  statement.bind(15, row.bytes);
  statement.bind(16, row.errors);
  statement.bind(17, row.duration_ms);
  statement.bind(18, row.log_text);
  statement.bind(19, row.backup_path);
  statement.bind(20, row.application_after);
}

constexpr const char* kValues =
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19,"
    " ?20)";

bool SqliteServiceRecord::add(RecordRow& row, std::string& error) {
  SqliteStatement insert(
      db_, (std::string("INSERT INTO operations (") + kColumns + ") VALUES " + kValues).c_str());
  if (!insert.prepared()) return fail("write to", error);
  bind_row(insert, row);
  if (insert.step() != SQLITE_DONE) return fail("write to", error);
  row.id = sqlite3_last_insert_rowid(db_.handle());
  return true;
}

bool SqliteServiceRecord::complete(const RecordRow& row, std::string& error) {
  SqliteStatement update(db_, (std::string("UPDATE operations SET (") + kColumns +
                               ") = " + kValues + " WHERE id = ?21")
                                  .c_str());
  if (!update.prepared()) return fail("write to", error);
  bind_row(update, row);
  update.bind(21, static_cast<long long>(row.id));
  if (update.step() != SQLITE_DONE) return fail("write to", error);
  if (sqlite3_changes(db_.handle()) == 1) return true;
  error = "The row of the operation is gone from the service record " + location() + ".";
  return false;
}

RecordRow row_from(const SqliteStatement& s) {
  RecordRow row;
  row.id = s.integer(0);
  row.time_utc = s.text(1);
  row.serial_number = s.text(2);
  row.monitor_version = s.text(3);
  row.application = s.text(4);
  row.application_status = static_cast<int>(s.integer(5));
  if (!parse_operation_text(s.text(6), row.operation)) row.other_operation = s.text(6);
  int* byte_fields[] = {&row.address, &row.old_value, &row.new_value};
  for (int i = 0; i < 3; ++i) *byte_fields[i] = s.is_null(7 + i) ? -1 : int(s.integer(7 + i));
  row.file_name = s.text(10);
  row.file_sha256 = s.text(11);
  if (!parse_result_text(s.text(12), row.result)) row.other_result = s.text(12);
  row.message = s.text(13);
  row.records = s.integer(14);
  row.bytes = s.integer(15);
  row.errors = s.integer(16);
  row.duration_ms = s.integer(17);
  row.log_text = s.text(18);
  row.backup_path = s.text(19);
  row.application_after = s.text(20);
  return row;
}

bool SqliteServiceRecord::query(const RecordQuery& query, std::vector<RecordRow>& rows,
                                std::string& error) {
  SqliteStatement select(
      db_, (std::string("SELECT id, ") + (version_ >= 2 ? kColumns : kColumnsOfVersion1) +
            " FROM operations WHERE ?1 = '' OR serial_number = ?1"
            " ORDER BY time_utc DESC, id DESC LIMIT ?2")
               .c_str());
  if (!select.prepared()) return fail("read", error);
  select.bind(1, query.serial_number);
  select.bind(2, query.limit > 0 ? static_cast<long long>(query.limit) : -1LL);
  rows.clear();
  int rc;
  while ((rc = select.step()) == SQLITE_ROW) rows.push_back(row_from(select));
  return rc == SQLITE_DONE || fail("read", error);
}

}  // namespace

std::unique_ptr<ServiceRecord> open_service_record(const fs::path& data_dir, std::string& error) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) {
    error = "Cannot make the folder " + path_text(data_dir) +
            " for the service record: " + ec.message();
    return nullptr;
  }
  // Links above the data folder and at it are followed once, here; from then
  // on a link inside it (at the database, the units folder, a unit's folder
  // or a backup) is refused.
  auto store = std::make_unique<SqliteServiceRecord>(resolved_folder(data_dir));
  if (!store->open(error)) return nullptr;
  return store;
}

}  // namespace vantrel
