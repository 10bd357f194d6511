#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/comm/connection.h"
#include "core/common/progress_log.h"
#include "core/definitions/const_file.h"
#include "core/editing/constant_table.h"
#include "core/record/safety_net.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"

namespace vantrel {

// The operations on a unit, each from its file to its row in the service
// record: the window program and vantrelctl call these and differ only in
// what they ask the user and how they show the result. Each reads its file
// once (the bounded reader), parses it once, and, with the safety net on,
// asks the unit for what the row needs, backs up before it writes and
// records the outcome; with the net off it is exactly the plain operation.

// What every operation is handed: the unit, the net, and where its log goes.
struct OperationContext {
  Connection& conn;
  const SafetyNet& net;
  LogSink& log;
};

// A constants file that names another application than the unit's, or none.
struct ForeignConstantsFile {
  std::string_view name;  // as the log names the file
  const ConstantsParse& parse;
  std::string_view unit_application;  // the definitions' `application` text
  ApplicationMatch match;             // other or none
};
// The front end's answer to such a file: nothing to load it all the same, or
// the refusal's message, which the record keeps.
using ForeignFileDecision = std::function<std::optional<std::string>(const ForeignConstantsFile&)>;

struct ConstantsLoadRequest {
  ConstantsArea area;  // the area a backup takes; its application is the unit's
  int address_limit = 0;
  // A file of another application than the area's, or naming none, is
  // checked before anything reaches the unit, net on or off: this is asked
  // about it (a decision that refuses nothing loads any file); without it
  // such a file is refused.
  ForeignFileDecision foreign_file;
  // When given: every byte written is read back, each difference logged with
  // the name these definitions give its address; one the unit did not keep
  // fails the load.
  Definitions* verify_with = nullptr;
  // When given: only the bytes of the constants chosen are written (the
  // others are listed in the result), and the row names the constants
  // loaded.
  std::optional<ConstantSelection> selection;
  // When given: nothing is written, backed up or recorded (a refusal
  // neither); the bytes a load would write are compared with the unit, each
  // named as these definitions name its address.
  Definitions* dry_run_with = nullptr;
};

struct ConstantsLoadResult {
  std::string read_error;  // the file could not be read: nothing else was done
  std::string refusal;     // the front end refused the file: nothing was written
  ConstantsLoad load;
  LoadCheckResult read_back;  // what the read-back found, when asked for
  NetReport net;
  // With a selection: the constants of the file not written, and the bytes
  // not written that no constant holds.
  std::vector<std::string> left_out;
  int left_out_outside = 0;
  // A dry run: the file's fault when it is malformed, else what it would
  // write that the unit does not hold.
  std::string dry_run_fault;
  ConstantsComparison would_write;
  DifferencesByConstant would_write_by_constant;

  bool ok() const {
    return read_error.empty() && refusal.empty() && dry_run_fault.empty() && !load.refused &&
           load.errors == 0 && read_back.differences == 0;
  }
};

// Constants ▸ Load, load-constants. A well-formed file is preceded, with the
// net on, by a backup of the area; when it cannot be taken nothing is written.
ConstantsLoadResult load_constants_operation(const OperationContext& context,
                                             const std::filesystem::path& path,
                                             const ConstantsLoadRequest& request);
// The same for a file already read; `name` is how the log names it.
ConstantsLoadResult load_constants_operation(const OperationContext& context, std::string_view name,
                                             std::string_view text,
                                             const ConstantsLoadRequest& request);

struct ConstantsSaveResult {
  ConstantsSave save;
  NetReport net;
};

// Constants ▸ Save, save-constants.
ConstantsSaveResult save_constants_operation(const OperationContext& context,
                                             const std::filesystem::path& path,
                                             const ConstantsArea& area, int address_limit);

struct FirmwareLoadResult {
  std::string read_error;  // the file could not be read: nothing else was done
  FirmwareLoad load;
  NetReport net;
};

// Program ▸ Load, load-firmware. With the net on the unit is asked for its
// application before (the one loaded over) and after. What follows a load
// that completed (the application's definitions read again) is the front
// end's, once this has returned.
FirmwareLoadResult load_firmware_operation(const OperationContext& context,
                                           const std::filesystem::path& path);
FirmwareLoadResult load_firmware_operation(const OperationContext& context, std::string_view name,
                                           std::string_view text);

struct ByteWriteResult {
  // The byte read back after the write, when it was: always with the net on,
  // and when asked for.
  std::optional<uint8_t> held;
  NetReport net;

  bool kept(uint8_t value) const { return !held || *held == value; }
};

// One EEPROM byte: an editor's Write, write. With the net on, the old value
// is read first and the byte read back after, and a row names the
// application, asked of the unit when this connection has not asked yet.
ByteWriteResult write_byte_operation(Connection& conn, const SafetyNet& net, int16_t address,
                                     uint8_t value, bool read_back = false);

// The byte writer of the editors and of a constant set by name: each byte
// through write_byte_operation, its report handed to `report`.
ByteWriter operation_byte_writer(const SafetyNet& net,
                                 std::function<void(const NetReport&)> report);

struct ConstantsComparisonResult {
  // A file of another application, or naming none, is compared all the
  // same; this says so (other_application_message), empty otherwise.
  std::string note;
  ConstantsComparison comparison;
  DifferencesByConstant by_constant;
};

// Told of the note on the file before the unit is read.
using FileNoted = std::function<void(const std::string& note)>;

// Compare with File, diff-constants: the unit's bytes at the addresses of a
// constants file read without fault, writing nothing.
ConstantsComparisonResult compare_constants_operation(Connection& conn, const ConstantsParse& parse,
                                                      int address_limit, Definitions& defs,
                                                      const DifferenceFound& found = {},
                                                      const FileNoted& noted = {});

// The read-back of a load: every byte written (the last value of an address
// the file holds twice) compared with the unit, the differences logged to
// `sink` as diff-constants lists them.
LoadCheckResult read_back_load(const ConstantsParse& parse, long address_limit, Definitions& defs,
                               Connection& conn, LogSink& sink);

}  // namespace vantrel
