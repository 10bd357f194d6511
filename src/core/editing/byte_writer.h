#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/comm/connection.h"

namespace vantrel {

// How one byte goes into the unit: write_eeprom_byte, or the same with the
// service record around it, as the front end chooses. Returns the byte read
// back after the write when the writer read it (the record does), else
// nothing.
using ByteWriter =
    std::function<std::optional<uint8_t>(int16_t address, uint8_t value, Connection& conn)>;

// The plain writer: one write_eeprom_byte, nothing read back.
std::optional<uint8_t> write_byte_only(int16_t address, uint8_t value, Connection& conn);

}  // namespace vantrel
