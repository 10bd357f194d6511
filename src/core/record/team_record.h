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

#include "core/record/service_record.h"

namespace vantrel {

// A team's service record: the rows, notes and backups of every laptop of a
// service team on one PostgreSQL server. The local record stays the one
// every operation writes first; its rows go to the server afterwards (a
// push), and those that could not go wait in the local record, marked
// unsent, for the next push. The server only grows: its rows are keyed by
// the row's uuid, so a push repeated stores nothing twice.
//
// Nothing of libpq shows here: the connection lives in team_record.cpp. A
// build without libpq (team_record_built() false) compiles all of this,
// and every call that would reach a server fails with kTeamRecordNotBuilt.

// Whether this build can reach a team's record at all.
bool team_record_built();
inline constexpr const char* kTeamRecordNotBuilt = "This build cannot reach a team's record.";

// ---- Where the server is -------------------------------------------------

// The environment variable that names the server; it wins over the setting.
inline constexpr const char* kRecordServerVariable = "VANTREL_RECORD_SERVER";
// The window program's setting that names it (a field of the Service Record
// window), kept where the window program keeps its settings: on Linux the
// [General] section of $XDG_CONFIG_HOME/Vantrel/Vantrel.conf (else
// ~/.config/Vantrel/Vantrel.conf), on Windows the registry value of
// HKEY_CURRENT_USER\Software\Vantrel\Vantrel. The window writes it through
// its own settings object; vantrelctl reads it with record_server_setting().
inline constexpr const char* kRecordServerSetting = "record-server";

// The setting as the window program last stored it; empty when there is none.
std::string record_server_setting();

// Where the server's connection text came from.
enum class TeamServerSource { none, environment, setting };

// The server to use: a libpq connection string or URI, checked and
// completed. Its text is never shown or logged; `name` is what messages
// call it.
struct TeamServer {
  TeamServerSource source = TeamServerSource::none;
  std::string conninfo;  // the text handed to libpq (never printed)
  // sslmode=verify-full added for a server not on this computer whose text
  // names no mode: "verify-full"; empty when the text's own mode counts.
  std::string added_sslmode;
  // "anna@db.example.com:5432/vantrel" (a Unix socket: its folder for the
  // host): no password, no other option.
  std::string name;
  // Not on this computer and told to check less than sslmode=verify-full:
  // what the tool says about it ("The connection to ... does not check the
  // server's certificate (sslmode=require)."); empty otherwise.
  std::string warning;
};

// The server named by VANTREL_RECORD_SERVER when set and not empty, else by
// `setting` (the window passes its field; vantrelctl record_server_setting()).
// False with `error` in words for the user when the text cannot be used: it
// is malformed, names a service no service file defines, or holds a secret
// (password= or sslpassword=, or a value that quotes one: passwords come
// only from libpq's password file, a service file or the prompt). Decided on
// the parameters libpq will use (the service file read, the PG* variables):
// a server not on this computer (not a Unix socket, not localhost,
// 127.0.0.1 or ::1) is given sslmode=verify-full unless the text, PGSSLMODE
// or the service names a mode; the name is made of them too. `server.source` none,
// and true, when neither names a server.
bool resolve_team_server(std::string_view setting, TeamServer& server, std::string& error);

// Asked for the password when the server wants one and libpq's own places
// gave none: `prompt` is the text to show ("Password for anna@db:5432/vantrel: ").
// Returns nullopt when the user gives none (no terminal, cancelled). The
// password is held only in memory, for this connection.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& prompt)>;
// On a terminal, without echo; nullopt without a terminal.
std::optional<std::string> terminal_password_prompt(const std::string& prompt);

// ---- The connection ------------------------------------------------------

// How long a push at the end of an operation may take, connecting included.
inline constexpr std::chrono::milliseconds kPushDeadline{2000};

// How long any other call to the server (connecting, each read) waits for its
// answer: 10 s, or the seconds this variable names (tests make it short).
inline constexpr const char* kRecordTimeoutVariable = "VANTREL_RECORD_TIMEOUT";
std::chrono::milliseconds team_answer_wait();

// The largest backup the team's record takes (its server refuses more) and
// gives: a save of the whole EEPROM writes about 6 KB.
inline constexpr std::size_t kMaxTeamBackupSize = std::size_t{64} << 10;

// What a push did. The operation's own result stands whatever this says.
struct PushReport {
  bool reached = false;        // the server answered
  long long rows_sent = 0;     // rows stored on the server by this push
  long long notes_sent = 0;    // notes stored
  long long backups_sent = 0;  // backup files stored
  // Rows sent without the backup they name (it could not be found, read or
  // used): a note on each, here and on the server, says why; `left_out`
  // says it of the first.
  long long backups_left_out = 0;
  std::string left_out;
  long long waiting = 0;  // rows and notes still waiting after it
  std::string error;      // why it stopped; empty when everything went
};

struct TeamBackup {
  std::string id;             // the uuid of the operation whose backup it is
  std::string time_utc;       // when it was taken (utc_time_text form)
  std::string serial_number;  // Windows-1252, as the record keeps it
  std::string application;
  std::string file_name;  // its file name on the laptop that took it
  std::string sha256;     // of its bytes
  long long size = 0;
  std::string sent_by;  // the login that sent it
};

// A connection to the team's server. Every call returns false with `error`
// in words for the user (naming the server by its name) on failure; texts
// go in and come out as the local record keeps them (Windows-1252 bytes),
// converted losslessly to the server's UTF-8 and back: a NUL, which
// PostgreSQL text cannot hold, travels as U+E000 (private use) and comes
// back as a NUL.
class TeamRecord {
 public:
  virtual ~TeamRecord() = default;

