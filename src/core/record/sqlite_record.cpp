// The service record in an SQLite database file of the data folder.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/common/file_io.h"
#include "core/common/text.h"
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
    // A window that reads a page of rows at a time: an index for each order
    // a list can be in (the fields marked `sorted`), the serial numbers once
    // each for the serial filter, and the full-text index of the row's texts
    // (contentless: it keeps the words, not a second copy of the logs),
    // filled with the rows there are.
    "CREATE INDEX operations_by_application ON operations (application COLLATE NOCASE, time_utc);"
    "CREATE INDEX operations_by_operation ON operations (operation, time_utc);"
    "CREATE INDEX operations_by_file ON operations (file_name COLLATE NOCASE, time_utc);"
    "CREATE INDEX operations_by_result ON operations (result, time_utc);"
    "CREATE INDEX operations_by_message ON operations (message COLLATE NOCASE, time_utc);"
    "CREATE INDEX operations_by_operator ON operations (operator COLLATE NOCASE, time_utc);"
    "CREATE TABLE serial_numbers (serial_number TEXT PRIMARY KEY, rows INTEGER NOT NULL)"
    " WITHOUT ROWID;"
    "INSERT INTO serial_numbers SELECT serial_number, count(*) FROM operations"
    " GROUP BY serial_number;"
    "CREATE VIRTUAL TABLE operations_words USING fts5(words, content='', columnsize=0,"
    " tokenize='unicode61 remove_diacritics 2');"
    "INSERT INTO operations_words (rowid, words) SELECT id, record_words(serial_number,"
    " application, application_after, operation, file_name, file_sha256, result, message,"
    " log_text, (SELECT group_concat(text, char(10)) FROM"
    " (SELECT text FROM notes WHERE operation_uuid = operations.uuid ORDER BY notes.rowid)))"
    " FROM operations;",
    // A team's record: which rows and notes went to the team's server. Both
    // only grow; a row sent keeps its place. sent_through holds marks below
    // which every row went, so that finding the rows that wait reads only
    // those above the last mark, not a million rows sent long ago.
    "CREATE TABLE sent_rows (id INTEGER PRIMARY KEY);"
    "CREATE TABLE sent_notes (uuid TEXT PRIMARY KEY) WITHOUT ROWID;"
    "CREATE TABLE sent_through (id INTEGER PRIMARY KEY);",
};
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));
// The version from which the sort indexes, serial_numbers and
// operations_words are there.
constexpr int kWordsVersion = 4;
// The version from which the store knows which rows went to a team's server.
constexpr int kSentVersion = 5;
// A row still "started" this long after it began was left by a program that
// ended before its operation did: it goes to the team's server as it is.
constexpr std::chrono::hours kStartedLeft{24};
static_assert(kSentVersion == kSchemaVersion);
// A filter that this many rows pass, or fewer, is read by those rows, which
// are then sorted; one that more pass, along the order's index.
constexpr long long kFewRows = 5000;
// Testing one row against one whole word of the full-text index costs
// about as much as gathering this many of a word's rows (measured on a
// million-row record: 0.06 ms against 0.3 us).
constexpr long long kRowTestCost = 200;
// The most whole words the starts of a text's pieces stand for when rows
// are tested one by one.
constexpr long long kMostWholeWords = 64;

// What the full-text index holds of a row: its texts made UTF-8 by
// record_words (words_function), as the step that made the index filled it.
// A row's words are taken out of the index by giving them again, so every
// statement that adds or takes out words goes by this one text.
constexpr std::string_view kRowWords =
    "record_words(serial_number, application, application_after, operation, file_name,"
    " file_sha256, result, message, log_text, (SELECT group_concat(text, char(10)) FROM"
    " (SELECT text FROM notes WHERE operation_uuid = operations.uuid ORDER BY notes.rowid)))";
static_assert(std::string_view(kMigrations[kWordsVersion - 1]).find(kRowWords) !=
              std::string_view::npos);

