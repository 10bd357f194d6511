/*
 * Words the failure messages that carry numbers from the failed call. The functions only build the
 * text; ending the program with it is left to the caller.
 */
#include "core/comm/driver_status.h"

#include "core/common/text.h"

namespace vantrel {
namespace {

// Starts with the full stop, since it follows directly on "bytes" or the status value.
constexpr const char* kAbortTail = ". Application is aborting. Reset hardware and try again.";

}  // namespace

std::string sequence_failed_message(uint8_t received, uint8_t sent) {
  return "Error executing command  Seqnum R= " + number_text(received) +
         " Seqnum T= " + number_text(sent);
}

std::string raw_write_failed_message(uint32_t written, int packet_size) {
  return "Error writing to USB. Wrote " + number_text(static_cast<long>(written)) + " of " +
         number_text(packet_size) + " bytes" + kAbortTail;
}

std::string raw_read_failed_message(uint32_t read, int packet_size, int16_t status) {
  // The number brings its own leading blank, so status 18 reads "S= 18".
  return "Error writing to USB. Read " + number_text(static_cast<long>(read)) + " of " +
         number_text(packet_size) + " bytes S=" + number_text(status) + kAbortTail;
}

}  // namespace vantrel
