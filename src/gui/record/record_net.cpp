#include "gui/record/record_net.h"

#include <QApplication>
#include <QInputDialog>
#include <QPointer>
#include <cstdlib>

#include "core/common/message.h"
#include "gui/record/service_record_window.h"
#include "gui/record/team_push.h"
#include "gui/widgets/settings.h"
#include "gui/widgets/shown_text.h"
#include "version.h"

namespace vantrel {
namespace {

constexpr const char* kEnabledKey = "serviceRecord/enabled";
constexpr const char* kOperatorKey = "serviceRecord/operator";

// Each operation of the window program counts one up: the note of a push
// goes under the result of the operation it followed only while no other
// has begun since (whose log would then show it).
unsigned long long g_operations = 0;
// The log that shows the result of the last operation, when it had one.
QPointer<QObject> g_result_log_window;
LogSink* g_result_log = nullptr;
unsigned long long g_result_operation = 0;

// What the push that follows an operation does, away from the window's
// thread: the record opened anew there (a store serves one thread), its
// waiting rows pushed within the push's time limit.
TeamPushOutcome push_waiting_rows(const std::string& setting) {
  TeamPushOutcome outcome;
  std::filesystem::path folder;
  std::string error;
  std::unique_ptr<ServiceRecord> store;
  if (data_folder(folder, error)) store = open_service_record(folder, error);
  if (!store) {
    outcome.note = "The record was not sent to the team's server: " + error;
    return outcome;
  }
  const AfterOperationPush push = push_after_operation(
      *store, folder, setting, std::chrono::steady_clock::now() + kPushDeadline);
  outcome.server_name = push.name;
  outcome.note = push_note(push);
  outcome.waiting = push.report.waiting;
  return outcome;
}

// A push is over: its note under the result it followed, and the record
// window shows which rows went.
void push_finished(const TeamPushOutcome& outcome) {
  if (!outcome.note.empty() && g_result_log && g_result_log_window &&
      g_result_operation == g_operations)
    g_result_log->update(outcome.note + "\r\n");
  team_push_finished(outcome);
}

}  // namespace

bool record_enabled() {
  return program_settings()->value(kEnabledKey, false).toBool();
}

void set_record_enabled(bool enabled) {
  auto kept = program_settings();
  kept->setValue(kEnabledKey, enabled);
  kept->sync();
}

QString record_operator() {
  return program_settings()->value(kOperatorKey, QString()).toString();
}

void set_record_operator(const QString& name) {
  auto kept = program_settings();
  kept->setValue(kOperatorKey, name);
  kept->sync();
}

RecordIdentity window_identity() {
  return record_identity({}, to_cp1252(record_operator()));
}

QString record_server_from_environment() {
  const char* text = std::getenv(kRecordServerVariable);
  return text ? QString::fromUtf8(text).trimmed() : QString();
}

QString record_server() {
  return program_settings()->value(kRecordServerSetting, QString()).toString();
}

bool set_record_server(const QString& text, std::string& error) {
  const QString trimmed = text.trimmed();
  if (!trimmed.isEmpty()) {
    // Checked as the setting alone, whatever the environment names.
    // The field is read-only while the environment names the server, so
    // the text resolved here is the field's.
    TeamServer server;
    if (!record_server_from_environment().isEmpty()) {
      error = std::string("The server is set by ") + kRecordServerVariable + ".";
      return false;
    }
    if (!resolve_team_server(trimmed.toStdString(), server, error)) return false;
  }
  auto kept = program_settings();
  kept->setValue(kRecordServerSetting, trimmed);
  kept->sync();
  return true;
}

bool window_team_server(TeamServer& server, std::string& error) {
  return resolve_team_server(record_server().toStdString(), server, error);
}

PasswordPrompt window_password_prompt(QWidget* parent) {
  return [parent](const std::string& prompt) -> std::optional<std::string> {
    QInputDialog ask(parent);
    ask.setObjectName("password_dialog");
    ask.setWindowTitle(kProgramTitle);
    ask.setLabelText(QString::fromStdString(prompt));
    ask.setTextEchoMode(QLineEdit::Password);
    ask.setInputMode(QInputDialog::TextInput);
    if (ask.exec() != QDialog::Accepted) return std::nullopt;
    std::string password = ask.textValue().toStdString();
    // The dialog's own copy goes with it; nothing else keeps the password.
    ask.setTextValue(QString());
    return password;
  };
}

TeamPusher& team_pusher() {
  static QPointer<TeamPusher> pusher;
  if (!pusher) {
    pusher = new TeamPusher(qApp);
    QObject::connect(pusher, &TeamPusher::finished, pusher, &push_finished);
  }
  return *pusher;
}

void start_team_push(LogSink* log) {
  TeamServer server;
  std::string error;
  const bool usable = window_team_server(server, error);
  if (usable && server.source == TeamServerSource::none) return;
  g_result_log = log;
  g_result_log_window = log ? dynamic_cast<QObject*>(log) : nullptr;
  g_result_operation = g_operations;
  if (!usable) {
    TeamPushOutcome refused;
    refused.note = "The record was not sent to the team's server: " + error;
    push_finished(refused);
    return;
  }
  const std::string setting = record_server().toStdString();
  team_pusher().push([setting] { return push_waiting_rows(setting); });
}

WindowNet::WindowNet(LogSink* log) : log_(log) {
  ++g_operations;
  RecordSettings wanted;
  wanted.enabled = record_enabled();
  wanted.operator_field = to_cp1252(record_operator());
  net_ = open_safety_net(wanted, store_);
}

WindowNet::~WindowNet() {
  if (!net_.enabled) return;
  record_changed();
  start_team_push(log_);
}

void show_net_report(const NetReport& report) {
  if (!report.backup_error.empty()) show_message(report.backup_error);
  if (!report.record_error.empty()) show_message(report.record_error);
  if (!report.note_error.empty()) show_message(report.note_error);
}

std::unique_ptr<ServiceRecord> open_window_record(std::filesystem::path& folder,
                                                  std::string& error) {
  if (!data_folder(folder, error)) return nullptr;
  std::error_code ec;
  if (!std::filesystem::exists(folder / kDatabaseFileName, ec)) return nullptr;
  return open_service_record(folder, error);
}

}  // namespace vantrel
