#include "core/record/team_backup_file.h"

#include <system_error>

#include "core/common/file_io.h"
#include "core/record/record_identity.h"

namespace fs = std::filesystem;

namespace vantrel {

bool read_team_backup(TeamRecord& team, std::string_view id, TeamBackup& backup, std::string& bytes,
                      std::string& error) {
  if (!uuid_text(id)) {
    error = "The team's record names no backup " + std::string(id) + ".";
    return false;
  }
  bool found = false;
  if (!team.backup_bytes(id, backup, bytes, found, error)) return false;
  if (!found) {
    error = "The team's record on " + team.name() + " holds no backup with the id " +
            std::string(id) + ".";
    return false;
  }
  return true;
}

bool fetch_team_backup(TeamRecord& team, std::string_view id, const fs::path& data_dir,
                       fs::path& path, std::string& error) {
  TeamBackup backup;
  std::string bytes;
  // The id becomes a file name: read_team_backup lets only a uuid through.
  if (!read_team_backup(team, id, backup, bytes, error)) return false;
  const fs::path folder = data_dir / kTeamBackupsFolderName;
  std::error_code ec;
  if (fs::is_symlink(folder, ec)) {
    error = "The folder " + path_text(folder) + " is a symbolic link, which is never followed.";
    return false;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    error = "Cannot make the folder " + path_text(folder) + ": " + ec.message();
    return false;
  }
  path = folder / (std::string(id) + ".cst");
  return write_file_safely(path, bytes, FileAccess::keep, error);
}

}  // namespace vantrel
