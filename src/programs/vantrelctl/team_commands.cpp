/*
 * Carries out the command-line operations on a team's service record, which is kept on a server
 * beside the local record in the data folder. Commands that cannot work without the server go
 * through reach_team, which has already printed the reason when it returns null, so they only turn
 * null into a failure result. Status and the push at a command's end use calls of their own,
 * because there an unreachable server is something to report. Deadlines are fixed points on a
 * steady clock, which changes to the system time do not move.
 */
#include "programs/vantrelctl/team_commands.h"

#include <cstdio>
#include <functional>
#include <memory>

#include "core/common/file_io.h"
#include "core/record/team_backup_file.h"
#include "core/record/team_record.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/record_commands.h"

namespace vantrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Serves record_actions only; cmd_record compares against its own literals, so a new action needs
// an entry here, a branch there and a place in both usage texts.
constexpr std::string_view kActions[] = {"push", "status", "init-server"};

// How long `record push` may send.
constexpr std::chrono::minutes kPushWait{10};

// The server named; false after the message (none named, or a text refused).
bool named_server(TeamServer& server) {
  std::string error;
  if (!resolve_team_server(record_server_setting(), server, error)) {
    message_to_stderr("vantrelctl: " + error);
    return false;
  }
  // A missing server is not an error to resolve_team_server: it succeeds with source none, so this
  // case needs its own test before a caller may connect.
  if (server.source == TeamServerSource::none) {
    message_to_stderr(std::string("vantrelctl: No team's server is named: set ") +
                      kRecordServerVariable + " or the window program's " + kRecordServerSetting +
                      " setting (Tools > Service Record).");
    return false;
  }
  // A warning does not stop the command; the server is still used.
  if (!server.warning.empty()) message_to_stderr("vantrelctl: " + server.warning);
  return true;
}

// The server reached, a password asked on the terminal when libpq's own
// places give none, its schema checked unless `schema` says otherwise; null
// after the message.
std::unique_ptr<TeamRecord> reach_team(TeamSchemaCheck schema = TeamSchemaCheck::checked) {
  // Tested before the setting is read, so a program built without team support says so instead of
  // complaining about the server's name.
  if (!team_record_built()) {
    message_to_stderr(std::string("vantrelctl: ") + kTeamRecordNotBuilt);
    return nullptr;
  }
  TeamServer server;
  if (!named_server(server)) return nullptr;
  std::string error;
  auto team = connect_team_record(server, Clock::now() + team_answer_wait(),
                                  terminal_password_prompt, error, schema);
  if (!team) message_to_stderr("vantrelctl: " + error);
  return team;
}

// The local record of the data folder; null after the message.
std::unique_ptr<ServiceRecord> local_record(std::filesystem::path& folder) {
  std::string error;
  if (!data_folder(folder, error)) {
    message_to_stderr("vantrelctl: " + error);
    return nullptr;
  }
  // The caller gets the folder in the resolved form the store is opened from, and record_push
  // hands that same path to the push.
  folder = resolved_folder(folder);
  auto store = open_service_record(folder, error);
  if (!store) message_to_stderr("vantrelctl: " + error);
  return store;
}

