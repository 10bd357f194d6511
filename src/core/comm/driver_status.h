#pragma once

// The driver boundary's one list: the status values a driver call returns
// and what the program says when a driver call or an exchange fails. It
// includes nothing of the project and nothing of Qt, so the simulated unit
// returns the same values the program reads.

#include <cstdint>
#include <string>

namespace vantrel {

// A driver call's status. 0 is success and every other value a failure; the
// program tells failures apart only by which call returned them, and shows
// the value itself only in the test panel's read message ("S= 18" for a read
// that timed out). The simulated unit returns these.
enum DriverStatus : int {
  kDriverSuccess = 0,
  kDriverInvalidHandle = 1,
  kDriverReadError = 2,
  kDriverSystemError = 3,
  kDriverWriteError = 4,
  kDriverReadTimedOut = 0x12,
  kDriverDeviceNotFound = 0xFF,
};

// The messages a failure ends the program with.

// The search: the count fails, or no single device answers the device string.
inline constexpr const char* kFindFailedMessage =
    "Error finding Vantrel MRZ-3 USB device. Reset hardware and try again.";
// SI_Open does not give status 0.
inline constexpr const char* kOpenFailedMessage =
    "Error opening Vantrel MRZ-3 USB device. Reset hardware and try again.";
// An exchange's write: a status other than 0 or fewer than 24 bytes written.
inline constexpr const char* kWriteFailedMessage =
    "Error writing to USB.  Application is exiting. Reset hardware and try again.";
// An exchange's wait or read: no answer within the limit, a status other than
// 0, fewer than 24 bytes read; also a driver call that does not return.
inline constexpr const char* kReadFailedMessage =
    "Error reading from USB. Application is exiting. Reset hardware and try again.";

// The answer echoes another sequence byte than the request carried:
// "Error executing command  Seqnum R=  130 Seqnum T=  2".
std::string sequence_failed_message(uint8_t received, uint8_t sent);
// The test panel's raw write or read: the count moved (and for a read the
// driver's status) in the words the panel has always used, both beginning
// "Error writing to USB.".
std::string raw_write_failed_message(uint32_t written, int packet_size);
std::string raw_read_failed_message(uint32_t read, int packet_size, int16_t status);

}  // namespace vantrel
