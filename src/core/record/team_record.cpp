// A team's service record on a PostgreSQL server, through libpq. Only this
// file sees libpq; a build without it (VANTREL_TEAM_RECORD undefined) keeps
// the parts that need no server and says so for the others.

#include "core/record/team_record.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/common/file_io.h"
#include "core/common/text.h"
#include "core/record/record_fields.h"
#include "core/record/team_backup_file.h"

#if defined(_WIN32) && !defined(NOMINMAX)
#define NOMINMAX
#endif
#ifdef VANTREL_TEAM_RECORD
#include <libpq-fe.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>
#endif
#endif
#ifdef _WIN32
#include <windows.h>
#endif

namespace vantrel {
namespace fs = std::filesystem;

bool team_record_built() {
#ifdef VANTREL_TEAM_RECORD
  return true;
#else
  return false;
#endif
}

bool TeamRecord::query(const RecordQuery& query, std::vector<RecordRow>& rows, std::string& error) {
  return gather_rows(*this, query, rows, error);
}

std::chrono::milliseconds team_answer_wait() {
  constexpr std::chrono::milliseconds kDefault{10000};
  const char* text = std::getenv(kRecordTimeoutVariable);
  if (!text || !*text) return kDefault;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (*end != '\0' || !(seconds > 0) || seconds > 3600) return kDefault;
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// ---- The setting ---------------------------------------------------------

namespace {

#ifndef _WIN32
// A value of Qt's INI form as the window program's settings object writes
// it: quoted when it holds ';', ',' or '=' or blanks at an end, with \\ \"
// \n \t and \xNNNN escapes. Only the forms a one-line text is written in.
std::string settings_ini_value(std::string_view raw) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < raw.size()) {
      const char e = raw[++i];
      if (e == 'n') {
        out += '\n';
      } else if (e == 't') {
        out += '\t';
      } else if (e == 'x') {
        std::size_t digits = 0;
        unsigned long cp = 0;
        while (i + 1 < raw.size() && digits < 4 &&
               std::isxdigit(static_cast<unsigned char>(raw[i + 1]))) {
          cp = cp * 16 + std::stoul(std::string(1, raw[++i]), nullptr, 16);
          ++digits;
        }
        // As UTF-8: the setting is a connection text, read as UTF-8.
        append_utf8(out, static_cast<char32_t>(cp));
      } else {
        out += e;
      }
    } else if (!quoted && (c == ';')) {
      break;  // a comment after the value
    } else {
      out += c;
    }
  }
  return std::string(trimmed(out));
}
#endif

}  // namespace

std::string record_server_setting() {
#ifdef _WIN32
  // The window program's settings object keeps it in the registry.
  wchar_t value[4096];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Vantrel\\Vantrel", L"record-server",
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length - 1));
  return utf8;
#else
  fs::path folder;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    folder = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = fs::path(home) / ".config";
  } else {
    return {};
  }
  std::string text, ignored;
  if (!read_whole_file(folder / "Vantrel" / "Vantrel.conf", std::size_t{1} << 20, text, ignored))
    return {};
  bool general = false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = trimmed(std::string_view(text).substr(at, end - at));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    if (line.starts_with('[')) {
      general = line == "[General]";
    } else if (general && line.starts_with(kRecordServerSetting)) {
      std::string_view rest = trimmed(line.substr(std::strlen(kRecordServerSetting)));
      if (rest.starts_with('=')) return settings_ini_value(rest.substr(1));
    }
  }
  return {};
#endif
}

#ifndef VANTREL_TEAM_RECORD

bool resolve_team_server(std::string_view setting, TeamServer& server, std::string& error) {
  server = {};
  const char* variable = std::getenv(kRecordServerVariable);
  if ((variable && *variable) || !trimmed(setting).empty()) {
    error = kTeamRecordNotBuilt;
    return false;
  }
  return true;
}

std::optional<std::string> terminal_password_prompt(const std::string&) {
  return std::nullopt;
}

std::unique_ptr<TeamRecord> connect_team_record(const TeamServer&,
                                                std::chrono::steady_clock::time_point,
                                                const PasswordPrompt&, std::string& error,
                                                TeamSchemaCheck) {
  error = kTeamRecordNotBuilt;
  return nullptr;
}

#else

// ---- Where the server is -------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// The options of a connection text; false when libpq cannot read it.
struct ConnOptions {
  std::vector<std::pair<std::string, std::string> > given;  // set by the text
  const std::string* find(std::string_view key) const {
    for (const auto& [k, v] : given)
      if (k == key) return &v;
    return nullptr;
  }
  std::string value(std::string_view key) const {
    const std::string* v = find(key);
    return v ? *v : std::string();
  }
};

void take_options(PQconninfoOption* parsed, ConnOptions& options) {
  for (PQconninfoOption* o = parsed; o && o->keyword; ++o)
    if (o->val && *o->val) options.given.emplace_back(o->keyword, o->val);
}

bool parse_conninfo(const std::string& text, ConnOptions& options) {
  char* message = nullptr;
  PQconninfoOption* parsed = PQconninfoParse(text.c_str(), &message);
  if (message) PQfreemem(message);
  if (!parsed) return false;
  take_options(parsed, options);
  PQconninfoFree(parsed);
  return true;
}

// The parameters libpq will connect with: the text, then the service it
// names (or PGSERVICE) from the service file, then the PG* variables and
// libpq's defaults, as libpq itself reads them; nothing is sent anywhere.
// False with libpq's reason (a service no service file defines) when it
// cannot.
bool expanded_conninfo(const std::string& text, ConnOptions& options, std::string& why) {
  // A target_session_attrs libpq does not know stops it once every source
  // of the parameters has been read, before it opens a socket.
  const char* keys[] = {"dbname", "target_session_attrs", nullptr};
  const char* values[] = {text.c_str(), "vantrel-expands-only", nullptr};
  PGconn* conn = PQconnectStartParams(keys, values, 1);
  if (!conn) {
    why = "out of memory";
    return false;
  }
  const bool stopped = PQstatus(conn) == CONNECTION_BAD;
  PQconninfoOption* expanded = PQconninfo(conn);
  take_options(expanded, options);
  if (expanded) PQconninfoFree(expanded);
  // Read at all: libpq always knows whom it logs in as by then.
  const bool read = stopped && options.find("user");
  if (!read) {
    const std::string message = PQerrorMessage(conn);
    why = message.substr(0, message.find('\n'));
  }
  PQfinish(conn);
  return read;
}

