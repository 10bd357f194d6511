// The backup of a unit's constants before a load.

#include <system_error>
#include <vector>

#include "core/comm/commands.h"
#include "core/common/file_io.h"
#include "core/record/service_record.h"
#include "core/transfer/paced_log.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// Makes the folder before the unit is read: a folder that cannot be made
// (a file in its place, no permission above it, a link planted in the units
// folder) is found at once.
bool make_folder(const fs::path& data_dir, std::string_view serial_number, const fs::path& folder,
                 std::string& error) {
  error = backup_folder_refusal(data_dir, serial_number);
  if (!error.empty()) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  // Or one planted while the folders were made.
  error = backup_folder_refusal(data_dir, serial_number);
  return error.empty();
}

}  // namespace

BackupTaken take_backup(const fs::path& data_dir, std::string_view serial_number,
                        const ConstantsArea& area, int address_limit, LogSink& sink,
                        Connection& conn) {
  BackupTaken backup;
  OperationLog log(sink, kLoadConstantsCaption);
  const fs::path folder = unit_backup_folder(data_dir, serial_number);
  const std::string name = backup_file_name(std::chrono::system_clock::now(), area.application);
  log.line("Backing up constants to " + path_text(folder) + "...");
  log.show();
  std::string why;
  if (data_dir.empty()) {
    why = "no data folder was found";
  } else if (area.start < 0 || area.start + area.size > address_limit) {
    why = "the constants area lies beyond the user application area";
  } else if (make_folder(data_dir, serial_number, folder, why)) {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(std::max(area.size, 0)));
    PacedLog paced(log, bytes.size(), "bytes");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      bytes[i] = read_eeprom_byte(static_cast<int16_t>(area.start + static_cast<int>(i)), conn);
      paced.step();
    }
    backup.path = folder / name;
    backup.taken =
        write_file_safely(backup.path, constants_file_text(area, bytes), FileAccess::keep, why);
    paced.finish(backup.taken);
  }
  if (backup.taken) {
    log.line("Backup saved: " + path_text(backup.path));
    log.show();
    return backup;
  }
  backup.path.clear();
  backup.error = "Cannot take the backup in " + path_text(folder) + ": " + why;
  log.line("Error - " + backup.error);
  log.line("Nothing was written to the unit.");
  log.summary("Loading failed.  Errors = 1");
  return backup;
}

}  // namespace vantrel
