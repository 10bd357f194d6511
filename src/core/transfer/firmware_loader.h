#pragma once

#include <filesystem>
#include <string_view>

#include "core/comm/connection.h"
#include "core/common/progress_log.h"
#include "core/transfer/hex_file.h"

namespace vantrel {

inline constexpr const char* kLoadProgramCaption = "Loading Program";

struct FirmwareLoad {
  enum class Outcome {
    loaded,      // erased and every record sent; `errors` counts those the unit refused
    refused,     // the file failed its check: nothing erased, nothing sent
    unreadable,  // the file could not be read: nothing shown, nothing sent
  };
  Outcome outcome = Outcome::unreadable;
  int errors = 0;  // as the summary line counts them
  HexCheck check;
  std::size_t records_sent = 0;  // record lines sent (a long one once)
  std::size_t bytes_sent = 0;    // their data bytes

  // The unit now holds the file's application and took every record.
  bool complete() const { return outcome == Outcome::loaded && errors == 0; }
};

// Puts the application in a HEX file into the unit's flash. The whole file is
// checked first, so that a bad file leaves the unit as it was; then the flash
// is erased and every record up to the end-of-file record goes out as one
// command (long data records as several), each logged. A file that cannot be
// read is reported with show_message.
FirmwareLoad load_firmware(const std::filesystem::path& path, LogSink& sink, Connection& conn);

// The same for a file already read; `name` is how the log names it.
FirmwareLoad load_firmware_text(std::string_view name, std::string_view text, LogSink& sink,
                                Connection& conn);
// The same, keeping `result` current as the load goes: a failure that ends
// the program half-way (the unit lost) can still tell what was done.
void load_firmware_text(std::string_view name, std::string_view text, LogSink& sink,
                        Connection& conn, FirmwareLoad& result);

}  // namespace vantrel
