#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/record/team_record.h"

namespace vantrel {

// The folder in the data folder that holds the backups fetched from the
// team's server, to be loaded into a unit as any constants file is.
inline constexpr const char* kTeamBackupsFolderName = "team-backups";

// Why `text` cannot be a backup of a unit's constants as a save writes one:
// more than kMaxTeamBackupSize bytes, a malformed record or none, an address
// twice, or (when `application` is not empty) another application's
// constants or none named. Empty when it can.
std::string backup_refusal(std::string_view text, std::string_view application);

// The backup of the operation with uuid `id` from `team`, its bytes checked
// against their SHA-256 and by backup_refusal. False, with the reason, when
// the id is not a uuid, no backup has it or it cannot be used.
bool read_team_backup(TeamRecord& team, std::string_view id, TeamBackup& backup, std::string& bytes,
                      std::string& error);

// Fetches the backup of the operation with uuid `id` from `team` (checked as
// read_team_backup checks it) into <data_dir>/team-backups/<id>.cst, written
// as every file is. False, with the reason, when the id is not a uuid, no
// backup has it or it cannot be used, the folder is a symbolic link or the
// file cannot be written.
bool fetch_team_backup(TeamRecord& team, std::string_view id, const std::filesystem::path& data_dir,
                       std::filesystem::path& path, std::string& error);

// The backup a row of the local record in `data_dir` names, read for the
// team's record: found by its unit's folder and file name in the data
// folder's units folder, wherever the data folder was when it was taken;
// through no symbolic link; a regular file of at most kMaxTeamBackupSize
// bytes that backup_refusal finds a backup of the row's application. False,
// with why in words for a note, when it cannot be sent.
bool read_row_backup(const std::filesystem::path& data_dir, const RecordRow& row,
                     std::filesystem::path& path, std::string& content, std::string& why);

// Notes in `local`, on `row`, that its backup was not sent to the team's
// record and why, once (a push that failed after it finds the note there),
// and puts the note among `notes`, those the push sends. False, with the
// reason, when the note cannot be added.
bool note_backup_left_out(ServiceRecord& local, const RecordRow& row, const std::string& why,
                          std::vector<RecordNote>& notes, std::string& error);

}  // namespace vantrel
