#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QString>

#include "core/record/record_identity.h"
#include "core/record/safety_net.h"
#include "core/record/service_record.h"
#include "core/record/team_record.h"

class QWidget;

namespace vantrel {

class LogSink;
class TeamPusher;

// The window program's safety net: off until the user turns it on in the
// service record window, so that its traffic with the unit stays exactly as
// it was; the choice is kept in the program's settings.
bool record_enabled();
void set_record_enabled(bool enabled);

// The operator the window program's rows and notes name where
// VANTREL_OPERATOR names none: the service record window's Operator field,
// kept in the program's settings; empty for the login name.
QString record_operator();
void set_record_operator(const QString& name);
// Who, on which computer, with which version, as the window program records.
RecordIdentity window_identity();

// The team's server as the service record window's Server field names it
// (the record-server setting); empty for none. VANTREL_RECORD_SERVER, when
// set, names it instead (record_server_from_environment).
QString record_server();
QString record_server_from_environment();
// Keeps `text` as the setting, empty for none; false, keeping nothing, with
// the reason when it cannot be used: it is malformed or holds a password,
// which is never kept in the settings.
bool set_record_server(const QString& text, std::string& error);
// The server the window program uses, resolved; false with the reason when
// its text cannot be used.
bool window_team_server(TeamServer& server, std::string& error);
// Asks for the server's password in a dialog over `parent`; the password is
// handed to the connection and kept nowhere else.
PasswordPrompt window_password_prompt(QWidget* parent);

// The one pusher of the window program, which sends the record's waiting
// rows to the team's server after each operation, in the background.
TeamPusher& team_pusher();
// Sends the record's waiting rows to the team's server, when one is named,
// in the background; a failure is noted under the result `log` shows.
void start_team_push(LogSink* log);

// The net for one operation, as the settings ask for it: the store in the
// data folder opened for this operation, or the net off. `log`, when
// given, is where the operation's result is shown: a push after it that
// fails notes so under the result.
class WindowNet {
 public:
  explicit WindowNet(LogSink* log = nullptr);
  // The operation is over: the service record window shows its row, and
  // the row goes to the team's server in the background.
  ~WindowNet();
  const SafetyNet& net() const { return net_; }
  bool enabled() const { return net_.enabled; }

 private:
  std::unique_ptr<ServiceRecord> store_;
  SafetyNet net_;
  LogSink* log_;
};

// Shows what went wrong around an operation: the backup not taken, the row
// not added. Nothing when all went well.
void show_net_report(const NetReport& report);

// The store in the data folder for the service record window, which only
// reads it: null, with the reason, when there is none to open (none made
// yet: `error` stays empty and `folder` says where it will be).
std::unique_ptr<ServiceRecord> open_window_record(std::filesystem::path& folder,
                                                  std::string& error);

}  // namespace vantrel