// The keys whose values are secrets: those libpq marks so (a password, a
// key's passphrase), and these two whatever it marks.
bool secret_key(std::string_view key) {
  if (key == "password" || key == "sslpassword") return true;
  bool secret = false;
  PQconninfoOption* defaults = PQconndefaults();
  for (PQconninfoOption* o = defaults; o && o->keyword; ++o)
    if (key == o->keyword && o->dispchar && std::strchr(o->dispchar, '*')) secret = true;
  if (defaults) PQconninfoFree(defaults);
  return secret;
}

// Whether a value holds a secret of its own: a connection text or URI
// quoted into another key ("dbname='vantrel password=...'").
bool value_holds_secret(std::string_view value) {
  std::string lower;
  for (const char c : value)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t at = 0; (at = lower.find("password", at)) != std::string::npos; ++at) {
    std::size_t after = at + std::strlen("password");
    while (after < lower.size() && std::isspace(static_cast<unsigned char>(lower[after]))) ++after;
    if (after < lower.size() && lower[after] == '=') return true;
  }
  if (lower.find("://") != std::string::npos) {
    ConnOptions inner;
    const std::size_t scheme = lower.find("postgres");
    if (scheme != std::string::npos && parse_conninfo(std::string(value.substr(scheme)), inner))
      for (const auto& [key, v] : inner.given)
        if (secret_key(key)) return true;
  }
  return false;
}

// The key of the text that holds a secret; empty when none does.
std::string secret_in(const ConnOptions& options) {
  for (const auto& [key, value] : options.given) {
    if (secret_key(key)) return key;
    if (value_holds_secret(value)) return key;
  }
  return {};
}

bool on_this_computer(std::string_view host) {
  return host.empty() || host.front() == '/' || host.front() == '@' || host == "localhost" ||
         host == "127.0.0.1" || host == "::1";
}

// The hosts of a "h1,h2" list.
std::vector<std::string> host_list(const std::string& hosts) {
  std::vector<std::string> list;
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = std::min(hosts.find(',', at), hosts.size());
    list.push_back(hosts.substr(at, comma - at));
    if (comma == hosts.size()) break;
    at = comma + 1;
  }
  return list;
}

}  // namespace

bool resolve_team_server(std::string_view setting, TeamServer& server, std::string& error) {
  server = {};
  std::string text;
  const char* variable = std::getenv(kRecordServerVariable);
  if (variable && !trimmed(variable).empty()) {
    text = std::string(trimmed(variable));
    server.source = TeamServerSource::environment;
  } else if (!trimmed(setting).empty()) {
    text = std::string(trimmed(setting));
    server.source = TeamServerSource::setting;
  } else {
    return true;
  }
  const std::string from = server.source == TeamServerSource::environment
                               ? std::string(kRecordServerVariable)
                               : std::string("the ") + kRecordServerSetting + " setting";
  // libpq's own message quotes the text, which may hold a secret: ours does not.
  ConnOptions given;
  if (!parse_conninfo(text, given)) {
    error = "The team's server in " + from +
            " is neither a connection string (host=... dbname=...) nor a URI"
            " (postgresql://...) libpq reads.";
    server.source = TeamServerSource::none;
    return false;
  }
  if (const std::string key = secret_in(given); !key.empty()) {
    error = "The team's server in " + from + " holds a password (in " + key +
            "). Passwords are read only from the password file"
            " (~/.pgpass, PGPASSFILE), a service file, or asked for; take it out.";
    server.source = TeamServerSource::none;
    return false;
  }
  // Decided on what libpq will use: a service file may name the host.
  ConnOptions options;
  std::string why;
  if (!expanded_conninfo(text, options, why)) {
    error = "The team's server in " + from + " cannot be used: " + why;
    server.source = TeamServerSource::none;
    return false;
  }
  server.conninfo = text;
  const std::string hosts =
      !options.value("host").empty() ? options.value("host") : options.value("hostaddr");
  bool remote = false;
  for (const std::string& host : host_list(hosts)) remote = remote || !on_this_computer(host);
  for (const std::string& host : host_list(options.value("hostaddr")))
    remote = remote || !on_this_computer(host);
  std::string port = options.value("port");
  if (port.empty()) port = "5432";
  const std::string user = options.value("user");
  std::string dbname = options.value("dbname");
  if (dbname.empty()) dbname = user;
  server.name =
      user + "@" + (hosts.empty() ? std::string("localhost") : hosts) + ":" + port + "/" + dbname;
  // The mode the text, PGSSLMODE or the service file names; libpq's own
  // default (prefer) counts as none.
  const char* env_mode = std::getenv("PGSSLMODE");
  std::string told = given.value("sslmode");
  if (told.empty() && env_mode && *env_mode) told = env_mode;
  if (told.empty() && options.value("sslmode") != "prefer") told = options.value("sslmode");
  if (remote && told.empty()) {
    server.added_sslmode = "verify-full";
  } else if (remote && told != "verify-full") {
    server.warning = "The connection to " + server.name +
                     " does not check the server's certificate and name (sslmode=" + told +
                     "): another computer could pose as the server.";
  }
  return true;
}

std::optional<std::string> terminal_password_prompt(const std::string& prompt) {
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return std::nullopt;
  std::fputs(prompt.c_str(), stderr);
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::string password;
  char c;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1 && c != '\n')
    if (c != '\r') password += c;
  SetConsoleMode(in, mode);
  std::fputs("\n", stderr);
  return password;
#else
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old{};
  if (tcgetattr(fd, &old) != 0) {
    close(fd);
    return std::nullopt;
  }
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  if (write(fd, prompt.data(), prompt.size()) < 0 || tcsetattr(fd, TCSAFLUSH, &quiet) != 0) {
    close(fd);
    return std::nullopt;
  }
  std::string password;
  char c;
  bool ended = false;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') {
      ended = true;
      break;
    }
    password += c;
  }
  tcsetattr(fd, TCSAFLUSH, &old);
  close(fd);
  if (!ended) return std::nullopt;
  return password;
#endif
}

// ---- The connection ------------------------------------------------------