// The words are passed whole so that a verb can agree too: 1 gives "1 row waits", 0 and 3 give "0
// rows wait" and "3 rows wait".
std::string rows_text(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int record_status() {
  std::filesystem::path folder;
  auto local = local_record(folder);
  if (!local) return kUsageError;
  if (!team_record_built()) {
    message_to_stderr(std::string("vantrelctl: ") + kTeamRecordNotBuilt);
    return kFailed;
  }
  // reach_team is not used here, since it gives up when the connection fails, while status must
  // still show the error and the number of waiting rows.
  const TeamStatus status = team_status(
      *local, record_server_setting(), Clock::now() + team_answer_wait(), terminal_password_prompt);
  if (!status.configured) {
    print_text(stdout, std::string("No team's server is named (") + kRecordServerVariable +
                           ", the " + kRecordServerSetting + " setting).\n");
  } else if (status.name.empty()) {
    print_text(stdout, "Team's server: " + status.error + "\n");
  } else {
    print_text(stdout, "Team's server: " + status.name + "\n");
    if (!status.warning.empty()) print_text(stdout, status.warning + "\n");
    print_text(stdout,
               status.reached ? std::string("Reached.\n") : "Not reached: " + status.error + "\n");
  }
  print_text(stdout, "Waiting to be sent: " + rows_text(status.waiting, "row", "rows") + "\n");
  // Groups as (not configured or reached): having no team's server is a valid setup and succeeds,
  // while a configured server that was not reached fails.
  return !status.configured || status.reached ? kOk : kFailed;
}

// The local record is opened first, so that the rows still waiting can be counted even when the
// server cannot be reached.
int record_push() {
  std::filesystem::path folder;
  auto local = local_record(folder);
  if (!local) return kUsageError;
  auto team = reach_team();
  if (!team) {
    long long waiting = 0;
    std::string ignored;
    // A failed count is dropped silently, as reach_team has already printed why the push failed.
    if (local->unsent_count(waiting, ignored))
      message_to_stderr("vantrelctl: " + rows_text(waiting, "row waits", "rows wait") +
                        " in the local record.");
    return kFailed;
  }
  // The ten minutes start only once connected, so time spent connecting or typing a password is
  // not taken from them. The counts are printed even if the report holds an error, showing how far
  // the push got.
  const PushReport report = team->push(*local, folder, Clock::now() + kPushWait);
  print_text(stdout, "Sent to " + team->name() + ": " + rows_text(report.rows_sent, "row", "rows") +
                         ", " + rows_text(report.notes_sent, "note", "notes") + ", " +
                         rows_text(report.backups_sent, "backup", "backups") +
                         ". Waiting: " + std::to_string(report.waiting) + ".\n");
  // A backup left out is said, and fails the push: the team lacks it.
  if (report.backups_left_out > 0) {
    AfterOperationPush push;
    push.configured = true;
    push.name = team->name();
    push.report = report;
    // Cleared in the copy only: the original report's error gets its own line below and would
    // otherwise risk being said twice.
    push.report.error.clear();
    message_to_stderr("vantrelctl: " + push_note(push));
  }
  if (!report.error.empty()) message_to_stderr("vantrelctl: " + report.error);
  return report.error.empty() && report.backups_left_out == 0 ? kOk : kFailed;
}

int record_init_server() {
  // The schema check is skipped because this command is what creates the tables.
  auto team = reach_team(TeamSchemaCheck::skipped);
  if (!team) return kFailed;
  std::string error;
  if (!team->init_server(error)) {
    message_to_stderr("vantrelctl: " + error);
    return kFailed;
  }
  print_text(stdout, "The team's record on " + team->name() +
                         " is set up: its tables, and the roles vantrel_engineer and"
                         " vantrel_admin.\n");
  return kOk;
}

}  // namespace

std::span<const std::string_view> record_actions() {
  return kActions;
}

int cmd_record(const Options& options) {
  if (options.args.size() != 1) return usage_error("record needs one of push, status, init-server");
  const std::string& action = options.args[0];
  if (action == "push") return record_push();
  if (action == "status") return record_status();
  if (action == "init-server") return record_init_server();
  return usage_error("record needs one of push, status, init-server, not " + action);
}

// Rows reach `each` during the read, so a failure can follow rows already handed over; the result
// is then kFailed although part of the history was shown.
int team_history(const Options& options, const std::function<void(const RecordRow&)>& each) {
  auto team = reach_team();
  if (!team) return kFailed;
  const RecordQuery query = history_query(options);
  std::string error;
  const bool read = team->for_each(
      query,
      [&](const RecordRow& row) {
        each(row);
        return true;
      },
      error);
  if (read) return kOk;
  // Pushes out rows still buffered on standard output, so that they come before the error message.
  std::fflush(stdout);
  message_to_stderr("vantrelctl: " + error);
  return kFailed;
}

int team_backups(const Options& options) {
  // Checked before connecting, so a usage mistake costs no connection or password prompt.
  if (options.serial.empty()) return usage_error("backups --team needs --serial SN");
  auto team = reach_team();
  if (!team) return kFailed;
  std::vector<TeamBackup> backups;
  std::string error;
  if (!team->backups(options.serial, backups, error)) {
    message_to_stderr("vantrelctl: " + error);
    return kFailed;
  }
  // A unit without backups prints nothing and still succeeds.
  for (const TeamBackup& b : backups) {
    print_field(stdout, b.time_utc + "  " + b.serial_number + "  " + b.application + "  " + b.id +
                            "  " + std::to_string(b.size) + " bytes, sent by " + b.sent_by);
    std::fputc('\n', stdout);
  }
  return kOk;
}

// `name` is set only on success, but `bytes` is handed straight to the read, so its content must
// not be used after false.
bool fetch_team_backup(const std::string& id, std::string& name, std::string& bytes) {
  auto team = reach_team();
  if (!team) return false;
  TeamBackup backup;
  std::string error;
  if (!read_team_backup(*team, id, backup, bytes, error)) {
    message_to_stderr("vantrelctl: " + error);
    return false;
  }
  name = "team backup " + backup.id + " (" + backup.serial_number + ", " + backup.time_utc + ")";
  return true;
}

void push_at_end(ServiceRecord& local, const std::filesystem::path& data_dir) {
  // No password prompt is passed, unlike in reach_team, and nothing is returned, so a failed push
  // cannot alter the command's own result.
  const AfterOperationPush push =
      push_after_operation(local, data_dir, record_server_setting(), Clock::now() + kPushDeadline);
  if (const std::string note = push_note(push); !note.empty())
    message_to_stderr("vantrelctl: " + note);
}

}  // namespace vantrel::cli
