/*
 * Runs the test panel's exchanges with the unit and keeps the state they share. Text from the
 * panel's fields is parsed first, and a text that does not parse shows a message and ends the call
 * before the connection is touched. The raw exchange sends and receives in the state's own
 * io_packet, while the shared RAM and L3 requests are built in the connection's tx_packet and sent
 * by send_command, which also moves seq_num on.
 */
#include "core/testpanel/panel_core.h"

#include "core/comm/commands.h"
#include "core/common/message.h"
#include "core/common/text.h"

namespace vantrel {
namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A typed EEPROM address: 0..32767. A negative one would not fit its high byte.
std::optional<int16_t> parse_address(std::string_view text) {
  int value = 0;
  // parse_int16 sets the upper end by refusing what 16 bits cannot hold, so only the sign is left
  // to test.
  if (!parse_int16(trim_blanks(text), value) || value < 0) return std::nullopt;
  return static_cast<int16_t>(value);
}

// The full signed range passes, though panel_write_eeprom keeps one byte of it: -1 is written as
// FF, 256 as 00.
std::optional<int16_t> parse_data(std::string_view text) {
  int value = 0;
  if (!parse_int16(trim_blanks(text), value)) return std::nullopt;
  return static_cast<int16_t>(value);
}

}  // namespace

TestPanelState& test_panel_state() {
  static TestPanelState state;
  return state;
}

IoInputs TestPanelState::raw_exchange(const IoOutputs& out, Connection& conn) {
  io_packet[0] = out.led1 ? 1 : 0;
  io_packet[1] = out.led2 ? 1 : 0;
  io_packet[2] = out.port1 & 0x0F;

  conn.raw_write(io_packet);
  // Cleared so that no byte of the request can be taken for part of the answer.
  fill_bytes(io_packet, 0, kPacketSize);
  conn.raw_read(io_packet);

  IoInputs in;
  in.button1 = io_packet[0] != 0;
  in.button2 = io_packet[1] != 0;
  in.port0 = io_packet[2] & 0x0F;
  in.analog1 = io_packet[3];
  in.analog2 = io_packet[4];
  return in;
}

void TestPanelState::tick() {
  // Compared before adding: 32768 cast back to int16_t would go on at -32768.
  timer_count = timer_count == 32767 ? 0 : static_cast<int16_t>(timer_count + 1);
}

std::optional<uint8_t> panel_read_eeprom(std::string_view address_text, Connection& conn) {
  auto address = parse_address(address_text);
  if (!address) {
    show_message(kReadAddressMessage);
    return std::nullopt;
  }
  return read_eeprom_byte(*address, conn);
}

bool panel_write_eeprom(std::string_view address_text, std::string_view data_text,
                        Connection& conn) {
  auto address = parse_address(address_text);
  if (!address) {
    show_message(kWriteAddressMessage);
    return false;
  }
  // Parsed before anything is sent, so bad data leaves the EEPROM as it was.
  auto data = parse_data(data_text);
  if (!data) {
    show_message(kWriteDataMessage);
    return false;
  }
  // Only the low 8 bits of the typed number are written.
  write_eeprom_byte(*address, static_cast<uint8_t>(*data & 0xFF), conn);
  return true;
}

uint8_t read_shared_ram_byte(uint8_t address, Connection& conn) {
  conn.tx_packet[0] = conn.seq_num;
  conn.tx_packet[1] = 'r';
  conn.tx_packet[2] = 1;
  conn.tx_packet[3] = address;
  conn.send_command();
  return conn.rx_packet[2];
}

void send_l3_sequence(Connection& conn) {
  uint8_t* tx = conn.tx_packet;
  tx[0] = conn.seq_num;
  tx[1] = 'L';
  tx[2] = 1;
  conn.send_command();

  // seq_num has already moved on, and the unit echoes whatever byte 0 it
  // gets, so these two go out one number ahead of the counter.
  tx[0] = static_cast<uint8_t>(conn.seq_num + 1);
  tx[1] = 'L';
  tx[2] = 2;
  conn.send_command();

  // Begun at 7, the two requests before have brought seq_num to 9, so this one carries 10.
  tx[0] = static_cast<uint8_t>(conn.seq_num + 1);
  tx[1] = 'w';
  tx[2] = 16;
  tx[3] = 35;
  for (int i = 0; i < 16; ++i) tx[4 + i] = static_cast<uint8_t>(i + 1);
  conn.send_command();
}

}  // namespace vantrel