namespace {

// The server's schema, one step per version, as rows of schema_version
// count them. A step is never changed once released. Every text is UTF-8 (the
// local record's Windows-1252 converted by team_text). The rows, notes and
// backups are keyed by the operation's uuid; `number` is the server's own
// order of arrival, for reading a page after a row. sent_by and sent_at are
// set by the server, and no engineer may give them (column privileges).
constexpr const char* kServerMigrations[] = {
    "CREATE TABLE vantrel.operations ("
    " number bigserial NOT NULL UNIQUE,"
    " uuid text PRIMARY KEY,"
    " time_utc text NOT NULL,"
    " operator text NOT NULL, computer text NOT NULL, tool_version text NOT NULL,"
    " serial_number text NOT NULL, monitor_version text NOT NULL, application text NOT NULL,"
    " application_status integer NOT NULL, application_after text NOT NULL,"
    " operation text NOT NULL,"
    " address integer, old_value integer, new_value integer,"
    " file_name text NOT NULL, file_sha256 text NOT NULL,"
    " result text NOT NULL, message text NOT NULL,"
    " records bigint NOT NULL, bytes bigint NOT NULL, errors bigint NOT NULL,"
    " duration_ms bigint NOT NULL,"
    " backup_path text NOT NULL, log_text text NOT NULL,"
    " sent_by text NOT NULL DEFAULT current_user,"
    " sent_at timestamptz NOT NULL DEFAULT now());"
    // history --team --serial SN, newest first, and the whole record by time.
    "CREATE INDEX operations_by_serial ON vantrel.operations (serial_number, time_utc, number);"
    "CREATE INDEX operations_by_time ON vantrel.operations (time_utc, number);"
    "CREATE TABLE vantrel.notes ("
    " uuid text PRIMARY KEY, operation_uuid text NOT NULL, time_utc text NOT NULL,"
    " operator text NOT NULL, computer text NOT NULL, tool_version text NOT NULL,"
    " text text NOT NULL,"
    " sent_by text NOT NULL DEFAULT current_user,"
    " sent_at timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX notes_by_operation ON vantrel.notes (operation_uuid);"
    "CREATE TABLE vantrel.backups ("
    " operation_uuid text PRIMARY KEY, time_utc text NOT NULL, serial_number text NOT NULL,"
    " application text NOT NULL, file_name text NOT NULL, sha256 text NOT NULL,"
    " content bytea NOT NULL,"
    " sent_by text NOT NULL DEFAULT current_user,"
    " sent_at timestamptz NOT NULL DEFAULT now());"
    "CREATE INDEX backups_by_serial ON vantrel.backups (serial_number, time_utc);"
    // Engineers add and read; nobody but the schema's owner changes a row.
    "GRANT USAGE ON SCHEMA vantrel TO vantrel_engineer, vantrel_admin;"
    "GRANT SELECT ON ALL TABLES IN SCHEMA vantrel TO vantrel_engineer, vantrel_admin;"
    "GRANT INSERT (uuid, time_utc, operator, computer, tool_version, serial_number,"
    " monitor_version, application, application_status, application_after, operation, address,"
    " old_value, new_value, file_name, file_sha256, result, message, records, bytes, errors,"
    " duration_ms, backup_path, log_text) ON vantrel.operations TO vantrel_engineer;"
    "GRANT INSERT (uuid, operation_uuid, time_utc, operator, computer, tool_version, text)"
    " ON vantrel.notes TO vantrel_engineer;"
    "GRANT INSERT (operation_uuid, time_utc, serial_number, application, file_name, sha256,"
    " content) ON vantrel.backups TO vantrel_engineer;"
    "GRANT USAGE ON SEQUENCE vantrel.operations_number_seq TO vantrel_engineer;",
    // No backup larger than a constants area can be (kMaxTeamBackupSize):
    // one an engineer put there before is left, and refused when it is read.
    "ALTER TABLE vantrel.backups ADD CONSTRAINT backups_content_size"
    " CHECK (octet_length(content) <= 65536) NOT VALID;",
};
static_assert(kMaxTeamBackupSize == 65536, "the server's limit, in its migration step");
constexpr int kServerSchemaVersion = static_cast<int>(std::size(kServerMigrations));

// Made before the steps, each only when missing: roles belong to the whole
// server, not to one database. An administrator grants vantrel_engineer to
// each engineer's own login role.
constexpr const char* kServerRoles =
    "DO $$ BEGIN"
    " IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantrel_engineer') THEN"
    "  CREATE ROLE vantrel_engineer NOLOGIN; END IF;"
    " IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'vantrel_admin') THEN"
    "  CREATE ROLE vantrel_admin NOLOGIN; END IF;"
    " END $$;"
    "CREATE SCHEMA IF NOT EXISTS vantrel;"
    "REVOKE ALL ON SCHEMA vantrel FROM PUBLIC;"
    "CREATE TABLE IF NOT EXISTS vantrel.schema_version (version integer NOT NULL);"
    "GRANT SELECT ON vantrel.schema_version TO vantrel_engineer, vantrel_admin;";

// The row's columns on the server, as kRecordFields names them (id aside:
// the server numbers its rows itself).
std::vector<const RecordField*> server_fields() {
  std::vector<const RecordField*> fields;
  for (const RecordField& field : kRecordFields)
    if (field.kind != RecordFieldKind::id) fields.push_back(&field);
  return fields;
}

std::string server_columns(bool with_log) {
  std::string list;
  for (const RecordField* field : server_fields()) {
    if (!list.empty()) list += ", ";
    if (field->name == "log_text" && !with_log)
      list += "''";
    else
      list += field->name;
  }
  return list;
}

// A result, freed when it goes.
struct Result {
  explicit Result(PGresult* r = nullptr) : r(r) {}
  ~Result() {
    if (r) PQclear(r);
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  Result(Result&& other) noexcept : r(other.r) { other.r = nullptr; }
  Result& operator=(Result&& other) noexcept {
    std::swap(r, other.r);
    return *this;
  }
  PGresult* r;
  bool ok() const {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK || s == PGRES_SINGLE_TUPLE;
  }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(r, row, column),
                       static_cast<std::size_t>(PQgetlength(r, row, column)));
  }
  bool null(int row, int column) const { return PQgetisnull(r, row, column) != 0; }
};

// Parameters of a statement, all as text but those marked binary.
struct Params {
  std::vector<std::string> values;
  std::vector<bool> is_null;
  std::vector<bool> binary;
  void add(std::string value, bool bin = false) {
    values.push_back(std::move(value));
    is_null.push_back(false);
    binary.push_back(bin);
  }
  void add_null() {
    values.emplace_back();
    is_null.push_back(true);
    binary.push_back(false);
  }
  std::string next() const { return "$" + std::to_string(values.size() + 1); }
};

// The first line of libpq's message, without "ERROR:  " before it: the
// lines after it quote the statement.
std::string first_line(const char* message) {
  std::string line = message ? message : "";
  line = line.substr(0, line.find('\n'));
  for (const char* prefix : {"ERROR:  ", "FATAL:  "})
    if (line.starts_with(prefix)) line.erase(0, std::strlen(prefix));
  return line;
}

