#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/comm/connection.h"

namespace vantrel {

// What the panel sends in its raw exchange.
struct IoOutputs {
  bool led1 = false;
  bool led2 = false;
  uint8_t port1 = 0;  // bits 0-3, 1 = pressed
};

// What the unit answers to it.
struct IoInputs {
  bool button1 = false;
  bool button2 = false;
  uint8_t port0 = 0;    // bits 0-3
  uint8_t analog1 = 0;  // potentiometer, 0-255
  uint8_t analog2 = 0;  // temperature, 0-255
};

// The test panel's own state. It outlives the panel window: the raw buffer
// and the tick counter go on from where they were when the panel is built
// anew.
struct TestPanelState {
  // The raw exchange's buffer. A request sends bytes 3-23 as the previous
  // response left them.
  uint8_t io_packet[kPacketSize] = {};
  int16_t timer_count = 0;

  // One raw exchange (Connection::raw_write, raw_read): no flush, no
  // sequence byte, no wait for the receive queue, so the answer must come
  // within the driver's read time-out. A failure ends the program with its
  // message (raw_write_failed_message, raw_read_failed_message); a driver
  // call that does not return, with the read failure's.
  IoInputs raw_exchange(const IoOutputs& out, Connection& conn);

  // One timer tick; after 32767 the count goes on at 0.
  void tick();
};

// The program-wide state. Tests make their own or reset this one.
TestPanelState& test_panel_state();

// The panel's EEPROM and shared-RAM fields. Each takes the field's text as
// typed; text that is not a whole number in range (addresses 0-32767, data
// -32768-32767, blanks around it allowed) gives a message naming the field
// and no exchange.
std::optional<uint8_t> panel_read_eeprom(std::string_view address_text, Connection& conn);
bool panel_write_eeprom(std::string_view address_text, std::string_view data_text,
                        Connection& conn);
// 'r': one byte of the unit's shared RAM (address 0-128 from the scroll bar).
uint8_t read_shared_ram_byte(uint8_t address, Connection& conn);

// The L3_CMD button: 'L' 1, 'L' 2, then 'w' of 16 bytes 1..16 at 35. The
// second and third requests carry seq_num + 1, so the three go out as s,
// s + 2 and s + 3 and seq_num ends at s + 3.
void send_l3_sequence(Connection& conn);

inline constexpr const char* kReadAddressMessage =
    "The EE Read address must be a whole number from 0 to 32767.";
inline constexpr const char* kWriteAddressMessage =
    "The EE Write address must be a whole number from 0 to 32767.";
inline constexpr const char* kWriteDataMessage =
    "The EE Write data must be a whole number from -32768 to 32767.";

}  // namespace vantrel
