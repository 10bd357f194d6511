#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "core/record/service_record.h"
#include "programs/vantrelctl/cli_common.h"

namespace vantrel::cli {

// A team's service record from the command line (core/record/team_record.h).

// What `record` does: "push", "status", "init-server".
std::span<const std::string_view> record_actions();
int cmd_record(const Options& options);

// history --team and backups --team.
int team_history(const Options& options, const std::function<void(const RecordRow&)>& row);
int team_backups(const Options& options);

// A team backup's bytes, for load-constants --backup; false after the
// message. `name` is how the load's log names it.
bool fetch_team_backup(const std::string& id, std::string& name, std::string& bytes);

// The push at the end of a recorded command: at most 2 s; what did not go is
// a note on standard error, under the result, which stands.
void push_at_end(ServiceRecord& local, const std::filesystem::path& data_dir);

}  // namespace vantrel::cli