// Waits for the socket until `deadline`; false when it passed.
bool wait_socket(int socket, bool for_write, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  fd_set set;
  FD_ZERO(&set);
#ifdef _WIN32
  FD_SET(static_cast<SOCKET>(socket), &set);
#else
  FD_SET(socket, &set);
#endif
  timeval timeout{};
  timeout.tv_sec = static_cast<long>(left.count() / 1000000);
  timeout.tv_usec = static_cast<long>(left.count() % 1000000);
  const int ready =
      select(socket + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &timeout);
  return ready > 0;
}

class PgTeamRecord : public TeamRecord {
 public:
  PgTeamRecord(PGconn* conn, std::string name, Clock::duration wait)
      : conn_(conn), name_(std::move(name)), wait_(wait) {}
  ~PgTeamRecord() override { PQfinish(conn_); }

  bool for_each(const RecordQuery& query, const std::function<bool(const RecordRow&)>& each,
                std::string& error) override;
  bool count(const RecordQuery& query, long long& rows, std::string& error) override;
  bool read(std::string_view uuid, RecordRow& row, bool& found, std::string& error) override;
  bool backups(std::string_view serial_number, std::vector<TeamBackup>& backups,
               std::string& error) override;
  bool backup_bytes(std::string_view id, TeamBackup& backup, std::string& bytes, bool& found,
                    std::string& error) override;
  PushReport push(ServiceRecord& local, const fs::path& data_dir,
                  Clock::time_point deadline) override;
  bool init_server(std::string& error) override;
  std::string name() const override { return name_; }
  // Whether the server's schema is the one this program knows; false with
  // the reason in words when it is missing, older or newer.
  bool check_schema(Clock::time_point deadline, std::string& error);

 private:
  // Runs `sql` with `params`, waiting at most the connection's answer wait
  // and never past `deadline`; rows in binary when
  // `binary_result`. A server that has not answered by then is dropped,
  // not asked to cancel: libpq's cancel waits for the server's answer
  // without a limit, and a server that stopped answering may never give
  // it. The statement ends on the server when it finds its client gone; one
  // that commits all the same is only stored once when sent again.
  bool run(const std::string& sql, const Params& params, Result& result, std::string& error,
           Clock::time_point deadline = Clock::time_point::min(), bool binary_result = false);
  bool fail(std::string& error, const std::string& doing, const char* why) {
    state_.clear();
    error = "Cannot " + doing + " the team's record on " + name_ + ": " + first_line(why);
    return false;
  }
  // The connection dropped (a server that did not answer in time).
  bool dropped(std::string& error) const {
    error =
        "The team's record on " + name_ + " did not answer in time; the connection was dropped.";
    return false;
  }
  bool where(const RecordQuery& query, Params& params, std::string& sql, std::string& error) const;
  RecordRow row_from(const Result& result, int row) const;

  PGconn* conn_;
  std::string name_;
  Clock::duration wait_;
  std::string state_;  // the SQLSTATE of the statement that failed last
};

bool PgTeamRecord::run(const std::string& sql, const Params& params, Result& result,
                       std::string& error, Clock::time_point deadline, bool binary_result) {
  if (!conn_) return dropped(error);
  // Each statement waits for its answer at most the connection's wait, a
  // push's also no later than the push's own deadline.
  const Clock::time_point answer_by = Clock::now() + wait_;
  if (deadline == Clock::time_point::min() || answer_by < deadline) deadline = answer_by;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (std::size_t i = 0; i < params.values.size(); ++i) {
    values.push_back(params.is_null[i] ? nullptr : params.values[i].data());
    lengths.push_back(static_cast<int>(params.values[i].size()));
    formats.push_back(params.binary[i] ? 1 : 0);
  }
  // Without parameters, statements may be several, separated by ';'.
  const int sent =
      values.empty() && !binary_result
          ? PQsendQuery(conn_, sql.c_str())
          : PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), lengths.data(), formats.data(), binary_result ? 1 : 0);
  if (!sent) return fail(error, "reach", PQerrorMessage(conn_));
  // Sent whole, then answered, each within the deadline.
  PQsetnonblocking(conn_, 1);
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed < 0) return fail(error, "reach", PQerrorMessage(conn_));
    if (flushed == 0) break;
    if (!wait_socket(PQsocket(conn_), true, deadline)) break;
  }
  while (PQisBusy(conn_)) {
    if (!wait_socket(PQsocket(conn_), false, deadline)) {
      // Still non-blocking: closing sends its goodbye without waiting for
      // a server that reads nothing.
      PQfinish(conn_);
      conn_ = nullptr;
      state_.clear();
      return dropped(error);
    }
    if (!PQconsumeInput(conn_)) return fail(error, "reach", PQerrorMessage(conn_));
  }
  PQsetnonblocking(conn_, 0);
  // The last statement's result; the first that failed ends the others.
  bool ok = true;
  while (PGresult* r = PQgetResult(conn_)) {
    Result next(r);
    if (!ok) continue;
    if (!next.ok()) {
      ok = false;
      fail(error, "use", PQresultErrorMessage(next.r));
      const char* state = PQresultErrorField(next.r, PG_DIAG_SQLSTATE);
      state_ = state ? state : "";
    }
    result = std::move(next);
  }
  return ok;
}

bool PgTeamRecord::init_server(std::string& error) {
  Result result;
  if (!run(kServerRoles, {}, result, error)) return false;
  if (!run("BEGIN; LOCK TABLE vantrel.schema_version IN EXCLUSIVE MODE", {}, result, error))
    return false;
  const auto rollback = [&] {
    Result ignored;
    std::string e;
    run("ROLLBACK", {}, ignored, e);
    return false;
  };
  if (!run("SELECT coalesce(max(version), 0) FROM vantrel.schema_version", {}, result, error))
    return rollback();
  const int version = std::atoi(result.text(0, 0).c_str());
  if (version > kServerSchemaVersion) {
    error = "The team's record on " + name_ + " was made by a newer version of the program" +
            " (schema " + std::to_string(version) + "). It was left as it is.";
    return rollback();
  }
  for (int step = version; step < kServerSchemaVersion; ++step)
    if (!run(kServerMigrations[step], {}, result, error)) return rollback();
  Params params;
  params.add(std::to_string(kServerSchemaVersion));
  if (version < kServerSchemaVersion &&
      (!run("DELETE FROM vantrel.schema_version", {}, result, error) ||
       !run("INSERT INTO vantrel.schema_version (version) VALUES ($1::integer)", params, result,
            error)))
    return rollback();
  // The administrators may let engineers in.
  if (!run("GRANT vantrel_engineer TO vantrel_admin WITH ADMIN OPTION", {}, result, error))
    return rollback();
  return run("COMMIT", {}, result, error);
}

