#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

// A small owner of SQLite's C API: the database connection and its prepared
// statements, each closed when it goes. SQL text is always fixed text of the
// program's own; every value goes in through a bound parameter.
class SqliteDb {
 public:
  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  enum class Access {
    read_write,  // created when missing; read only when the system allows no writing
    read_only,
    immutable,  // read only, and nothing else changes it: no side files are made
  };
  // Opens the database file, never through a symbolic link; an earlier
  // opening is closed first.
  bool open(const std::filesystem::path& file, Access access, std::string& error);
  // Whether the opened database can be read only.
  bool read_only() const;
  // Waits up to `ms` for another process's lock before a call fails busy.
  void busy_timeout(int ms);
  // Closing leaves the WAL file to a later checkpoint.
  void no_checkpoint_on_close();
  // Runs fixed SQL text of one or more statements that return no rows.
  bool exec(const char* sql, std::string& error);

  sqlite3* handle() const { return db_; }
  // SQLite's words for the last failure, and its primary result code.
  std::string last_error() const;
  int last_code() const;

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement of fixed text.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDb& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool prepared() const { return stmt_ != nullptr; }
  // Parameters count from 1. The text's bytes go in as they are.
  void bind(int index, std::string_view text);
  void bind(int index, long long value);
  void bind_null(int index);
  // SQLITE_ROW, SQLITE_DONE or a failure code.
  int step();
  // Ready to step from the start again, the parameters kept until bound anew.
  void reset();
  // Columns count from 0.
  std::string text(int column) const;
  long long integer(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// True for the result codes that say the file is no database or a damaged one.
bool sqlite_damaged(int code);

}  // namespace vantrel
