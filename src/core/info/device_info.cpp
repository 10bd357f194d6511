/*
 * Gathers the version window's data from two exchanges with the unit and the connection's
 * remembered application state, and words error codes and version numbers.
 */
#include "core/info/device_info.h"

#include "core/comm/commands.h"
#include "version.h"

namespace vantrel {

// The application must have been queried on this connection before, as app_status and app_name are
// used as they stand.
VersionInfo read_version_info(Connection& conn) {
  VersionInfo info;
  info.monitor_version = read_monitor_version(conn);
  info.application_valid = application_status_valid(conn.app_status);
  info.application = info.application_valid ? conn.app_name : kInvalidVersionText;
  info.serial_number = read_serial_number(conn);
  return info;
}

std::string error_code_text(uint8_t code) {
  switch (code) {
    case 0:
      return " ERRORCODE= 0 - No Error";
    case 1:
      return " ERRORCODE= 1 - Invalid application or no application loaded";
    // Covers every code from 2 to 255.
    default:
      return " Unknown error - Power-up unit with USB disconnected to set the error code";
  }
}

std::string version_line(int major, int minor, int revision) {
  return "Version " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(revision);
}

std::string program_version_line() {
  return version_line(kVersionMajor, kVersionMinor, kVersionRevision);
}

}  // namespace vantrel