bool PgTeamRecord::check_schema(Clock::time_point deadline, std::string& error) {
  Result result;
  const std::string init = "its administrator runs vantrelctl record init-server";
  if (!run("SELECT coalesce(max(version), 0) FROM vantrel.schema_version", {}, result, error,
           deadline)) {
    if (state_ == "42P01" || state_ == "3F000")  // no such table, no such schema
      error = "The team's record on " + name_ + " is not set up: " + init + " first.";
    else if (state_ == "42501")
      error = "The login on " + name_ +
              " may not read the team's record: " + "its administrator grants it vantrel_engineer.";
    return false;
  }
  const int version = std::atoi(result.text(0, 0).c_str());
  const std::string versions = " (schema " + std::to_string(version) + "; this program's is " +
                               std::to_string(kServerSchemaVersion) + ")";
  if (version == 0) {
    error = "The team's record on " + name_ + " is not set up: " + init + " first.";
    return false;
  }
  if (version > kServerSchemaVersion) {
    error = "The team's record on " + name_ + " was made by a newer version of the program" +
            versions + ": update this program to use it.";
    return false;
  }
  if (version < kServerSchemaVersion) {
    error = "The team's record on " + name_ + " was made by an older version of the program" +
            versions + ": " + init + " to bring it up to date.";
    return false;
  }
  return true;
}

