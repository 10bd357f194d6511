/*
 * Builds each command in the connection's tx_packet, runs one exchange through send_command and
 * picks the result out of rx_packet. Because send_command returns only after a good exchange, the
 * answer is read without a further check, and it must be read before the next command overwrites
 * it.
 */
#include "core/comm/commands.h"

#include <cstring>

#include "core/common/fatal.h"

namespace vantrel {
namespace {

void begin(Connection& conn, char code) {
  conn.tx_packet[0] = conn.seq_num;
  conn.tx_packet[1] = static_cast<uint8_t>(code);
}

// Takes an int so that a flash address above 32767 stays positive: 0x8000 goes out as 0x80, 0x00.
void put_address(Connection& conn, int address) {
  conn.tx_packet[2] = static_cast<uint8_t>(address / 256);
  conn.tx_packet[3] = static_cast<uint8_t>(address & 0xFF);
}

// The reply is copied into the string, so it outlives the next exchange.
std::string text_command(Connection& conn, char code) {
  begin(conn, code);
  conn.send_command();
  return text_reply(conn.rx_packet);
}

}  // namespace

uint8_t read_eeprom_byte(int16_t address, Connection& conn) {
  begin(conn, 'R');
  put_address(conn, address);
  conn.send_command();
  return conn.rx_packet[4];
}

void write_eeprom_byte(int16_t address, uint8_t value, Connection& conn) {
  begin(conn, 'W');
  put_address(conn, address);
  conn.tx_packet[4] = value;
  conn.send_command();
}

void erase_flash(Connection& conn) {
  begin(conn, 'E');
  conn.send_command();
}

bool write_flash_record(uint16_t address, uint8_t record_type, std::span<const uint8_t> data,
                        Connection& conn) {
  // A longer record would run past the packet; the loader splits records, so
  // this is a fault of the caller.
  if (data.size() > kMaxRecordData) fatal_error("A flash record of more than 18 bytes was sent.");
  begin(conn, 'F');
  put_address(conn, address);
  conn.tx_packet[4] = static_cast<uint8_t>(data.size());
  conn.tx_packet[5] = record_type;
  // An empty span may hold a null pointer, which memcpy must not get even for zero bytes.
  if (!data.empty()) std::memcpy(conn.tx_packet + 6, data.data(), data.size());
  conn.send_command();
  // A refused record is reported to the caller; a failed exchange never gets this far.
  return conn.rx_packet[2] != 1;
}

std::string read_monitor_version(Connection& conn) {
  return text_command(conn, 'v');
}
std::string read_serial_number(Connection& conn) {
  return text_command(conn, 's');
}

uint8_t read_application_status(Connection& conn) {
  begin(conn, 'A');
  conn.send_command();
  return conn.rx_packet[1];
}

std::string read_application_name(Connection& conn) {
  return text_command(conn, 'a');
}

}  // namespace vantrel
