#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/comm/answer_wait.h"
#include "core/comm/driver_status.h"
#include "core/comm/usb_driver.h"

namespace vantrel {

inline constexpr int kPacketSize = 24;
// The most devices searched, whatever count the driver reports: no real
// machine comes near it (a USB bus addresses at most 127 devices, hubs
// included, and a PC has a handful of buses), while a broken driver's count
// of 4,294,967,295 would take minutes to search.
inline constexpr uint32_t kMaxDevices = 1024;
inline constexpr const char* kDeviceString = "vantrel";

// The connection to the unit: the open handle, both packet buffers and the
// sequence number. Every exchange runs to completion on the calling thread;
// nothing else touches these buffers meanwhile.
struct Connection {
  explicit Connection(UsbDriver& driver = usb_driver()) : driver(&driver) {}

  UsbDriver* driver;
  void* device_handle = nullptr;
  int32_t device_number = 0;
  uint8_t seq_num = 1;
  uint8_t tx_packet[kPacketSize] = {};
  uint8_t rx_packet[kPacketSize] = {};
  int16_t last_status = 0;
  uint8_t app_status = 0;
  std::string app_name;
  bool application_asked = false;  // app_status and app_name hold the unit's answer

  // How long to wait for an answer before the exchange counts as a failed
  // read. The erase command takes long on a real flash.
  std::chrono::milliseconds response_limit{10000};
  std::chrono::milliseconds erase_response_limit{60000};
  // How long the unit typically takes to answer, learned as it answers.
  AnswerPace answer_pace;

  // How many devices the driver reports; false when it cannot say. At most
  // searched_devices(count) of them are ever looked at.
  bool count_devices(uint32_t& count);
  // The product string of device `number`; empty when it cannot be read.
  std::string product_string(uint32_t number);

  // The numbers of the devices answering `device_string`, in rising order;
  // empty when none does or the count fails. No device is opened.
  std::vector<uint32_t> find_devices(const std::string& device_string = kDeviceString);
  // True when exactly one device answers `device_string`; sets
  // device_number. Several are no silent choice: the caller names one
  // (choose_device) or asks which (start_up).
  bool find_device(const std::string& device_string = kDeviceString);
  // True when device `number` is attached and answers `device_string`; sets
  // device_number. For serving one chosen unit of several.
  bool choose_device(uint32_t number, const std::string& device_string = kDeviceString);
  // Sets the driver's 5 ms time-outs and opens device_number; a failure is
  // fatal, and so is an open that does not return (the watchdog).
  void open_device();
  void close_device();

  // Sends tx_packet as it stands and fills rx_packet. Returns only after a
  // good exchange and then advances seq_num; every failure is fatal, and so
  // is a driver call that does not return (the watchdog).
  void send_command();

  // Commands 'A' and 'a' (read_application_status, read_application_name):
  // sets app_status and app_name.
  void query_application();

  // One bare transfer of kPacketSize bytes each way, for the test panel's
  // raw exchange: no flush, no sequence byte, no wait for the receive queue,
  // so the answer must come within the driver's read time-out. A status
  // other than 0 or a short count ends the program with the raw exchange's
  // message (raw_write_failed_message, raw_read_failed_message); a driver
  // call that does not return, with the read failure's, as in any exchange
  // (the watchdog).
  void raw_write(uint8_t* packet);
  void raw_read(uint8_t* packet);

 private:
  struct Transfer {
    int status = 0;
    uint32_t count = 0;
  };
  // SI_Write and SI_Read take the same arguments.
  Transfer raw_transfer(SI_Write_t call, uint8_t* packet);

 public:
  // A driver status, kept as the 16-bit value the test panel shows.
  void note_status(int status) { last_status = static_cast<int16_t>(status); }
};

// The program-wide connection. Tests make their own Connection instead.
Connection& connection();

// How many of `count` reported devices are searched.
inline uint32_t searched_devices(uint32_t count) {
  return count < kMaxDevices ? count : kMaxDevices;
}

// The characters of a zero-ended byte buffer, at most 256.
std::string bytes_to_string(const uint8_t* buffer);
// Sets elements 0..count-1 of buffer to value.
void fill_bytes(uint8_t* buffer, uint8_t value, int32_t count);
// The text reply of 'a', 'v' and 's': count in byte 2, characters from byte 3;
// a count above 21 gives the 21 characters the packet holds.
std::string text_reply(const uint8_t* rx_packet);

}  // namespace vantrel