// The conditions and order of `query`, values as parameters.
bool PgTeamRecord::where(const RecordQuery& query, Params& params, std::string& sql,
                         std::string& error) const {
  const RecordField* order = nullptr;
  for (const RecordField& field : kRecordFields)
    if (field.name == query.order_by && field.sorted != RecordSort::none) order = &field;
  if (!order) {
    error = "Cannot read the team's record in order of " + query.order_by + ".";
    return false;
  }
  std::vector<std::string> conditions;
  if (!query.serial_number.empty()) {
    conditions.push_back("serial_number = " + params.next());
    params.add(team_text(query.serial_number));
  }
  if (!query.since_utc.empty()) {
    conditions.push_back("time_utc >= " + params.next());
    params.add(query.since_utc);
  }
  if (!query.until_utc.empty()) {
    conditions.push_back("time_utc <= " + params.next());
    params.add(query.until_utc);
  }
  const auto like = [](std::string_view text) {
    std::string pattern = "%";
    for (const char c : team_text(text)) {
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    return pattern + "%";
  };
  if (!query.serial_part.empty()) {
    conditions.push_back("serial_number ILIKE " + params.next());
    params.add(like(query.serial_part));
  }
  if (query.operation) {
    conditions.push_back("operation = " + params.next());
    params.add(std::string(operation_text(*query.operation)));
  }
  // Each word of the text, anywhere in the row's texts, letter case aside.
  std::string piece;
  const auto word = [&] {
    if (piece.empty()) return;
    conditions.push_back(
        "concat_ws(chr(10), serial_number, application, application_after, operation, file_name,"
        " file_sha256, result, message, log_text) ILIKE " +
        params.next());
    params.add(like(piece));
    piece.clear();
  };
  for (const char c : query.text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7F')
      word();
    else
      piece += c;
  }
  word();
  std::string key(order->name);
  if (order->sorted == RecordSort::nocase) key = "lower(" + key + ")";
  std::string keys = key;
  if (order->name != "time_utc") keys += ", time_utc";
  keys += ", number";
  if (query.after_id != 0) {
    const std::string p = params.next();
    params.add(std::to_string(query.after_id));
    conditions.push_back("(" + keys + ")" + (query.ascending ? " > " : " < ") + "(SELECT " + keys +
                         " FROM vantrel.operations WHERE number = " + p + "::bigint)");
  }
  sql = " FROM vantrel.operations" + where_and_order(conditions, keys, query.ascending);
  return true;
}

// A row read by "SELECT number, sent_by, " + server_columns().
RecordRow PgTeamRecord::row_from(const Result& result, int r) const {
  RecordRow row;
  row.id = std::atoll(result.text(r, 0).c_str());
  row.sent_by = local_text(result.text(r, 1));
  int column = 2;
  for (const RecordField* field : server_fields()) {
    const std::string value = result.text(r, column);
    switch (field->kind) {
      case RecordFieldKind::id:
        break;
      case RecordFieldKind::text:
        row.*field->text = local_text(value);
        break;
      case RecordFieldKind::status:
        row.*field->number = std::atoi(value.c_str());
        break;
      case RecordFieldKind::byte:
        row.*field->number = result.null(r, column) ? -1 : std::atoi(value.c_str());
        break;
      case RecordFieldKind::count:
        row.*field->count = std::atoll(value.c_str());
        break;
      case RecordFieldKind::operation:
        if (!parse_operation_text(value, row.operation)) row.other_operation = local_text(value);
        break;
      case RecordFieldKind::result:
        if (!parse_result_text(value, row.result)) row.other_result = local_text(value);
        break;
    }
    ++column;
  }
  return row;
}

constexpr const char* kNoteColumns =
    "uuid, operation_uuid, time_utc, operator, computer,"
    " tool_version, text";

// A note read by "SELECT " + kNoteColumns + ", sent_by".
RecordNote note_from(const Result& result, int r) {
  RecordNote note;
  int column = 0;
  for (const NoteField& field : kNoteFields)
    note.*field.text = local_text(result.text(r, column++));
  note.sent_by = local_text(result.text(r, column));
  return note;
}

bool PgTeamRecord::for_each(const RecordQuery& query,
                            const std::function<bool(const RecordRow&)>& each, std::string& error) {
  Params params;
  std::string from;
  if (!where(query, params, from, error)) return false;
  std::string sql = "SELECT number, sent_by, " + server_columns(query.with_log) + from;
  if (query.limit > 0) sql += " LIMIT " + std::to_string(query.limit);
  if (query.offset > 0) sql += " OFFSET " + std::to_string(query.offset);
  // A page at a time through a cursor: a team's record of any length in the
  // memory of a page.
  Result result;
  if (!run("BEGIN READ ONLY", {}, result, error)) return false;
  const auto end = [&](bool ok) {
    Result ignored;
    std::string e;
    run("COMMIT", {}, ignored, e);
    return ok;
  };
  if (!run("DECLARE rows NO SCROLL CURSOR FOR " + sql, params, result, error)) return end(false);
  // The notes, when asked for and the team has any: those of a page's rows
  // by one statement.
  bool notes_wanted = query.with_notes;
  if (notes_wanted) {
    Result any;
    if (!run("SELECT EXISTS (SELECT 1 FROM vantrel.notes)", {}, any, error)) return end(false);
    notes_wanted = any.text(0, 0) == "t";
  }
  for (;;) {
    if (!run("FETCH 500 FROM rows", {}, result, error)) return end(false);
    const int n = PQntuples(result.r);
    if (n == 0) return end(true);
    std::vector<RecordRow> page;
    for (int r = 0; r < n; ++r) page.push_back(row_from(result, r));
    if (notes_wanted) {
      // The page's uuids as an array literal, each quoted, its quotes and
      // backslashes escaped.
      std::string uuids = "{";
      for (const RecordRow& row : page) {
        uuids += uuids.size() > 1 ? ",\"" : "\"";
        for (const char c : team_text(row.uuid)) {
          if (c == '"' || c == '\\') uuids += '\\';
          uuids += c;
        }
        uuids += '"';
      }
      Params p;
      p.add(uuids + "}");
      Result notes;
      if (!run(std::string("SELECT ") + kNoteColumns +
                   ", sent_by FROM vantrel.notes WHERE operation_uuid = ANY ($1::text[])"
                   " ORDER BY time_utc, sent_at",
               p, notes, error))
        return end(false);
      for (int i = 0; i < PQntuples(notes.r); ++i) {
        RecordNote note = note_from(notes, i);
        for (RecordRow& row : page)
          if (row.uuid == note.operation_uuid) row.notes.push_back(note);
      }
    }
    for (const RecordRow& row : page)
      if (!each(row)) return end(true);
  }
}

bool PgTeamRecord::count(const RecordQuery& query, long long& rows, std::string& error) {
  RecordQuery all = query;
  all.after_id = 0;
  Params params;
  std::string from;
  if (!where(all, params, from, error)) return false;
  Result result;
  if (!run("SELECT count(*)" + from.substr(0, from.find(" ORDER BY ")), params, result, error))
    return false;
  rows = std::atoll(result.text(0, 0).c_str());
  return true;
}

bool PgTeamRecord::read(std::string_view uuid, RecordRow& row, bool& found, std::string& error) {
  Params params;
  params.add(std::string(uuid));
  Result result;
  if (!run("SELECT number, sent_by, " + server_columns(true) +
               " FROM vantrel.operations WHERE uuid = $1",
           params, result, error))
    return false;
  found = PQntuples(result.r) > 0;
  if (!found) return true;
  row = row_from(result, 0);
  Result notes;
  if (!run(std::string("SELECT ") + kNoteColumns +
               ", sent_by FROM vantrel.notes WHERE operation_uuid = $1 ORDER BY time_utc, sent_at",
           params, notes, error))
    return false;
  for (int i = 0; i < PQntuples(notes.r); ++i) row.notes.push_back(note_from(notes, i));
  return true;
}

bool PgTeamRecord::backups(std::string_view serial_number, std::vector<TeamBackup>& list,
                           std::string& error) {
  list.clear();
  Params params;
  params.add(team_text(serial_number));
  Result result;
  if (!run("SELECT operation_uuid, time_utc, serial_number, application, file_name, sha256,"
           " length(content), sent_by FROM vantrel.backups WHERE serial_number = $1"
           " ORDER BY time_utc DESC, operation_uuid DESC",
           params, result, error))
    return false;
  for (int r = 0; r < PQntuples(result.r); ++r) {
    TeamBackup b;
    b.id = result.text(r, 0);
    b.time_utc = result.text(r, 1);
    b.serial_number = local_text(result.text(r, 2));
    b.application = local_text(result.text(r, 3));
    b.file_name = local_text(result.text(r, 4));
    b.sha256 = result.text(r, 5);
    b.size = std::atoll(result.text(r, 6).c_str());
    b.sent_by = local_text(result.text(r, 7));
    list.push_back(std::move(b));
  }
  return true;
}

bool PgTeamRecord::backup_bytes(std::string_view id, TeamBackup& backup, std::string& bytes,
                                bool& found, std::string& error) {
  Params params;
  params.add(std::string(id));
  params.add(std::to_string(kMaxTeamBackupSize));
  Result result;
  // In binary: the bytes as they are, the texts as their UTF-8. The bytes
  // only up to the limit: a larger backup is never fetched.
  if (!run("SELECT CASE WHEN octet_length(content) <= $2::integer THEN content END,"
           " operation_uuid, time_utc, serial_number, application, file_name, sha256, sent_by,"
           " octet_length(content)::text FROM vantrel.backups WHERE operation_uuid = $1",
           params, result, error, Clock::time_point::min(), true))
    return false;
  found = PQntuples(result.r) > 0;
  if (!found) return true;
  if (result.null(0, 0)) {
    error = "The backup " + std::string(id) + " on " + name_ + " holds " + result.text(0, 8) +
            " bytes, more than the " + std::to_string(kMaxTeamBackupSize) +
            " a backup can hold: it was not used.";
    return false;
  }
  bytes = result.text(0, 0);
  backup.id = result.text(0, 1);
  backup.time_utc = result.text(0, 2);
  backup.serial_number = local_text(result.text(0, 3));
  backup.application = local_text(result.text(0, 4));
  backup.file_name = local_text(result.text(0, 5));
  backup.sha256 = result.text(0, 6);
  backup.sent_by = local_text(result.text(0, 7));
  backup.size = static_cast<long long>(bytes.size());
  if (sha256_hex(bytes) != backup.sha256) {
    error = "The backup " + backup.id + " on " + name_ +
            " does not match its SHA-256: it was not used.";
    return false;
  }
  return true;
}

// Rows go in batches of this many, each batch one transaction; a batch's
// parameters stay below PostgreSQL's 65,535.
constexpr int kBatchRows = 500;
// A batch also ends when its texts and backups pass this size.
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;

PushReport PgTeamRecord::push(ServiceRecord& local, const fs::path& data_dir,
                              Clock::time_point deadline) {
  PushReport report;
  report.reached = true;
  const fs::path folder = resolved_folder(data_dir);
  for (;;) {
    std::vector<RecordRow> rows;
    std::vector<RecordNote> notes;
    if (!local.unsent(kBatchRows, rows, notes, report.error)) break;
    if (rows.empty() && notes.empty()) break;
    // The batch: rows (and their backups) up to the size, then the notes.
    Params row_params, backup_params, note_params;
    std::string row_values, backup_values, note_values;
    std::vector<std::string> sent;
    std::size_t size = 0;
    long long left_out = 0;
    std::string left_out_why;
    for (const RecordRow& row : rows) {
      if (size > kBatchBytes) break;
      // The backup the row names; one that cannot be sent stays behind, and
      // a note says why.
      std::string content;
      fs::path path;
      std::string why;
      if (!row.backup_path.empty()) {
        if (!read_row_backup(folder, row, path, content, why)) {
          if (!note_backup_left_out(local, row, why, notes, report.error)) break;
          if (left_out++ == 0) left_out_why = why;
        } else {
          backup_values +=
              std::string(backup_values.empty() ? "" : ", ") + "(" + backup_params.next() + ", ";
          backup_params.add(team_text(row.uuid));
          backup_values += backup_params.next() + ", ";
          backup_params.add(row.time_utc);
          backup_values += backup_params.next() + ", ";
          backup_params.add(team_text(row.serial_number));
          backup_values += backup_params.next() + ", ";
          backup_params.add(team_text(row.application));
          backup_values += backup_params.next() + ", ";
          backup_params.add(team_text(path_text(path.filename())));
          backup_values += backup_params.next() + ", ";
          backup_params.add(sha256_hex(content));
          backup_values += backup_params.next() + "::bytea)";
          size += content.size();
          backup_params.add(std::move(content), true);
        }
      }
      std::string values;
      for (const RecordField* field : server_fields()) {
        values += values.empty() ? "(" : ", ";
        values += row_params.next();
        switch (field->kind) {
          case RecordFieldKind::id:
            break;
          case RecordFieldKind::text:
            size += (row.*field->text).size();
            row_params.add(team_text(row.*field->text));
            break;
          case RecordFieldKind::status:
            values += "::integer";
            row_params.add(std::to_string(row.*field->number));
            break;
          case RecordFieldKind::byte:
            values += "::integer";
            if (row.*field->number < 0)
              row_params.add_null();
            else
              row_params.add(std::to_string(row.*field->number));
            break;
          case RecordFieldKind::count:
            values += "::bigint";
            row_params.add(std::to_string(row.*field->count));
            break;
          case RecordFieldKind::operation:
          case RecordFieldKind::result:
            row_params.add(team_text(record_field_text(*field, row)));
            break;
        }
      }
      // A row the local record could not name in words keeps its own word.
      row_values += (row_values.empty() ? "" : ", ") + values + ")";
      sent.push_back(row.uuid);
    }
    if (!report.error.empty() && sent.empty()) break;
    for (const RecordNote& note : notes) {
      std::string values;
      for (const NoteField& field : kNoteFields) {
        values += values.empty() ? "(" : ", ";
        values += note_params.next();
        note_params.add(team_text(note.*field.text));
      }
      note_values += (note_values.empty() ? "" : ", ") + values + ")";
      sent.push_back(note.uuid);
    }
    Result result;
    std::string error;
    // One statement alone is its own transaction: two exchanges fewer for
    // the row of an operation without a backup or a note.
    const bool one_statement =
        (!row_values.empty()) + (!backup_values.empty()) + (!note_values.empty()) == 1;
    if (!one_statement && !run("BEGIN", {}, result, error, deadline)) {
      report.error = error;
      break;
    }
    long long rows_in = 0, backups_in = 0, notes_in = 0;
    bool ok = true;
    if (ok && !row_values.empty()) {
      ok = run("INSERT INTO vantrel.operations (" + server_columns(true) + ") VALUES " +
                   row_values + " ON CONFLICT (uuid) DO NOTHING",
               row_params, result, error, deadline);
      if (ok) rows_in = std::atoll(PQcmdTuples(result.r));
    }
    if (ok && !backup_values.empty()) {
      ok =
          run("INSERT INTO vantrel.backups (operation_uuid, time_utc, serial_number, application,"
              " file_name, sha256, content) VALUES " +
                  backup_values + " ON CONFLICT (operation_uuid) DO NOTHING",
              backup_params, result, error, deadline);
      if (ok) backups_in = std::atoll(PQcmdTuples(result.r));
    }
    if (ok && !note_values.empty()) {
      ok = run(std::string("INSERT INTO vantrel.notes (") + kNoteColumns + ") VALUES " +
                   note_values + " ON CONFLICT (uuid) DO NOTHING",
               note_params, result, error, deadline);
      if (ok) notes_in = std::atoll(PQcmdTuples(result.r));
    }
    if (ok && !one_statement) ok = run("COMMIT", {}, result, error, deadline);
    if (!ok) {
      Result ignored;
      std::string e;
      if (!one_statement && PQstatus(conn_) == CONNECTION_OK) run("ROLLBACK", {}, ignored, e);
      report.error = error;
      break;
    }
    report.rows_sent += rows_in;
    report.backups_sent += backups_in;
    report.notes_sent += notes_in;
    if (report.backups_left_out == 0) report.left_out = left_out_why;
    report.backups_left_out += left_out;
    // Committed on the server: marked here. A push ended between the two
    // sends the batch again, which the server takes as nothing new.
    if (!local.mark_sent(sent, report.error)) break;
    if (!report.error.empty()) break;
    if (Clock::now() >= deadline) {
      report.error = "The time for sending ran out.";
      break;
    }
  }
  std::string ignored;
  local.unsent_count(report.waiting, ignored);
  return report;
}

// Starts the connection and polls it to the end or the deadline.
PGconn* connect_until(const TeamServer& server, const char* password, Clock::time_point deadline,
                      std::string& error) {
  std::vector<const char*> keys = {"dbname", "client_encoding", "application_name",
                                   "connect_timeout"};
  std::vector<const char*> values = {server.conninfo.c_str(), "UTF8", "vantrel", "10"};
  if (!server.added_sslmode.empty()) {
    keys.push_back("sslmode");
    values.push_back(server.added_sslmode.c_str());
  }
  if (password) {
    keys.push_back("password");
    values.push_back(password);
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 1);
  if (!conn) {
    error = "Cannot reach the team's record on " + server.name + ": out of memory.";
    return nullptr;
  }
  // A refusal's SQLSTATE in its message: a wrong password told from a
  // database that is not there.
  PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK &&
         state != PGRES_POLLING_FAILED) {
    if (!wait_socket(PQsocket(conn), state == PGRES_POLLING_WRITING, deadline)) {
      error = Clock::now() >= deadline
                  ? "The team's record on " + server.name + " did not answer in time."
                  : "Cannot reach the team's record on " + server.name + ".";
      PQfinish(conn);
      return nullptr;
    }
    state = PQconnectPoll(conn);
  }
  return conn;
}

