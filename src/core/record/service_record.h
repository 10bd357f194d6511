#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comm/connection.h"
#include "core/common/progress_log.h"
#include "core/transfer/constants_file.h"

namespace vantrel {

// The service record: one row for every operation on a unit (which unit,
// what was done, from which file, how it ended, its whole log), kept in the
// user's data folder, and the backups of the constants taken before each
// constants load. Both programs use it; nothing of it is Qt.

// ---- The rows ----------------------------------------------------------

enum class RecordOperation {
  firmware_load,   // Program ▸ Load, load-firmware
  constants_load,  // Constants ▸ Load, load-constants
  constants_save,  // Constants ▸ Save, save-constants
  byte_write,      // one EEPROM byte written: an editor, write
};

enum class RecordResult {
  done,         // ran without errors
  failed,       // ran and failed: errors counted, the unit lost, the backup not taken
  refused,      // nothing was done: a malformed file, another application's file
  interrupted,  // stopped by the user (Ctrl-C, a signal) between two exchanges
  started,      // the row of an operation not yet completed; read back later, the
                // operation was interrupted (the program killed, the computer off)
};

// The words a row is stored and shown with: "firmware load", "constants
// load", "constants save", "byte write"; "done", "failed", "refused".
std::string_view operation_text(RecordOperation operation);
std::string_view result_text(RecordResult result);
// The reverse; false for a word that names none.
bool parse_operation_text(std::string_view text, RecordOperation& operation);
bool parse_result_text(std::string_view text, RecordResult& result);

// A note on an operation: a row of its own, pointing at the operation's
// uuid, never changed once added. Texts in Windows-1252, as every text of
// the record.
struct RecordNote {
  std::string uuid;            // its own id (random_uuid); the store gives it one when empty
  std::string operation_uuid;  // the operation's RecordRow::uuid
  std::string time_utc;        // when it was added; the store sets it when empty
  std::string operator_name;
  std::string computer;
  std::string tool_version;
  std::string text;
  // A note of the team's record: the login that sent it to the server, as
  // the server set it (the operator is only what the note says). Empty for
  // a local note.
  std::string sent_by;
};

// One operation on a unit. Texts from the unit and from files are kept as
// they came (Windows-1252); they are data, never part of a path or of SQL.
struct RecordRow {
  std::int64_t id = 0;   // the store's number for the row; 0 until added
  std::string uuid;      // its id in every record (random_uuid); the store gives it one when empty
  std::string time_utc;  // when the operation began: "2026-12-16T09:53:12.123Z"
  // Who did it, on which computer, with which version of the tool (see
  // record_identity.h); "unknown" in the rows of a record made before they
  // were kept.
  std::string operator_name;
  std::string computer;
  std::string tool_version;
  std::string serial_number;
  std::string monitor_version;
  std::string application;  // the name the unit reported before the operation
  int application_status = 0;
  // A firmware load only: the name the unit reports after the load; empty
  // for the other operations and when the unit was not asked.
  std::string application_after;
  RecordOperation operation = RecordOperation::constants_load;
  // A byte write only: the address, the value before and the value written;
  // -1 for the other operations.
  int address = -1;
  int old_value = -1;
  int new_value = -1;
  std::string file_name;    // the file loaded or saved as the user named it; empty for none
  std::string file_sha256;  // 64 lower-case hex digits of the file's bytes; empty for none
  RecordResult result = RecordResult::done;
  std::string message;    // the summary line, or why it failed or was refused
  long long records = 0;  // HEX records sent (firmware load)
  long long bytes = 0;    // EEPROM bytes written or saved
  long long errors = 0;
  long long duration_ms = 0;
  std::string log_text;     // the operation's whole log, CR LF line ends
  std::string backup_path;  // the backup taken before it (path_text form); empty for none
  // The operation's or the result's word as the store holds it, when it names
  // none this program knows (a row of a newer program, a changed database);
  // `operation` and `result` then say nothing. Unset for every known word.
  std::optional<std::string> other_operation;
  std::optional<std::string> other_result;
  // The notes on it, oldest first, when the query asked for them.
  std::vector<RecordNote> notes;
  // A row of the local record: not yet on the team's server (team_record.h),
  // as every read of the local store says. Always false for a team's row.
  bool unsent = false;
  // A row of the team's record: the login that sent it to the server, as the
  // server set it. Empty for a local row.
  std::string sent_by;
};

// The words a row is shown with: its own words; a word this program does
// not know as it is stored, "unknown" when empty; a row still "started"
// (its operation never completed it) as "interrupted".
std::string shown_operation_text(const RecordRow& row);
std::string shown_result_text(const RecordRow& row);

// "2026-12-16T09:53:12.123Z": UTC, milliseconds, sorts as time does.
std::string utc_time_text(std::chrono::system_clock::time_point time);

// Which rows a query returns, and in which order: newest first unless
// `order_by` names another column.
struct RecordQuery {
  std::string serial_number;  // only this unit's rows; empty: every unit's
  int limit = 0;              // at most this many rows; 0: all
  // Only the rows of these times and between, in utc_time_text's form
  // (record_time_bound makes them); empty: no bound.
  std::string since_utc;
  std::string until_utc;
  // Only the rows of the serial numbers that hold this text (ASCII letters
  // in either case); empty: every unit's.
  std::string serial_part;
  // Only the rows of this operation; a row of an operation this program does
  // not know is none of them.
  std::optional<RecordOperation> operation;
  // Only the rows holding, for each word of this text, a word that begins
  // with it, in the row's texts (serial number, application, operation,
  // file and its SHA-256, result, message, log); letter case and accents
  // do not count. The text is only ever words to look for: quotes,
  // operators and brackets in it are searched as text, never obeyed.
  // Windows-1252, as the record's texts are. Empty: every row.
  std::string text;
  // The field (a name of kRecordFields marked `sorted`) the rows are in
  // order of, later rows of the same value first (time, then the store's
  // number); `ascending` turns the whole order round.
  std::string order_by = "time_utc";
  bool ascending = false;
  // Only the rows that come after the row numbered `after_id` in this
  // order (0: from the first), and of those, those after the first `offset`.
  std::int64_t after_id = 0;
  long long offset = 0;
  // False leaves log_text empty: a list of rows reads no log.
  bool with_log = true;
  // Each row with its notes.
  bool with_notes = false;
};
// The rows `store.for_each` hands out, gathered: the local store's and the
// team's alike.
template <class Store>
bool gather_rows(Store& store, const RecordQuery& query, std::vector<RecordRow>& rows,
                 std::string& error) {
  rows.clear();
  return store.for_each(
      query,
      [&](const RecordRow& row) {
        rows.push_back(row);
        return true;
      },
      error);
}

// The end of a query of the rows, in SQL both stores speak: " WHERE c1 AND
// c2" of `conditions` (nothing for none), then " ORDER BY k1 DESC, k2 DESC"
// of `keys` ("k1, k2"), ASC with `ascending`. Every piece is the caller's
// own text; values go as parameters.
std::string where_and_order(const std::vector<std::string>& conditions, std::string_view keys,
                            bool ascending);

// A time a person gives for a bound of a query: utc_time_text's form or any
// shorter start of it ("2026", "2026-12", "2026-12-17", "2026-12-17T10",
// "2026-12-17T10:00", ..., "2026-12-17T10:00:05.1"; the 'Z' may be left off),
// as the whole bound in that form: the first millisecond of the span it
// names, or with `end_of_span` the last. False for any other text, or a date
// or time that does not exist.
bool record_time_bound(std::string_view text, bool end_of_span, std::string& bound);

// A backup of a unit's constants, as the folder holds it.
struct BackupEntry {
  std::string time_utc;        // from the file name, in utc_time_text's form
  std::string serial_folder;   // the unit's folder name (safe_serial_folder)
  std::string application;     // from the file name (made safe as the name was)
  std::filesystem::path path;  // the constants file
};

// ---- The store ---------------------------------------------------------

// Where the rows are kept. Today a database file in the data folder; a
// shared server database for a whole service team could take its place.
// Every call returns false with `error` in words for the user on failure;
// a store never gives up a row silently and never replaces a damaged store.
// It only grows: no call changes or deletes a row once its operation has
// completed it, nor a note. Several processes may add rows at once. The
// backups are no part of it: they are files of their own (list_backups),
// found without the database, so a damaged or missing record never hides
// them.
class ServiceRecord {
 public:
  virtual ~ServiceRecord() = default;
  // Adds `row` and sets its id (and its uuid, when it has none).
  virtual bool add(RecordRow& row, std::string& error) = 0;
  // Replaces the fields of the row added as `row.id` with `row`'s: an
  // operation's row is added when it starts ("started") and completed when
  // it ends. Only a row still "started" is completed, once.
  virtual bool complete(const RecordRow& row, std::string& error) = 0;
  // Adds `note` to the operation whose uuid it names (one the record holds),
  // setting its uuid and time when it has none.
  virtual bool add_note(RecordNote& note, std::string& error) = 0;
  // The notes on the operation with `operation_uuid`, oldest first.
  virtual bool notes_of(std::string_view operation_uuid, std::vector<RecordNote>& notes,
                        std::string& error) = 0;
  // The rows `query` selects, newest first (later rows of the same time
  // first), handed to `each` one at a time as they are read, so that a
  // record of any length is gone through in little memory; `each` returns
  // false to stop early.
  virtual bool for_each(const RecordQuery& query, const std::function<bool(const RecordRow&)>& each,
                        std::string& error) = 0;
  // The same rows, gathered.
  bool query(const RecordQuery& query, std::vector<RecordRow>& rows, std::string& error);
  // How many rows `query` selects, its limit, offset and after_id aside.
  virtual bool count(const RecordQuery& query, long long& rows, std::string& error) = 0;
  // How the store reads the rows `query` selects: the query plan of
  // for_each's own statement, one step a line as SQLite gives them. For the
  // tests and benchmarks that check a list is read along an index, never
  // sorted.
  virtual bool query_plan(const RecordQuery& query, std::string& plan, std::string& error) = 0;
  // The row numbered `id`, its log and notes included; `found` false when
  // there is none.
  virtual bool read(std::int64_t id, RecordRow& row, bool& found, std::string& error) = 0;
  // Adds every row of `rows` in one transaction, setting their ids: all or
  // none of them are added. For many rows at once (an import, a benchmark).
  virtual bool add_all(std::vector<RecordRow>& rows, std::string& error) = 0;
  // Where the store is, for messages: the database file.
  virtual std::string location() const = 0;