// record_words(text, ...): its Windows-1252 arguments as UTF-8, a line
// each, for the full-text index, which reads UTF-8.
void words_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
  std::string words;
  for (int i = 0; i < argc; ++i) {
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(argv[i]));
    const int size = sqlite3_value_bytes(argv[i]);
    if (i > 0) words += '\n';
    if (bytes) words += cp1252_to_utf8(std::string_view(bytes, static_cast<std::size_t>(size)));
  }
  sqlite3_result_text64(context, words.data(), words.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Whether a Windows-1252 byte is part of a word as the index's tokenizer
// reads words (unicode61: letters and numbers; every other character parts
// them): ASCII letters and digits, the letters C0-FF but for the signs of
// multiplication and division, and below C0 the letters (S, OE and Z with a
// caron, f with a hook, the modifier circumflex, the ordinals, micro) and
// numbers (superscripts, fractions) Windows-1252 places there.
bool word_byte(unsigned char b) {
  constexpr std::string_view kLettersBelowC0 =
      "\x83\x88\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xAA\xB2\xB3\xB5\xB9\xBA\xBC\xBD\xBE";
  if (b < 0x80) return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  if (b >= 0xC0) return b != 0xD7 && b != 0xF7;
  return kLettersBelowC0.find(static_cast<char>(b)) != std::string_view::npos;
}

// The user's text as a full-text query that looks for words and nothing
// else: each piece between blanks becomes a quoted phrase (its quotes
// doubled), matching the words that begin with it; the pieces must all be
// found. No character of the text is read as the query language's syntax
// (AND, OR, NOT, NEAR, *, ^, :, brackets, column names). A piece without a
// letter or digit holds no word and is left out, alone as beside others (the
// index would drop it beside others, and find nothing for it alone). Empty
// when the text holds no word.
std::string words_query(std::string_view cp1252) {
  std::string query;
  std::string piece;
  const auto end_piece = [&] {
    const bool word = std::any_of(piece.begin(), piece.end(),
                                  [](char c) { return word_byte(static_cast<unsigned char>(c)); });
    if (!word) {
      piece.clear();
      return;
    }
    if (!query.empty()) query += ' ';
    query += '"';
    for (const char c : cp1252_to_utf8(piece))
      query += c == '"' ? std::string("\"\"") : std::string(1, c);
    query += "\"*";
    piece.clear();
  };
  for (const char c : cp1252) {
    // Blanks and control characters (a NUL too) part the pieces.
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7F')
      end_piece();
    else
      piece += c;
  }
  end_piece();
  return query;
}

// The pieces of `cp1252` (parted as words_query parts them) as the tokens
// the index's tokenizer makes of them, for pieces of ASCII alone: letters
// and digits lower-cased, anything else parting tokens. Empty when a piece
// holds a byte beyond ASCII (case and accents folded by Unicode's rules) or
// no token at all: its words are then looked for only by words_query.
std::vector<std::vector<std::string>> ascii_tokens(std::string_view cp1252) {
  std::vector<std::vector<std::string>> pieces;
  std::vector<std::string> tokens;
  std::string token;
  bool in_piece = false, whole = true;
  const auto end_token = [&] {
    if (!token.empty()) tokens.push_back(std::move(token));
    token.clear();
  };
  const auto end_piece = [&] {
    end_token();
    if (in_piece && tokens.empty()) whole = false;
    if (in_piece) pieces.push_back(std::move(tokens));
    tokens.clear();
    in_piece = false;
  };
  for (const char c : cp1252) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) return {};
    if (byte <= ' ' || byte == 0x7F) {
      end_piece();
      continue;
    }
    in_piece = true;
    if (byte >= 'A' && byte <= 'Z')
      token += static_cast<char>(byte - 'A' + 'a');
    else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
      token += c;
    else
      end_token();
  }
  end_piece();
  return whole ? pieces : std::vector<std::vector<std::string>>{};
}

