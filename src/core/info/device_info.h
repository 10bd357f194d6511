#pragma once

#include <cstdint>
#include <string>

#include "core/comm/connection.h"

namespace vantrel {

// What the version window shows. Texts are as the unit sent them
// (Windows-1252).
struct VersionInfo {
  std::string monitor_version;  // 'v'
  std::string application;      // app_name, or kInvalidVersionText
  bool application_valid = true;
  std::string serial_number;  // 's'
};

inline constexpr const char* kInvalidVersionText = "Invalid version";

// Asks the unit for its monitor version and serial number ('v', then 's') and
// takes the application from what the last application query reported; the
// unit is not asked for it again.
VersionInfo read_version_info(Connection& conn);

// An application status above 2 means the unit holds no usable application.
inline bool application_status_valid(uint8_t app_status) {
  return app_status < 3;
}

// The meaning of the error code byte the unit keeps at kErrorCodeAddress.
std::string error_code_text(uint8_t code);

// "Version 1.1.0": the revision is shown even when it is 0.
std::string version_line(int major, int minor, int revision);
// The line for this build.
std::string program_version_line();

inline constexpr const char* kProgramDescription = "Vantrel USB Application Interface";

}  // namespace vantrel
