/*
 * Opens an SQLite database in one of three modes and runs prepared statements on its connection.
 * Failures are kept by the connection: a statement that does not compile only reports false from
 * prepared(), and the reason is read with last_error or last_code before another call on that
 * connection replaces it. Extended result codes are switched on after opening, yet step and
 * last_code cut them to the primary code, so callers compare with plain SQLITE_ constants.
 */
#include "core/record/sqlite_db.h"

#include <sqlite3.h>

#include <cstdio>

namespace vantrel {

SqliteDb::~SqliteDb() {
  // close_v2 closes once the last statement is finalized; every statement
  // is an object that finalizes itself.
  if (db_) sqlite3_close_v2(db_);
}

namespace {

// The file as an SQLite URI ("file:///C:/x" on Windows), every byte but the
// plain ones escaped, so that no character of the path reads as a parameter.
std::string file_uri(const std::filesystem::path& file) {
  const std::u8string name = file.generic_u8string();
  std::string uri = name.starts_with(u8"/") ? "file://" : "file:///";
  for (const char8_t c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      // "a b?.db" comes out as "a%20b%3F.db"; the buffer holds the percent sign, two digits and
      // the closing NUL.
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(c));
      uri += escaped;
    }
  }
  return uri;
}

}  // namespace

bool SqliteDb::open(const std::filesystem::path& file, Access access, std::string& error) {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  const std::u8string name = file.u8string();
  std::string utf8(reinterpret_cast<const char*>(name.data()), name.size());
  int flags = SQLITE_OPEN_NOFOLLOW;
  switch (access) {
    case Access::read_write:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Access::read_only:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Access::immutable:
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      utf8 = file_uri(file) + "?immutable=1";
      break;
  }
  const int rc = sqlite3_open_v2(utf8.c_str(), &db_, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db_, 1);
    return true;
  }
  // A failed open usually still leaves a handle, which holds the message, so the text is copied
  // before the handle is closed. Without a handle only the code can be explained.
  error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  sqlite3_close_v2(db_);
  db_ = nullptr;
  return false;
}

bool SqliteDb::read_only() const {
  return db_ && sqlite3_db_readonly(db_, "main") == 1;
}

void SqliteDb::busy_timeout(int ms) {
  sqlite3_busy_timeout(db_, ms);
}

void SqliteDb::no_checkpoint_on_close() {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool SqliteDb::exec(const char* sql, std::string& error) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = last_error();
  return false;
}

std::string SqliteDb::last_error() const {
  return db_ ? sqlite3_errmsg(db_) : "no database";
}

int SqliteDb::last_code() const {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, SQLITE_BUSY.
  return db_ ? sqlite3_errcode(db_) & 0xFF : SQLITE_CANTOPEN;
}

SqliteStatement::SqliteStatement(SqliteDb& db, const char* sql) {
  if (sqlite3_prepare_v2(db.handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, std::string_view text) {
  // SQLite makes its own copy (SQLITE_TRANSIENT), so the caller's text may go before step runs.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::bind(int index, long long value) {
  sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::bind_null(int index) {
  sqlite3_bind_null(stmt_, index);
}

int SqliteStatement::step() {
  return sqlite3_step(stmt_) & 0xFF;
}

void SqliteStatement::reset() {
  // Needed before binding again, as SQLite refuses new values on a statement that is midway
  // through its rows.
  sqlite3_reset(stmt_);
}

std::string SqliteStatement::text(int column) const {
  // Read as a blob, the bytes come unconverted, with the size asked for afterwards. NULL and empty
  // values both give a null pointer, hence an empty string.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
}

long long SqliteStatement::integer(int column) const {
  // NULL reads as 0 here; is_null tells them apart.
  return sqlite3_column_int64(stmt_, column);
}

bool SqliteStatement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool sqlite_damaged(int code) {
  return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

}  // namespace vantrel
