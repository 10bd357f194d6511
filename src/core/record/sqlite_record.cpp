// The service record in an SQLite database file of the data folder.

#include <sqlite3.h>

#include <functional>
#include <iterator>
#include <optional>
#include <system_error>

#include "core/common/file_io.h"
#include "core/record/record_fields.h"
#include "core/record/record_identity.h"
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
    // Who, where and with what: each row's own id, its operator, computer
    // and tool version; the rows before them "unknown", each given a version
    // 4 UUID of its own here (SQLite's randomblob; the unique index would
    // refuse a repeated one). The notes on operations are rows of their own.
    "ALTER TABLE operations ADD COLUMN uuid TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE operations ADD COLUMN operator TEXT NOT NULL DEFAULT 'unknown';"
    "ALTER TABLE operations ADD COLUMN computer TEXT NOT NULL DEFAULT 'unknown';"
    "ALTER TABLE operations ADD COLUMN tool_version TEXT NOT NULL DEFAULT 'unknown';"
    "UPDATE operations SET uuid = lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' ||"
    " substr(hex(randomblob(2)), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) ||"
    " substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)));"
    "CREATE UNIQUE INDEX operations_by_uuid ON operations (uuid);"
    "CREATE TABLE notes ("
    " uuid TEXT NOT NULL UNIQUE,"
    " operation_uuid TEXT NOT NULL,"
    " time_utc TEXT NOT NULL,"
    " operator TEXT NOT NULL,"
    " computer TEXT NOT NULL,"
    " tool_version TEXT NOT NULL,"
    " text TEXT NOT NULL);"
    "CREATE INDEX notes_by_operation ON notes (operation_uuid);",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// The row's columns, id aside, as kRecordFields names them: "time_utc,
// serial_number, ...". A column a database of `version` does not have yet
// (one that can only be read, so cannot be brought up to date) is read as
// the field's empty value. Our own constants: no outside text reaches the
// statements made of it.
std::string column_list(int version) {
  std::string list;
  for (const RecordField& field : kRecordFields) {
    if (field.kind == RecordFieldKind::id) continue;
    if (!list.empty()) list += ", ";
    if (field.since_schema <= version)
      list += field.name;
    else if (!field.older.empty())
      list.append("'").append(field.older).append("'");
    else
      list += field.kind == RecordFieldKind::byte   ? "NULL"
              : field.kind == RecordFieldKind::text ? "''"
                                                    : "0";
  }
  return list;
}

// The schema version that added the notes table.
constexpr int kNotesSchema = 3;

// The notes table's columns, as kNoteFields names them.
std::string note_column_list() {
  std::string list;
  for (const NoteField& field : kNoteFields) {
    if (!list.empty()) list += ", ";
    list += field.name;
  }
  return list;
}

// How many columns column_list names.
constexpr int kRowColumns = static_cast<int>(std::size(kRecordFields)) - 1;

// "(?1, ?2, ...)", one parameter for each column of column_list.
std::string parameter_list() {
  std::string list = "(";
  for (int i = 1; i <= kRowColumns; ++i) list += (i > 1 ? ", ?" : "?") + std::to_string(i);
  return list + ")";
}

class SqliteServiceRecord : public ServiceRecord {
 public:
  explicit SqliteServiceRecord(const fs::path& data_dir) : file_(data_dir / kDatabaseFileName) {}

  bool open(std::string& error);
  bool add(RecordRow& row, std::string& error) override;
  bool complete(const RecordRow& row, std::string& error) override;
  bool add_note(RecordNote& note, std::string& error) override;
  bool notes_of(std::string_view operation_uuid, std::vector<RecordNote>& notes,
                std::string& error) override;
  bool for_each(const RecordQuery& query, const std::function<bool(const RecordRow&)>& each,
                std::string& error) override;
  std::string location() const override { return path_text(file_); }

