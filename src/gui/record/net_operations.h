#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/comm/connection.h"
#include "core/common/progress_log.h"
#include "core/record/operations.h"
#include "core/transfer/constants_file.h"

class QWidget;

namespace vantrel {

// The window program's operations on the unit. With the safety net off (as
// it is until the user turns it on) each is exactly the plain operation
// (after the question about another application's constants file, below);
// with it on, each goes through the net as vantrelctl's do: a backup before
// a constants load, a row in the service record after every operation, and
// a message for what the net could not do.

// True when the load completed (the unit took every record): the front end
// then learns the unit's new application.
bool load_firmware_file(const std::filesystem::path& path, LogSink& log, Connection& conn);

// A file that names another application than the unit's, or none, asks
// first whether to go on (No unless the user says Yes), net on or off; with
// the net on a refusal is recorded.
void load_constants_file(QWidget* parent, const std::filesystem::path& path,
                         const ConstantsArea& area, int address_limit, LogSink& log,
                         Connection& conn);

// A constants file already read (`name` as the log names it), loaded as
// `request` asks: the review's Load Checked. A file that names another
// application asks as load_constants_file does; the net's messages are shown.
ConstantsLoadResult load_reviewed_constants(QWidget* parent, std::string_view name,
                                            std::string_view text, ConstantsLoadRequest request,
                                            LogSink& log, Connection& conn);

void save_constants_file(const std::filesystem::path& path, const ConstantsArea& area,
                         int address_limit, LogSink& log, Connection& conn);

// An editor's Write: one EEPROM byte; the byte read back when the net read it.
std::optional<uint8_t> write_constant_byte(int16_t address, uint8_t value, Connection& conn);

}  // namespace vantrel
