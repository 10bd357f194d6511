// A team's service record on a PostgreSQL server, through libpq.

#include "core/record/team_record.h"

namespace vantrel {

bool team_record_built() {
#ifdef VANTREL_TEAM_RECORD
  return true;
#else
  return false;
#endif
}

bool TeamRecord::query(const RecordQuery& query, std::vector<RecordRow>& rows, std::string& error) {
  rows.clear();
  return for_each(
      query,
      [&](const RecordRow& row) {
        rows.push_back(row);
        return true;
      },
      error);
}

std::string record_server_setting() {
  return {};
}

bool resolve_team_server(std::string_view, TeamServer& server, std::string&) {
  server = {};
  return true;
}

std::optional<std::string> terminal_password_prompt(const std::string&) {
  return std::nullopt;
}

std::unique_ptr<TeamRecord> connect_team_record(const TeamServer&,
                                                std::chrono::steady_clock::time_point,
                                                const PasswordPrompt&, std::string& error) {
  error = kTeamRecordNotBuilt;
  return nullptr;
}

TeamStatus team_status(ServiceRecord& local, std::string_view,
                       std::chrono::steady_clock::time_point, const PasswordPrompt&) {
  TeamStatus status;
  local.unsent_count(status.waiting, status.error);
  return status;
}

AfterOperationPush push_after_operation(ServiceRecord&, std::string_view,
                                        std::chrono::steady_clock::time_point) {
  return {};
}

std::string push_note(const AfterOperationPush&) {
  return {};
}

}  // namespace vantrel