 private:
  bool fail(const char* doing, std::string& error) const;
  bool read_version(int& version, std::string& error);
  bool upgrade(std::string& error);
  bool use_wal(std::string& error);
  bool open_read_only(std::string& error);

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
  // Every commit waits for its WAL frames to be on the disk: a row is there
  // before the operation reports its result, through a power failure too.
  // It costs one disk flush a row (the row added when the operation starts,
  // again when it is completed), small beside the operation's exchanges.
  if (!db_.exec("PRAGMA synchronous = FULL", error)) return fail("open", error);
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

// Binds the row's fields to ?1..?kRowColumns, in column_list's order.
void bind_row(SqliteStatement& statement, const RecordRow& row) {
  int index = 0;
  for (const RecordField& field : kRecordFields) {
    if (field.kind == RecordFieldKind::id) continue;
    ++index;
    switch (field.kind) {
      case RecordFieldKind::id:
        break;
      case RecordFieldKind::text:
        statement.bind(index, row.*field.text);
        break;
      case RecordFieldKind::status:
        statement.bind(index, static_cast<long long>(row.*field.number));
        break;
      case RecordFieldKind::byte:
        if (row.*field.number < 0)
          statement.bind_null(index);
        else
          statement.bind(index, static_cast<long long>(row.*field.number));
        break;
      case RecordFieldKind::count:
        statement.bind(index, row.*field.count);
        break;
      case RecordFieldKind::operation:
        statement.bind(index, operation_text(row.operation));
        break;
      case RecordFieldKind::result:
        statement.bind(index, result_text(row.result));
        break;
    }
  }
}

bool SqliteServiceRecord::add(RecordRow& row, std::string& error) {
  static const std::string sql =
      "INSERT INTO operations (" + column_list(kSchemaVersion) + ") VALUES " + parameter_list();
  SqliteStatement insert(db_, sql.c_str());
  if (!insert.prepared()) return fail("write to", error);
  if (row.uuid.empty()) row.uuid = random_uuid();
  bind_row(insert, row);
  if (insert.step() != SQLITE_DONE) return fail("write to", error);
  row.id = sqlite3_last_insert_rowid(db_.handle());
  return true;
}

bool SqliteServiceRecord::complete(const RecordRow& row, std::string& error) {
  constexpr int id_parameter = kRowColumns + 1;
  // Only the operation's own row, while it is still "started": a row its
  // operation has completed is history, never changed.
  static const std::string sql = "UPDATE operations SET (" + column_list(kSchemaVersion) +
                                 ") = " + parameter_list() + " WHERE id = ?" +
                                 std::to_string(id_parameter) + " AND result = ?" +
                                 std::to_string(id_parameter + 1);
  SqliteStatement update(db_, sql.c_str());
  if (!update.prepared()) return fail("write to", error);
  bind_row(update, row);
  update.bind(id_parameter, static_cast<long long>(row.id));
  update.bind(id_parameter + 1, result_text(RecordResult::started));
  if (update.step() != SQLITE_DONE) return fail("write to", error);
  if (sqlite3_changes(db_.handle()) == 1) return true;
  error = "The row of the operation is gone from the service record " + location() +
          ", or was completed already.";
  return false;
}

// The note goes in only when its operation's row is there, in one
// statement, so that no note points at nothing.
bool SqliteServiceRecord::add_note(RecordNote& note, std::string& error) {
  if (version_ < kNotesSchema) {
    error = "Cannot add a note to the service record " + location() +
            ": it was made by an earlier version of the program and can only be read.";
    return false;
  }
  static const std::string sql = [] {
    std::string parameters;
    for (std::size_t i = 1; i <= std::size(kNoteFields); ++i)
      parameters += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return "INSERT INTO notes (" + note_column_list() + ") SELECT " + parameters +
           " WHERE EXISTS (SELECT 1 FROM operations WHERE uuid = ?2)";
  }();
  static_assert(kNoteFields[1].text == &RecordNote::operation_uuid);
  SqliteStatement insert(db_, sql.c_str());
  if (!insert.prepared()) return fail("write to", error);
  RecordNote added = note;
  if (added.uuid.empty()) added.uuid = random_uuid();
  if (added.time_utc.empty()) added.time_utc = utc_time_text(std::chrono::system_clock::now());
  int index = 0;
  for (const NoteField& field : kNoteFields) insert.bind(++index, added.*field.text);
  if (insert.step() != SQLITE_DONE) return fail("write to", error);
  if (sqlite3_changes(db_.handle()) != 1) {
    error = "No operation of the service record " + location() + " has the id " +
            note.operation_uuid + ".";
    return false;
  }
  note = std::move(added);
  return true;
}

// A note read by "SELECT " + note_column_list().
RecordNote note_from(const SqliteStatement& s) {
  RecordNote note;
  int column = 0;
  for (const NoteField& field : kNoteFields) note.*field.text = s.text(column++);
  return note;
}

// The statement that reads one operation's notes, oldest first: ?1 its uuid.
std::string notes_sql() {
  return "SELECT " + note_column_list() + " FROM notes WHERE operation_uuid = ?1 ORDER BY rowid";
}

bool SqliteServiceRecord::notes_of(std::string_view operation_uuid, std::vector<RecordNote>& notes,
                                   std::string& error) {
  notes.clear();
  if (version_ < kNotesSchema) return true;
  SqliteStatement select(db_, notes_sql().c_str());
  if (!select.prepared()) return fail("read", error);
  select.bind(1, operation_uuid);
  int rc;
  while ((rc = select.step()) == SQLITE_ROW) notes.push_back(note_from(select));
  return rc == SQLITE_DONE || fail("read", error);
}

// A row read by "SELECT id, " + column_list(): the table's fields in order.
static_assert(kRecordFields[0].kind == RecordFieldKind::id);
RecordRow row_from(const SqliteStatement& s) {
  RecordRow row;
  int column = 0;
  for (const RecordField& field : kRecordFields) {
    switch (field.kind) {
      case RecordFieldKind::id:
        row.id = s.integer(column);
        break;
      case RecordFieldKind::text:
        row.*field.text = s.text(column);
        break;
      case RecordFieldKind::status:
        row.*field.number = static_cast<int>(s.integer(column));
        break;
      case RecordFieldKind::byte:
        row.*field.number = s.is_null(column) ? -1 : static_cast<int>(s.integer(column));
        break;
      case RecordFieldKind::count:
        row.*field.count = s.integer(column);
        break;
      case RecordFieldKind::operation:
        if (!parse_operation_text(s.text(column), row.operation))
          row.other_operation = s.text(column);
        break;
      case RecordFieldKind::result:
        if (!parse_result_text(s.text(column), row.result)) row.other_result = s.text(column);
        break;
    }
    ++column;
  }
  return row;
}

// Each bound is a condition of its own only when given, so that SQLite
// walks the index that fits (by serial number and time, or by time)
// backwards and stops at the limit, never sorting or reading the whole
// table. The conditions are fixed text; the values are parameters.
bool SqliteServiceRecord::for_each(const RecordQuery& query,
                                   const std::function<bool(const RecordRow&)>& each,
                                   std::string& error) {
  std::string sql = "SELECT id, " + column_list(version_) + " FROM operations WHERE 1";
  if (!query.serial_number.empty()) sql += " AND serial_number = ?1";
  if (!query.since_utc.empty()) sql += " AND time_utc >= ?2";
  if (!query.until_utc.empty()) sql += " AND time_utc <= ?3";
  sql += " ORDER BY time_utc DESC, id DESC LIMIT ?4";
  SqliteStatement select(db_, sql.c_str());
  if (!select.prepared()) return fail("read", error);
  select.bind(1, query.serial_number);
  select.bind(2, query.since_utc);
  select.bind(3, query.until_utc);
  select.bind(4, query.limit > 0 ? static_cast<long long>(query.limit) : -1LL);
  // The notes, when asked for, by one statement run again for each row, and
  // only in a record that holds any.
  std::optional<SqliteStatement> notes;
  if (query.with_notes && version_ >= kNotesSchema) {
    SqliteStatement any(db_, "SELECT EXISTS (SELECT 1 FROM notes)");
    if (!any.prepared() || any.step() != SQLITE_ROW) return fail("read", error);
    if (any.integer(0)) {
      notes.emplace(db_, notes_sql().c_str());
      if (!notes->prepared()) return fail("read", error);
    }
  }
  int rc;
  while ((rc = select.step()) == SQLITE_ROW) {
    RecordRow row = row_from(select);
    if (notes) {
      notes->reset();
      notes->bind(1, row.uuid);
      int note_rc;
      while ((note_rc = notes->step()) == SQLITE_ROW) row.notes.push_back(note_from(*notes));
      if (note_rc != SQLITE_DONE) return fail("read", error);
    }
    if (!each(row)) return true;
  }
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