// What the server said when it refused the login ("database "x" does not
// exist"), and its SQLSTATE; empty when it said nothing (libpq's own
// reason: no server there, no route).
std::string server_refusal(const char* message, std::string& state) {
  const std::string text = message ? message : "";
  state.clear();
  const std::size_t fatal = text.find("FATAL:  ");
  if (fatal == std::string::npos) return {};
  std::string said = text.substr(fatal + std::strlen("FATAL:  "));
  said = said.substr(0, said.find('\n'));
  const bool coded = said.size() > 7 && said.compare(5, 2, ": ") == 0 &&
                     std::all_of(said.begin(), said.begin() + 5, [](char c) {
                       return std::isdigit(static_cast<unsigned char>(c)) ||
                              std::isupper(static_cast<unsigned char>(c));
                     });
  if (coded) {
    state = said.substr(0, 5);
    said.erase(0, 7);
  }
  return said;
}

bool loopback_address(std::string_view address) {
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

// The connection made, checked as the text was: a server on another
// computer reached without its certificate and name checked, which the
// user was not told of (a name that led elsewhere), is left.
bool check_connection_made(PGconn* conn, const TeamServer& server, std::string& error) {
  const char* address = PQhostaddr(conn);
  const char* host = PQhost(conn);
  const bool socket = host && *host == '/';
  if (socket || !address || !*address || loopback_address(address)) return true;
  std::string mode;
  PQconninfoOption* used = PQconninfo(conn);
  for (PQconninfoOption* o = used; o && o->keyword; ++o)
    if (std::string_view(o->keyword) == "sslmode" && o->val) mode = o->val;
  if (used) PQconninfoFree(used);
  if (mode == "verify-full" || !server.warning.empty()) return true;
  error = "The team's record on " + server.name + " was reached on another computer (" + address +
          ") without checking its certificate and name: it was left. Name the server by its"
          " host, or say sslmode=verify-full.";
  return false;
}

}  // namespace

