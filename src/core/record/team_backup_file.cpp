#include "core/record/team_backup_file.h"

#include <algorithm>
#include <system_error>

#include "core/common/file_io.h"

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// The id becomes a file name: only a uuid's letters are let through.
bool uuid_text(std::string_view id) {
  return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                  c == '-';
         });
}

}  // namespace

bool fetch_team_backup(TeamRecord& team, std::string_view id, const fs::path& data_dir,
                       fs::path& path, std::string& error) {
  if (!uuid_text(id)) {
    error = "The team's record names no backup " + std::string(id) + ".";
    return false;
  }
  TeamBackup backup;
  std::string bytes;
  bool found = false;
  if (!team.backup_bytes(id, backup, bytes, found, error)) return false;
  if (!found) {
    error = "The team's record holds no backup of operation " + std::string(id) + ".";
    return false;
  }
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