  // Rows of the team as ServiceRecord::for_each reads the local ones, with
  // the same RecordQuery: filters, order, limit, offset, after_id (the
  // server's own number, RecordRow::id of the rows it gives), with_log,
  // with_notes. Each row's sent_by is set.
  virtual bool for_each(const RecordQuery& query, const std::function<bool(const RecordRow&)>& each,
                        std::string& error) = 0;
  bool query(const RecordQuery& query, std::vector<RecordRow>& rows, std::string& error);
  virtual bool count(const RecordQuery& query, long long& rows, std::string& error) = 0;
  // The row with `uuid`, its log and notes included.
  virtual bool read(std::string_view uuid, RecordRow& row, bool& found, std::string& error) = 0;

  // The team's backups of the unit with `serial_number`, newest first.
  virtual bool backups(std::string_view serial_number, std::vector<TeamBackup>& backups,
                       std::string& error) = 0;
  // A backup's file, byte for byte as it was taken; checked against its
  // SHA-256. `found` false when no backup has that id.
  virtual bool backup_bytes(std::string_view id, TeamBackup& backup, std::string& bytes,
                            bool& found, std::string& error) = 0;

  // Sends what waits in `local` (rows completed, their notes, the backups
  // the rows name, found in `data_dir`'s backup folder wherever the data
  // folder was when they were taken) in batches, each a transaction; each
  // batch marked sent in `local` once the server has committed it. A row
  // whose backup cannot be sent (read_row_backup) goes without it, with a
  // note that says why. Stops at `deadline` (what was committed stays sent).
  virtual PushReport push(ServiceRecord& local, const std::filesystem::path& data_dir,
                          std::chrono::steady_clock::time_point deadline) = 0;

  // Creates the server's schema, or brings an older one up to date, and
  // the roles vantrel_engineer and vantrel_admin. Needs a connection of a
  // role that may create tables and roles.
  virtual bool init_server(std::string& error) = 0;

  // The server's name (TeamServer::name).
  virtual std::string name() const = 0;
};

// Whether a connection checks the server's schema: every use but the one
// that makes it (init-server).
enum class TeamSchemaCheck { checked, skipped };

// Connects to `server` within `deadline` (libpq's non-blocking connect,
// given up at the deadline). A server that wants a password libpq's own
// places do not give asks `prompt`, when given, and tries once more. The
// server's schema is then checked (missing, older or newer is refused in
// words), and every call on the connection waits for an answer at most
// team_answer_wait(), a push until its own deadline.
std::unique_ptr<TeamRecord> connect_team_record(const TeamServer& server,
                                                std::chrono::steady_clock::time_point deadline,
                                                const PasswordPrompt& prompt, std::string& error,
                                                TeamSchemaCheck schema = TeamSchemaCheck::checked);

// ---- Around an operation -------------------------------------------------

// What `vantrelctl record status` and the window show.
struct TeamStatus {
  bool configured = false;  // a server is named
  std::string name;         // TeamServer::name
  std::string warning;      // TeamServer::warning
  bool reached = false;
  std::string error;      // why it was not reached, or why the text is refused
  long long waiting = 0;  // rows and notes of the local record not yet sent
};
TeamStatus team_status(ServiceRecord& local, std::string_view setting,
                       std::chrono::steady_clock::time_point deadline,
                       const PasswordPrompt& prompt = {});

// The push after a recorded operation: when a server is named, connects and
// pushes within `deadline`. `configured` false when none is named (nothing
// to say). Never throws; the report's error is a note under the result.
struct AfterOperationPush {
  bool configured = false;
  std::string name;
  PushReport report;
};
AfterOperationPush push_after_operation(ServiceRecord& local, const std::filesystem::path& data_dir,
                                        std::string_view setting,
                                        std::chrono::steady_clock::time_point deadline);

// The words of a push's note under an operation's result, e.g. "The record
// was not sent to anna@db:5432/vantrel: ...; 3 rows wait for the next push.",
// and of backups left out. Empty when everything went.
std::string push_note(const AfterOperationPush& push);

// ---- Text ----------------------------------------------------------------

// The local record's Windows-1252 bytes as the server's UTF-8, and back:
// every byte round-trips (the five bytes Windows-1252 leaves undefined as the
// C1 controls of their number, NUL as U+E000). A character the way back
// cannot give (a text put on the server by another program) becomes '?'.
std::string team_text(std::string_view cp1252);
std::string local_text(std::string_view utf8);

}  // namespace vantrel
