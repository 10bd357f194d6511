#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/comm/connection.h"

namespace vantrel {

// The unit's command set. Each call is one exchange through send_command: it
// sets byte 0 (seq_num), byte 1 (the code) and its own parameter bytes; every
// other byte of tx_packet keeps what the previous command left there.

// An EEPROM address goes out high byte first: address / 256, address & 0xFF.
uint8_t read_eeprom_byte(int16_t address, Connection& conn);
void write_eeprom_byte(int16_t address, uint8_t value, Connection& conn);

void erase_flash(Connection& conn);  // 'E'

inline constexpr std::size_t kMaxRecordData = 18;  // bytes 6..23 of an 'F' packet

// 'F': one flash record of at most kMaxRecordData bytes. Returns true
// when the unit accepted the record (response byte 2 is not 1).
bool write_flash_record(uint16_t address, uint8_t record_type, std::span<const uint8_t> data,
                        Connection& conn);

std::string read_monitor_version(Connection& conn);  // 'v'
std::string read_serial_number(Connection& conn);    // 's'

// The application the unit holds, as Connection::query_application keeps
// it: its status, below 3 for a valid one ('A', byte 1 of the answer), and
// its name ('a').
uint8_t read_application_status(Connection& conn);
std::string read_application_name(Connection& conn);

// The error code byte the unit keeps in its last EEPROM byte.
inline constexpr int16_t kErrorCodeAddress = 2047;

}  // namespace vantrel