// `text` as a LIKE pattern that finds it anywhere ('\\' escapes).
std::string like_anywhere(std::string_view text) {
  std::string pattern = "%";
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

// The row's columns, id aside, as kRecordFields names them: "time_utc,
// serial_number, ...". A column a database of `version` does not have yet
// (one that can only be read, so cannot be brought up to date) is read as
// the field's empty value. Our own constants: no outside text reaches the
// statements made of it.
std::string column_list(int version, bool with_log = true) {
  std::string list;
  for (const RecordField& field : kRecordFields) {
    if (field.kind == RecordFieldKind::id) continue;
    if (!list.empty()) list += ", ";
    if (field.since_schema <= version && (with_log || field.name != "log_text"))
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

// After column_list: whether the row waits for the team's server (1) or
// went (0); a record of an older version knows of no server: 0.
std::string unsent_column(int version) {
  return version >= kSentVersion
             ? ", NOT EXISTS (SELECT 1 FROM sent_rows WHERE sent_rows.id = operations.id)"
             : ", 0";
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
  bool add_all(std::vector<RecordRow>& rows, std::string& error) override;
  bool complete(const RecordRow& row, std::string& error) override;
  bool add_note(RecordNote& note, std::string& error) override;
  bool notes_of(std::string_view operation_uuid, std::vector<RecordNote>& notes,
                std::string& error) override;
  bool for_each(const RecordQuery& query, const std::function<bool(const RecordRow&)>& each,
                std::string& error) override;
  bool count(const RecordQuery& query, long long& rows, std::string& error) override;
  bool query_plan(const RecordQuery& query, std::string& plan, std::string& error) override;
  bool read(std::int64_t id, RecordRow& row, bool& found, std::string& error) override;
  std::string location() const override { return path_text(file_); }
  bool unsent(int limit, std::vector<RecordRow>& rows, std::vector<RecordNote>& notes,
              std::string& error) override;
  bool mark_sent(const std::vector<std::string>& uuids, std::string& error) override;
  bool unsent_count(long long& waiting, std::string& error) override;

 private:
  struct Adding;
  bool fail(const char* doing, std::string& error) const;
  bool in_transaction(const std::function<bool()>& work, std::string& error);
  bool selection(const RecordQuery& query, bool ordered, std::string& sql, std::string& error);
  bool list_statement(const RecordQuery& query, const std::string& before,
                      std::optional<SqliteStatement>& select, std::string& error);
  long long text_rows(const std::string& text);
  void bind_selection(SqliteStatement& statement, const RecordQuery& query) const;
  long long serial_rows(const std::string& part);
  long long word_rows(const std::string& text);
  long long unit_rows(const std::string& serial_number);
  std::string whole_words(const std::string& text, long long rows);
  bool read_version(int& version, std::string& error);
  bool upgrade(std::string& error);
  bool use_wal(std::string& error);
  bool open_read_only(std::string& error);
  void add_words_function() {
    sqlite3_create_function_v2(db_.handle(), "record_words", -1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                               words_function, nullptr, nullptr, nullptr);
  }

  fs::path file_;
  SqliteDb db_;
  int version_ = 0;  // the schema version of the database as opened
  // The rows the last text looked for was found in, to choose how the
  // pages of a list by that text are read.
  std::string counted_text_;
  long long counted_text_rows_ = 0;
  // The text's words as whole words of the index when the list's rows are
  // tested one by one (?10), else empty; and the last such lookup, kept
  // while the record is unchanged.
  std::string row_words_;
  std::string looked_up_text_;
  long long looked_up_rows_ = -1;
  std::pair<long long, long long> looked_up_version_{-1, -1};
  std::string looked_up_words_;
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
// Processes that create the record together all ask for WAL at once; one
// that holds a read lock then cannot wait for the others' write lock without
// a deadlock, so SQLite answers busy at once rather than through the busy
// timeout. It is asked again until the others are done.
bool SqliteServiceRecord::use_wal(std::string& error) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    SqliteStatement mode(db_, "PRAGMA journal_mode = WAL");
    if (mode.prepared() && mode.step() == SQLITE_ROW) return true;
    if ((db_.last_code() & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() > give_up)
      return fail("open", error);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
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
  add_words_function();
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
    add_words_function();
    db_.busy_timeout(kBusyTimeoutMs);
    if (read_version(version_, error)) return true;
    if (sqlite_damaged(db_.last_code())) return false;
  }
  if (!db_.open(file_, SqliteDb::Access::immutable, why)) {
    error = "Cannot open the service record " + location() + ": " + why;
    return false;
  }
  add_words_function();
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

// A row's serial number among the serial numbers, counted (only to choose
// how a filter is read, so a serial number changed by a completion leaves
// the count as it was), or only there.
constexpr const char* kCountSerial =
    "INSERT INTO serial_numbers (serial_number, rows) VALUES (?1, 1)"
    " ON CONFLICT (serial_number) DO UPDATE SET rows = rows + 1";
constexpr const char* kKeepSerial =
    "INSERT OR IGNORE INTO serial_numbers (serial_number, rows) VALUES (?1, 0)";

// The statements that add a row and keep the full-text index and the
// serial numbers in step with it, prepared once for many rows.
struct SqliteServiceRecord::Adding {
  explicit Adding(SqliteDb& db)
      : db(db),
        insert(db, insert_sql().c_str()),
        words(db, words_sql("").c_str()),
        serial(db, kCountSerial) {}
  bool prepared() const { return insert.prepared() && words.prepared() && serial.prepared(); }
  static std::string insert_sql() {
    return "INSERT INTO operations (" + column_list(kSchemaVersion) + ") VALUES " +
           parameter_list();
  }
  // The stored row's words into the index; with `command` "'delete', " out
  // of it again (a contentless index is told the words it held).
  // `key` is the column ?1 names the row by: "id" or "uuid".
  static std::string words_sql(std::string_view command, std::string_view key = "id") {
    return std::string("INSERT INTO operations_words (") +
           (command.empty() ? "" : "operations_words, ") + "rowid, words) SELECT " +
           std::string(command) + "id, " + std::string(kRowWords) + " FROM operations WHERE " +
           std::string(key) + " = ?1";
  }
  // Adds `row` inside the caller's transaction; `id` is its number.
  bool add(const RecordRow& row, std::int64_t& id) {
    insert.reset();
    bind_row(insert, row);
    if (insert.step() != SQLITE_DONE) return false;
    id = sqlite3_last_insert_rowid(db.handle());
    words.reset();
    words.bind(1, static_cast<long long>(id));
    serial.reset();
    serial.bind(1, row.serial_number);
    return words.step() == SQLITE_DONE && serial.step() == SQLITE_DONE;
  }
  SqliteDb& db;
  SqliteStatement insert;
  SqliteStatement words;
  SqliteStatement serial;
};

// Runs `work` in one write transaction, committed when it returns true,
// else rolled back.
bool SqliteServiceRecord::in_transaction(const std::function<bool()>& work, std::string& error) {
  if (!db_.exec("BEGIN IMMEDIATE", error)) return fail("write to", error);
  if (work() && db_.exec("COMMIT", error)) return true;
  fail("write to", error);
  std::string ignored;
  db_.exec("ROLLBACK", ignored);
  return false;
}

bool SqliteServiceRecord::add(RecordRow& row, std::string& error) {
  if (row.uuid.empty()) row.uuid = random_uuid();
  Adding adding(db_);
  if (!adding.prepared()) return fail("write to", error);
  std::int64_t id = 0;
  if (!in_transaction([&] { return adding.add(row, id); }, error)) return false;
  row.id = id;
  return true;
}

bool SqliteServiceRecord::add_all(std::vector<RecordRow>& rows, std::string& error) {
  Adding adding(db_);
  if (!adding.prepared()) return fail("write to", error);
  std::vector<std::int64_t> ids(rows.size());
  for (RecordRow& row : rows)
    if (row.uuid.empty()) row.uuid = random_uuid();
  const bool added = in_transaction(
      [&] {
        for (std::size_t i = 0; i < rows.size(); ++i)
          if (!adding.add(rows[i], ids[i])) return false;
        return true;
      },
      error);
  if (!added) return false;
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].id = ids[i];
  // Many rows leave a long WAL file, which every process that opens the
  // record next would read through and check: moved into the database now,
  // and the file emptied. A reader busy at this moment only leaves it for
  // the usual checkpoints.
  std::string ignored;
  db_.exec("PRAGMA wal_checkpoint(TRUNCATE)", ignored);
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
  SqliteStatement unwords(db_, Adding::words_sql("'delete', ").c_str());
  SqliteStatement update(db_, sql.c_str());
  SqliteStatement words(db_, Adding::words_sql("").c_str());
  SqliteStatement serial(db_, kKeepSerial);
  if (!unwords.prepared() || !update.prepared() || !words.prepared() || !serial.prepared())
    return fail("write to", error);
  unwords.bind(1, static_cast<long long>(row.id));
  bind_row(update, row);
  update.bind(id_parameter, static_cast<long long>(row.id));
  update.bind(id_parameter + 1, result_text(RecordResult::started));
  words.bind(1, static_cast<long long>(row.id));
  serial.bind(1, row.serial_number);
  bool gone = false;
  const bool done = in_transaction(
      [&] {
        if (unwords.step() != SQLITE_DONE || update.step() != SQLITE_DONE) return false;
        gone = sqlite3_changes(db_.handle()) != 1;
        return !gone && words.step() == SQLITE_DONE && serial.step() == SQLITE_DONE;
      },
      error);
  if (!gone) return done;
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
  // The note's words join its operation's in the full-text index: the
  // operation's words taken out as they were, and put back with the note.
  SqliteStatement unwords(db_, Adding::words_sql("'delete', ", "uuid").c_str());
  SqliteStatement insert(db_, sql.c_str());
  SqliteStatement words(db_, Adding::words_sql("", "uuid").c_str());
  if (!unwords.prepared() || !insert.prepared() || !words.prepared())
    return fail("write to", error);
  RecordNote added = note;
  if (added.uuid.empty()) added.uuid = random_uuid();
  if (added.time_utc.empty()) added.time_utc = utc_time_text(std::chrono::system_clock::now());
  int index = 0;
  for (const NoteField& field : kNoteFields) insert.bind(++index, added.*field.text);
  unwords.bind(1, added.operation_uuid);
  words.bind(1, added.operation_uuid);
  bool missing = false;
  const bool done = in_transaction(
      [&] {
        if (unwords.step() != SQLITE_DONE || insert.step() != SQLITE_DONE) return false;
        missing = sqlite3_changes(db_.handle()) != 1;
        return !missing && words.step() == SQLITE_DONE;
      },
      error);
  if (missing) {
    error = "No operation of the service record " + location() + " has the id " +
            note.operation_uuid + ".";
    return false;
  }
  if (!done) return false;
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

// The FROM, WHERE and ORDER BY of the rows `query` selects. Each filter
// is a condition of its own only when given, so that SQLite walks the index
// that fits (by serial number and time, by time, by the column the rows are
// in order of) and stops at the limit, never sorting or reading the whole
// table. The conditions are fixed text; the values are parameters (?1-?9,
// bind_selection). `ordered`: for a list in order, not for a count.
bool SqliteServiceRecord::selection(const RecordQuery& query, bool ordered, std::string& sql,
                                    std::string& error) {
  const RecordField* order = nullptr;
  for (const RecordField& field : kRecordFields)
    if (field.name == query.order_by && field.sorted != RecordSort::none &&
        field.since_schema <= version_)
      order = &field;
  if (!order) {
    error = "Cannot read the service record " + location() + " in order of " + query.order_by + ".";
    return false;
  }
  // The order is the field's value, then time, then the store's number: a
  // whole order, so that a row's place in it is one place.
  std::string keys(order->name);
  if (order->sorted == RecordSort::nocase) keys += " COLLATE NOCASE";
  if (order->name != "time_utc") keys += ", time_utc";
  keys += ", id";
  const bool words = version_ >= kWordsVersion;
  row_words_.clear();
  // How each filter is read. One that few rows pass: by reading those rows
  // (and sorting them). A serial filter that many pass, for a list in
  // order: along the order's index, each row tested (the '+' keeps SQLite
  // from reading the filter's rows first and sorting them all). A text that
  // many rows hold: along the order's index, or the index of another filter
  // that fewer pass, each row's number looked up among the text's rows,
  // gathered once.
  const auto many = [](long long rows) { return rows > kFewRows; };
  // The rows of the units whose numbers hold the part, counted once.
  const long long part_rows = query.serial_number.empty() && !query.serial_part.empty()
                                  ? serial_rows(query.serial_part)
                                  : 0;
  const bool few_serial =
      !query.serial_number.empty() || (!query.serial_part.empty() && !many(part_rows));
  // The rows the serial filter leaves, asked for only where it matters.
  const auto serial_filter_rows = [&] {
    return query.serial_number.empty() ? part_rows : unit_rows(query.serial_number);
  };
  std::vector<std::string> conditions;
  if (!query.serial_number.empty()) conditions.push_back("serial_number = ?1");
  if (!query.since_utc.empty()) conditions.push_back("time_utc >= ?2");
  if (!query.until_utc.empty()) conditions.push_back("time_utc <= ?3");
  // A few thousand units' numbers are looked through, not a million rows.
  if (!query.serial_part.empty())
    conditions.push_back(!words ? std::string("serial_number LIKE ?4 ESCAPE '\\'")
                                : std::string(ordered && !few_serial ? "+" : "") +
                                      "serial_number IN (SELECT serial_number FROM serial_numbers"
                                      " WHERE serial_number LIKE ?4 ESCAPE '\\')");
  if (query.operation) conditions.push_back("operation = ?5");
  // A record of an older version that can only be read has no full-text
  // index: its texts are looked through for the text as it is.
  if (!words_query(query.text).empty()) {
    if (!words) {
      // The columns of the first schema: such a record may have no other.
      conditions.push_back(
          "record_words(serial_number, application, operation, file_name, file_sha256, result,"
          " message, log_text) LIKE ?6 ESCAPE '\\'");
    } else if (few_serial &&
               !(row_words_ = whole_words(query.text, serial_filter_rows())).empty()) {
      // A unit's few rows, each tested against the words' own lists: the
      // rows of a word many rows hold are never gathered.
      conditions.push_back(
          "EXISTS (SELECT 1 FROM operations_words"
          " WHERE operations_words MATCH ?10 AND rowid = operations.id)");
    } else if (!many(text_rows(query.text))) {
      conditions.push_back(
          "id IN (SELECT rowid FROM operations_words"
          " WHERE operations_words MATCH ?6)");
    } else {
      conditions.push_back(
          "+id IN (SELECT rowid FROM operations_words"
          " WHERE operations_words MATCH ?6)");
    }
  }
  // After a row: a range of the order's index from that row's value on,
  // and in it, past the row itself.
  if (query.after_id != 0) {
    const char* past = query.ascending ? " > " : " < ";
    const std::string stored =
        " (SELECT " + std::string(order->name) + " FROM operations WHERE id = ?7)";
    const std::string time_and_id = std::string("(time_utc, id)") + past +
                                    "(SELECT time_utc, id FROM operations WHERE id = ?7)";
    if (order->name == "time_utc") {
      conditions.push_back(time_and_id);
    } else {
      const std::string key = keys.substr(0, keys.find(", "));
      conditions.push_back(key + (query.ascending ? " >=" : " <=") + stored);
      conditions.push_back("(" + key + past + stored + " OR " + time_and_id + ")");
    }
  }
  sql = " FROM operations" + where_and_order(conditions, keys, query.ascending);
  return true;
}

// How many rows the units whose serial numbers hold `part` have, as they
// were counted when added.
long long SqliteServiceRecord::serial_rows(const std::string& part) {
  SqliteStatement sum(
      db_, "SELECT total(rows) FROM serial_numbers WHERE serial_number LIKE ?1 ESCAPE '\\'");
  sum.bind(1, like_anywhere(part));
  return sum.prepared() && sum.step() == SQLITE_ROW ? sum.integer(0) : 0;
}

// word_rows of the text last looked for, kept while the pages of its list
// are read.
long long SqliteServiceRecord::text_rows(const std::string& text) {
  if (text != counted_text_) {
    counted_text_rows_ = word_rows(text);
    counted_text_ = text;
  }
  return counted_text_rows_;
}

// How many rows hold the words of `text`, from the full-text index alone
// (none when it cannot be read: the list then fails as it would).
long long SqliteServiceRecord::word_rows(const std::string& text) {
  RecordQuery words;
  words.text = text;
  long long rows = 0;
  std::string ignored;
  return count(words, rows, ignored) ? rows : 0;
}

// How many rows the unit `serial_number` has, as they were counted when
// added.
long long SqliteServiceRecord::unit_rows(const std::string& serial_number) {
  SqliteStatement rows(db_, "SELECT rows FROM serial_numbers WHERE serial_number = ?1");
  rows.bind(1, serial_number);
  return rows.prepared() && rows.step() == SQLITE_ROW ? rows.integer(0) : 0;
}

// The words of `text` as a full-text query of whole words, for testing
// `rows` rows one by one: the start of words each piece ends with replaced
// by the index's words that begin with it ("eeprom"* by "eeprom" OR
// "eeproms"), since a row tested against a start of words has the lists of
// all its words merged again for each row. Empty when testing so many rows
// against so many words costs more than gathering the words' rows once, or
// when the text has no such form (ascii_tokens); words_query then serves.
std::string SqliteServiceRecord::whole_words(const std::string& text, long long rows) {
  const std::pair<long long, long long> version{
      [&] {
        SqliteStatement data(db_, "PRAGMA data_version");
        return data.prepared() && data.step() == SQLITE_ROW ? data.integer(0) : -1;
      }(),
      sqlite3_total_changes64(db_.handle())};
  if (text == looked_up_text_ && rows == looked_up_rows_ && version == looked_up_version_ &&
      version.first >= 0)
    return looked_up_words_;
  const auto look_up = [&]() -> std::string {
    const std::vector<std::vector<std::string>> pieces = ascii_tokens(text);
    if (pieces.empty() || rows <= 0) return "";
    // A table of the index's words for this connection alone; the file's
    // schema is not changed by reading.
    SqliteStatement vocabulary(db_,
                               "CREATE VIRTUAL TABLE IF NOT EXISTS temp.operations_vocabulary"
                               " USING fts5vocab(main, operations_words, row)");
    if (!vocabulary.prepared() || vocabulary.step() != SQLITE_DONE) return "";
    SqliteStatement starting(db_,
                             "SELECT term, doc FROM temp.operations_vocabulary"
                             " WHERE term >= ?1 AND term < ?2 LIMIT ?3");
    if (!starting.prepared()) return "";
    std::string query;
    long long words = 0, gathered = 0;
    for (const std::vector<std::string>& tokens : pieces) {
      std::string before;  // the piece's whole tokens, a phrase's start
      for (std::size_t i = 0; i + 1 < tokens.size(); ++i) before += tokens[i] + ' ';
      std::string start = tokens.back(), past = start;
      ++past.back();  // a letter or digit: the next byte is still ASCII
      starting.reset();
      starting.bind(1, start);
      starting.bind(2, past);
      starting.bind(3, kMostWholeWords - words + 1);
      std::vector<std::string> phrases;
      int rc;
      while ((rc = starting.step()) == SQLITE_ROW) {
        phrases.push_back(before + starting.text(0));
        gathered += starting.integer(1);
      }
      if (rc != SQLITE_DONE) return "";
      // No word begins so: the phrase matches nothing, as the start would.
      if (phrases.empty()) phrases.push_back(before + start);
      words += static_cast<long long>(phrases.size());
      if (words > kMostWholeWords) return "";
      query += query.empty() ? "(" : " AND (";
      for (std::size_t i = 0; i < phrases.size(); ++i) {
        query += i ? " OR \"" : "\"";
        for (const char c : phrases[i]) query += c == '"' ? std::string("\"\"") : std::string(1, c);
        query += '"';
      }
      query += ')';
    }
    return rows * words * kRowTestCost <= gathered ? query : "";
  };
  looked_up_words_ = look_up();
  looked_up_text_ = text;
  looked_up_rows_ = rows;
  looked_up_version_ = version;
  return looked_up_words_;
}

void SqliteServiceRecord::bind_selection(SqliteStatement& statement,
                                         const RecordQuery& query) const {
  statement.bind(1, query.serial_number);
  statement.bind(2, query.since_utc);
  statement.bind(3, query.until_utc);
  statement.bind(4, like_anywhere(query.serial_part));
  if (query.operation) statement.bind(5, operation_text(*query.operation));
  statement.bind(6, version_ >= kWordsVersion ? words_query(query.text)
                                              : like_anywhere(cp1252_to_utf8(query.text)));
  statement.bind(7, static_cast<long long>(query.after_id));
  statement.bind(10, row_words_);
}

// for_each's statement, with `before` ahead of it (an EXPLAIN); false when
// `query` cannot be read.
bool SqliteServiceRecord::list_statement(const RecordQuery& query, const std::string& before,
                                         std::optional<SqliteStatement>& select,
                                         std::string& error) {
  std::string from;
  if (!selection(query, true, from, error)) return false;
  const std::string sql = before + "SELECT id, " + column_list(version_, query.with_log) +
                          unsent_column(version_) + from + " LIMIT ?8 OFFSET ?9";
  select.emplace(db_, sql.c_str());
  if (!select->prepared()) return fail("read", error);
  bind_selection(*select, query);
  select->bind(8, query.limit > 0 ? static_cast<long long>(query.limit) : -1LL);
  select->bind(9, std::max(0LL, query.offset));
  return true;
}

bool SqliteServiceRecord::query_plan(const RecordQuery& query, std::string& plan,
                                     std::string& error) {
  plan.clear();
  std::optional<SqliteStatement> explain;
  if (!list_statement(query, "EXPLAIN QUERY PLAN ", explain, error)) return false;
  int rc;
  while ((rc = explain->step()) == SQLITE_ROW) plan += explain->text(3) + "\n";
  return rc == SQLITE_DONE || fail("read", error);
}

bool SqliteServiceRecord::for_each(const RecordQuery& query,
                                   const std::function<bool(const RecordRow&)>& each,
                                   std::string& error) {
  std::optional<SqliteStatement> list;
  if (!list_statement(query, "", list, error)) return false;
  SqliteStatement& select = *list;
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
    row.unsent = select.integer(kRowColumns + 1) != 0;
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

bool SqliteServiceRecord::count(const RecordQuery& query, long long& rows, std::string& error) {
  // The text alone: its rows counted in the full-text index, which holds
  // each row once, never reading a row.
  if (version_ >= kWordsVersion && !words_query(query.text).empty() &&
      query.serial_number.empty() && query.since_utc.empty() && query.until_utc.empty() &&
      query.serial_part.empty() && !query.operation && query.after_id == 0) {
    SqliteStatement matches(
        db_, "SELECT count(*) FROM operations_words WHERE operations_words MATCH ?1");
    if (!matches.prepared()) return fail("read", error);
    matches.bind(1, words_query(query.text));
    if (matches.step() != SQLITE_ROW) return fail("read", error);
    rows = counted_text_rows_ = matches.integer(0);
    counted_text_ = query.text;
    return true;
  }
  std::string from;
  if (!selection(query, false, from, error)) return false;
  // Counted without the order, which only costs here.
  const std::string sql = "SELECT count(*)" + from.substr(0, from.find(" ORDER BY "));
  SqliteStatement select(db_, sql.c_str());
  if (!select.prepared()) return fail("read", error);
  bind_selection(select, query);
  if (select.step() != SQLITE_ROW) return fail("read", error);
  rows = select.integer(0);
  return true;
}

bool SqliteServiceRecord::read(std::int64_t id, RecordRow& row, bool& found, std::string& error) {
  const std::string sql = "SELECT id, " + column_list(version_) + unsent_column(version_) +
                          " FROM operations WHERE id = ?1";
  SqliteStatement select(db_, sql.c_str());
  if (!select.prepared()) return fail("read", error);
  select.bind(1, static_cast<long long>(id));
  const int rc = select.step();
  found = rc == SQLITE_ROW;
  if (!found) return rc == SQLITE_DONE || fail("read", error);
  row = row_from(select);
  row.unsent = select.integer(kRowColumns + 1) != 0;
  return notes_of(row.uuid, row.notes, error);
}

// The rows that wait are those above the last mark not among the rows sent.
constexpr const char* kWaitingRows =
    " FROM operations WHERE id > (SELECT coalesce(max(id), 0) FROM sent_through)"
    " AND NOT EXISTS (SELECT 1 FROM sent_rows WHERE sent_rows.id = operations.id)";
// The notes that wait, of the rows sent: a note never reaches the server
// before its row.
constexpr const char* kWaitingNotes =
    " FROM notes WHERE NOT EXISTS (SELECT 1 FROM sent_notes WHERE sent_notes.uuid = notes.uuid)"
    " AND EXISTS (SELECT 1 FROM operations JOIN sent_rows ON sent_rows.id = operations.id"
    " WHERE operations.uuid = notes.operation_uuid)";

bool SqliteServiceRecord::unsent(int limit, std::vector<RecordRow>& rows,
                                 std::vector<RecordNote>& notes, std::string& error) {
  rows.clear();
  notes.clear();
  if (version_ < kSentVersion) return true;
  const std::string left =
      utc_time_text(std::chrono::system_clock::now() - std::chrono::hours(kStartedLeft));
  const std::string sql = "SELECT id, " + column_list(version_) + ", 1" + kWaitingRows +
                          " AND (result <> ?1 OR time_utc < ?2) ORDER BY id LIMIT ?3";
  SqliteStatement select(db_, sql.c_str());
  if (!select.prepared()) return fail("read", error);
  select.bind(1, result_text(RecordResult::started));
  select.bind(2, left);
  select.bind(3, static_cast<long long>(limit));
  int rc;
  while ((rc = select.step()) == SQLITE_ROW) {
    rows.push_back(row_from(select));
    rows.back().unsent = true;
  }
  if (rc != SQLITE_DONE) return fail("read", error);
  const std::string notes_sql =
      "SELECT " + note_column_list() + kWaitingNotes + " ORDER BY rowid LIMIT ?1";
  SqliteStatement waiting(db_, notes_sql.c_str());
  if (!waiting.prepared()) return fail("read", error);
  waiting.bind(1, static_cast<long long>(limit));
  while ((rc = waiting.step()) == SQLITE_ROW) notes.push_back(note_from(waiting));
  return rc == SQLITE_DONE || fail("read", error);
}

bool SqliteServiceRecord::mark_sent(const std::vector<std::string>& uuids, std::string& error) {
  if (version_ < kSentVersion) {
    error = "The service record " + location() +
            " was made by an earlier version of the program and can only be read.";
    return false;
  }
  SqliteStatement row(db_,
                      "INSERT OR IGNORE INTO sent_rows (id) SELECT id FROM operations"
                      " WHERE uuid = ?1");
  SqliteStatement note(db_,
                       "INSERT OR IGNORE INTO sent_notes (uuid) SELECT uuid FROM notes"
                       " WHERE uuid = ?1");
  // The new mark: below the first row that still waits, or at the last row.
  SqliteStatement mark(db_,
                       "INSERT OR IGNORE INTO sent_through (id) SELECT coalesce((SELECT min(id) - 1"
                       " FROM operations WHERE id > (SELECT coalesce(max(id), 0) FROM"
                       " sent_through) AND NOT EXISTS (SELECT 1 FROM sent_rows WHERE sent_rows.id ="
                       " operations.id)),"
                       " (SELECT coalesce(max(id), 0) FROM operations))");
  if (!row.prepared() || !note.prepared() || !mark.prepared()) return fail("write to", error);
  // A mark lost to a power cut only sends its rows again, which the server
  // stores once: it waits for no disk flush of its own, but goes to the
  // disk with the next row added.
  if (!db_.exec("PRAGMA synchronous = NORMAL", error)) return fail("write to", error);
  std::string restore_error;
  const bool marked = in_transaction(
      [&] {
        for (const std::string& uuid : uuids) {
          row.reset();
          row.bind(1, uuid);
          note.reset();
          note.bind(1, uuid);
          if (row.step() != SQLITE_DONE || note.step() != SQLITE_DONE) return false;
        }
        return mark.step() == SQLITE_DONE;
      },
      error);
  // A connection-wide setting, with no file behind it to fail on.
  if (!db_.exec("PRAGMA synchronous = FULL", restore_error)) return fail("write to", error);
  return marked;
}

bool SqliteServiceRecord::unsent_count(long long& waiting, std::string& error) {
  waiting = 0;
  if (version_ < kSentVersion) return true;
  const std::string sql = std::string("SELECT (SELECT count(*)") + kWaitingRows +
                          ") + (SELECT count(*)" + kWaitingNotes + ")";
  SqliteStatement select(db_, sql.c_str());
  if (!select.prepared() || select.step() != SQLITE_ROW) return fail("read", error);
  waiting = select.integer(0);
  return true;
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