  // What waits for the team's server (team_record.h). The store keeps which
  // rows and notes went, by uuid, in a table of its own that only grows, so
  // that marking a row sent changes no row.
  // The rows not yet sent that their operations completed (and those still
  // "started" a day after they began: their program ended before them),
  // oldest first, at most `limit`; and the notes not yet sent, of the rows
  // sent or among these, at most `limit`.
  virtual bool unsent(int limit, std::vector<RecordRow>& rows, std::vector<RecordNote>& notes,
                      std::string& error) = 0;
  // Marks the rows and notes with these uuids sent.
  virtual bool mark_sent(const std::vector<std::string>& uuids, std::string& error) = 0;
  // How many rows and notes wait.
  virtual bool unsent_count(long long& waiting, std::string& error) = 0;
};

// The store in `data_dir` (created when missing): the SQLite database
// kDatabaseFileName there, and the backups under kUnitsFolderName. A
// database that cannot be opened or is damaged gives nullptr and the reason,
// and is left exactly as it was.
std::unique_ptr<ServiceRecord> open_service_record(const std::filesystem::path& data_dir,
                                                   std::string& error);

inline constexpr const char* kDatabaseFileName = "service-record.sqlite";
inline constexpr const char* kUnitsFolderName = "units";

// ---- Where it lives ----------------------------------------------------

// The user's data folder: VANTREL_DATA_DIR when set and not empty; else on
// Windows %LOCALAPPDATA%\Vantrel, elsewhere $XDG_DATA_HOME/vantrel (when it
// is an absolute path) or ~/.local/share/vantrel; the links on its way (a
// /home or ~/.local/share that is a link, the folder itself) resolved. False,
// with the reason, when none of these can be found.
bool data_folder(std::filesystem::path& folder, std::string& error);

// `folder` with the links on its way and at it resolved, as far as it
// exists; a link inside it is then never followed. On Windows, whose
// folders are not reached through such links, `folder` as it is.
std::filesystem::path resolved_folder(const std::filesystem::path& folder);

// Whether the record and the backups are taken. The window program keeps
// `enabled` in its settings (off until the user turns it on, so its traffic
// with the unit stays as it was); vantrelctl has it on unless --no-record.
struct RecordSettings {
  bool enabled = false;
  std::filesystem::path data_dir;  // empty: data_folder()
  // Who the rows name: vantrelctl's --operator, the window program's
  // Operator field (OperatorSources says which counts); empty for none.
  std::string operator_option;
  std::string operator_field;
  // A note added to each operation recorded (vantrelctl's --note); empty
  // for none.
  std::string note;
};

// ---- Backups -----------------------------------------------------------

// A serial number as the name of the unit's backup folder, one step inside
// the units folder and one folder for each serial number. A serial of
// letters, digits, '-', '_' and '.' is the name as it is; any other gets a
// readable form (every other character '_', an empty or dots-only serial
// kNoSerialFolder, a name Windows keeps for a device (CON, COM1, ...) a
// leading '_') followed by '_' and the first 8 hex digits of the SHA-256 of
// the serial's bytes. So does a serial that already ends like that.
std::string safe_serial_folder(std::string_view serial_number);
inline constexpr const char* kNoSerialFolder = "no-serial";

// Why the backups of the unit with `serial_number` cannot be kept or listed:
// the units folder or the unit's folder is a symbolic link (never followed,
// so that no backup goes out of the data folder). Empty when they can.
std::string backup_folder_refusal(const std::filesystem::path& data_dir,
                                  std::string_view serial_number);

// <data_dir>/units/<safe serial>
std::filesystem::path unit_backup_folder(const std::filesystem::path& data_dir,
                                         std::string_view serial_number);

// The file name of a backup taken at `time` of `application`:
// "20261216T095312.123Z_VTR-PUMP.cst" (the application made safe as a serial).
std::string backup_file_name(std::chrono::system_clock::time_point time,
                             std::string_view application);

struct BackupTaken {
  bool taken = false;
  std::filesystem::path path;  // the constants file written
  std::string error;           // why not: names the folder
};

// Reads `area` (the area a constants save writes) from the unit and writes it
// as an ordinary constants file into unit_backup_folder(), atomically as every
// file is written. Writes nothing to the unit. The folder is made before the
// unit is read, so a folder that cannot be made fails at once. An area
// that does not end below `address_limit` is refused as a save refuses it.
// Logs its lines and progress to `sink` under the constants load's caption.
BackupTaken take_backup(const std::filesystem::path& data_dir, std::string_view serial_number,
                        const ConstantsArea& area, int address_limit, LogSink& sink,
                        Connection& conn);

// The backups in <data_dir>/units (of one unit's folder when `serial_number`
// is not empty), newest first; nothing behind a symbolic link.
std::vector<BackupEntry> list_backups(const std::filesystem::path& data_dir,
                                      std::string_view serial_number);

// ---- Around an operation ----------------------------------------------

// The unit's part of a row: asks the unit for its monitor version and serial
// number ('v', 's') and takes the application from conn's last query.
RecordRow unit_row(RecordOperation operation, Connection& conn);

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// A log sink that passes everything on to `inner` and keeps the whole text,
// for the row's log_text.
class KeepingLogSink : public LogSink {
 public:
  explicit KeepingLogSink(LogSink& inner) : inner_(inner) {}
  void start(const std::string& caption) override { inner_.start(caption); }
  void update(std::string_view appended) override {
    text_.append(appended);
    inner_.update(appended);
  }
  void progress(std::size_t done, std::size_t total) override { inner_.progress(done, total); }
  void count_begins(std::string_view unit) override { inner_.count_begins(unit); }
  void count_ends(bool complete) override { inner_.count_ends(complete); }
  void flush() override { inner_.flush(); }
  void update_from_another_thread(std::string_view appended) override {
    text_.append(appended);
    inner_.update_from_another_thread(appended);
  }
  const std::string& text() const { return text_; }

 private:
  LogSink& inner_;
  std::string text_;
};

}  // namespace vantrel