std::unique_ptr<TeamRecord> connect_team_record(const TeamServer& server,
                                                Clock::time_point deadline,
                                                const PasswordPrompt& prompt, std::string& error,
                                                TeamSchemaCheck schema) {
  if (server.source == TeamServerSource::none) {
    error = std::string("No team's server is named: set ") + kRecordServerVariable + " or the " +
            kRecordServerSetting + " setting.";
    return nullptr;
  }
  PGconn* conn = connect_until(server, nullptr, deadline, error);
  if (!conn) return nullptr;
  if (PQstatus(conn) != CONNECTION_OK && PQconnectionNeedsPassword(conn) && prompt) {
    PQfinish(conn);
    conn = nullptr;
    const std::optional<std::string> password = prompt("Password for " + server.name + ": ");
    // The time the user took to answer is not the server's.
    deadline = Clock::now() + team_answer_wait();
    if (password) conn = connect_until(server, password->c_str(), deadline, error);
    if (!conn) {
      if (!password) error = "No password was given for the team's record on " + server.name + ".";
      return nullptr;
    }
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string state;
    const std::string said = server_refusal(PQerrorMessage(conn), state);
    if (PQconnectionNeedsPassword(conn) || state == "28P01")
      error = "The team's record on " + server.name +
              " refused the login: the password is wrong or missing (the password file"
              " ~/.pgpass or PGPASSFILE, or the one asked for). " +
              said;
    else if (!said.empty())
      error = "The team's record on " + server.name + " refused the login: " + said;
    else
      error = "Cannot reach the team's record on " + server.name + ": " +
              first_line(PQerrorMessage(conn));
    PQfinish(conn);
    return nullptr;
  }
  PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
  if (!check_connection_made(conn, server, error)) {
    PQfinish(conn);
    return nullptr;
  }
  // The server's notices ("already exists, skipping") are no news to the user.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  auto team = std::make_unique<PgTeamRecord>(conn, server.name, team_answer_wait());
  if (schema == TeamSchemaCheck::checked && !team->check_schema(deadline, error)) return nullptr;
  return team;
}

#endif  // VANTREL_TEAM_RECORD

// ---- Around an operation -------------------------------------------------

TeamStatus team_status(ServiceRecord& local, std::string_view setting,
                       std::chrono::steady_clock::time_point deadline,
                       const PasswordPrompt& prompt) {
  TeamStatus status;
  std::string ignored;
  local.unsent_count(status.waiting, ignored);
  TeamServer server;
  if (!resolve_team_server(setting, server, status.error)) {
    status.configured = true;
    return status;
  }
  status.configured = server.source != TeamServerSource::none;
  status.name = server.name;
  status.warning = server.warning;
  if (!status.configured) return status;
  status.reached = connect_team_record(server, deadline, prompt, status.error) != nullptr;
  return status;
}

AfterOperationPush push_after_operation(ServiceRecord& local, const fs::path& data_dir,
                                        std::string_view setting,
                                        std::chrono::steady_clock::time_point deadline) {
  AfterOperationPush push;
  TeamServer server;
  if (!resolve_team_server(setting, server, push.report.error)) {
    push.configured = true;
    std::string ignored;
    local.unsent_count(push.report.waiting, ignored);
    return push;
  }
  push.configured = server.source != TeamServerSource::none;
  push.name = server.name;
  if (!push.configured) return push;
  auto team = connect_team_record(server, deadline, {}, push.report.error);
  if (!team) {
    std::string ignored;
    local.unsent_count(push.report.waiting, ignored);
    return push;
  }
  push.report = team->push(local, data_dir, deadline);
  return push;
}

std::string push_note(const AfterOperationPush& push) {
  if (!push.configured) return {};
  const PushReport& report = push.report;
  const std::string server = push.name.empty() ? "the team's server" : push.name;
  std::string note;
  if (report.backups_left_out > 0)
    note = (report.backups_left_out == 1
                ? std::string("1 row went to ")
                : std::to_string(report.backups_left_out) + " rows went to ") +
           server + " without its backup (a note on the row says why): " + report.left_out + ".";
  if (report.error.empty()) return note;
  if (!note.empty()) note += " ";
  note += "The record was not sent to " + server + ": " + report.error;
  // libpq's reasons end without a full stop; ours with one.
  if (!note.ends_with('.')) note += '.';
  if (report.waiting > 0)
    note += " " + std::to_string(report.waiting) +
            (report.waiting == 1 ? " row waits" : " rows wait") +
            " for the next push (vantrelctl record push).";
  return note;
}

}  // namespace vantrel
