#include "core/comm/connection.h"

#include <algorithm>
#include <cstring>

#include "core/comm/commands.h"
#include "core/comm/watchdog.h"
#include "core/common/fatal.h"
#include "core/common/interrupt.h"

namespace vantrel {

Connection& connection() {
  static Connection conn;
  return conn;
}

bool Connection::count_devices(uint32_t& count) {
  count = 0;
  const int status = driver->SI_GetNumDevices(&count);
  note_status(status);
  return status == kDriverSuccess;
}

std::string Connection::product_string(uint32_t number) {
  // A fresh buffer for every device: one whose string cannot be read must
  // not show the previous device's.
  uint8_t buffer[257] = {};
  const int status = driver->SI_GetProductString(number, buffer, 0);
  note_status(status);
  return status == kDriverSuccess ? bytes_to_string(buffer) : std::string();
}

std::vector<uint32_t> Connection::find_devices(const std::string& device_string) {
  std::vector<uint32_t> found;
  uint32_t count = 0;
  if (!count_devices(count)) return found;
  for (uint32_t i = 0; i < searched_devices(count); ++i)
    if (product_string(i) == device_string) found.push_back(i);
  return found;
}

bool Connection::find_device(const std::string& device_string) {
  const std::vector<uint32_t> found = find_devices(device_string);
  if (found.size() != 1) return false;
  device_number = static_cast<int32_t>(found[0]);
  return true;
}

bool Connection::choose_device(uint32_t number, const std::string& device_string) {
  uint32_t count = 0;
  if (!count_devices(count) || number >= searched_devices(count)) return false;
  if (product_string(number) != device_string) return false;
  device_number = static_cast<int32_t>(number);
  return true;
}

void Connection::open_device() {
  WatchedCalls watched(response_limit);
  note_status(driver->SI_SetTimeouts(5, 5));
  int status = driver->SI_Open(static_cast<uint32_t>(device_number), &device_handle);
  note_status(status);
  // A unit found that does not open is held by another program, as the
  // search of several units takes it to be; the driver says no more (which
  // program holds it is not known).
  if (status != kDriverSuccess)
    fatal_error(std::string(kOpenFailedMessage) + " Device " + std::to_string(device_number) +
                " is held by another program.");
}

void Connection::close_device() {
  if (device_handle) driver->SI_Close(device_handle);
  device_handle = nullptr;
}

void Connection::send_command() {
  // A stop request (Ctrl-C, a signal) ends an operation here, between two
  // exchanges, never in the middle of one.
  check_interrupt();
  const auto limit = tx_packet[1] == 'E' ? erase_response_limit : response_limit;
  WatchedCalls watched(limit);
  driver->SI_FlushBuffers(device_handle, 1, 1);

  uint32_t written = 0;
  int status = driver->SI_Write(device_handle, tx_packet, kPacketSize, &written, nullptr);
  note_status(status);
  if (status != kDriverSuccess || written != kPacketSize) fatal_error(kWriteFailedMessage);

  // The clock is looked at after every check: a slow queue check must not
  // stretch the limit.
  AnswerWait wait(answer_pace);
  const auto deadline = wait.sent() + limit;
  uint32_t waiting = 0;
  uint32_t read = 0;
  bool was_read = false;
  for (;;) {
    uint32_t queue_status = 0;
    status = driver->SI_CheckRXQueue(device_handle, &waiting, &queue_status);
    note_status(status);
    if (status != kDriverSuccess || waiting >= kPacketSize) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) fatal_error(kReadFailedMessage);
    if (!wait.pause(now)) continue;
    // The answer is due within the driver's read time-out: the read blocks
    // until it comes. One that is not there by then is waited for as before.
    read = 0;
    status = driver->SI_Read(device_handle, rx_packet, kPacketSize, &read, nullptr);
    note_status(status);
    if (status == kDriverReadTimedOut && read == 0) continue;
    was_read = true;
    break;
  }
  if (status == kDriverSuccess) wait.answered();

  if (!was_read) {
    status = driver->SI_Read(device_handle, rx_packet, kPacketSize, &read, nullptr);
    note_status(status);
  }
  if (status != kDriverSuccess || read != kPacketSize) fatal_error(kReadFailedMessage);

  if (rx_packet[0] != tx_packet[0])
    fatal_error(sequence_failed_message(rx_packet[0], tx_packet[0]));

  seq_num = seq_num == 254 ? 0 : static_cast<uint8_t>(seq_num + 1);
}

void Connection::query_application() {
  app_name.clear();
  app_status = read_application_status(*this);
  app_name = read_application_name(*this);
  application_asked = true;
}

void Connection::raw_write(uint8_t* packet) {
  const Transfer t = raw_transfer(driver->SI_Write, packet);
  if (t.status != kDriverSuccess || t.count != kPacketSize)
    fatal_error(raw_write_failed_message(t.count, kPacketSize));
}

void Connection::raw_read(uint8_t* packet) {
  const Transfer t = raw_transfer(driver->SI_Read, packet);
  if (t.status != kDriverSuccess || t.count != kPacketSize)
    fatal_error(raw_read_failed_message(t.count, kPacketSize, last_status));
}

Connection::Transfer Connection::raw_transfer(SI_Write_t call, uint8_t* packet) {
  WatchedCalls watched(response_limit);
  Transfer t;
  t.status = call(device_handle, packet, kPacketSize, &t.count, nullptr);
  note_status(t.status);
  return t;
}

std::string bytes_to_string(const uint8_t* buffer) {
  std::string text;
  for (int i = 0; i < 256 && buffer[i] != 0; ++i) text += static_cast<char>(buffer[i]);
  return text;
}

void fill_bytes(uint8_t* buffer, uint8_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) buffer[i] = value;
}

std::string text_reply(const uint8_t* rx_packet) {
  int n = std::min<int>(rx_packet[2], kPacketSize - 3);
  return std::string(reinterpret_cast<const char*>(rx_packet + 3), static_cast<std::size_t>(n));
}

}  // namespace vantrel
