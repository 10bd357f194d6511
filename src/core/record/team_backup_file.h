#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/record/team_record.h"

namespace vantrel {

// The folder in the data folder that holds the backups fetched from the
// team's server, to be loaded into a unit as any constants file is.
inline constexpr const char* kTeamBackupsFolderName = "team-backups";

// The backup of the operation with uuid `id` from `team`, its bytes checked
// against their SHA-256. False, with the reason, when the id is not a uuid
// or no backup has it.
bool read_team_backup(TeamRecord& team, std::string_view id, TeamBackup& backup, std::string& bytes,
                      std::string& error);

// Fetches the backup of the operation with uuid `id` from `team` (its bytes
// checked against their SHA-256 by the server's record) into
// <data_dir>/team-backups/<id>.cst, written as every file is. False, with
// the reason, when the id is not a uuid, no backup has it, the folder is a
// symbolic link or the file cannot be written.
bool fetch_team_backup(TeamRecord& team, std::string_view id, const std::filesystem::path& data_dir,
                       std::filesystem::path& path, std::string& error);

}  // namespace vantrel
