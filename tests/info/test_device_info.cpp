/*
 * Pins the exact wording that the device information helpers give for error codes and version
 * numbers, and the range of application status values they accept.
 */
#include <gtest/gtest.h>

#include "core/info/device_info.h"

using namespace vantrel;

TEST(DeviceInfo, ErrorCodeTexts) {
  const std::string unknown =
      " Unknown error - Power-up unit with USB disconnected to set the error code";
  struct {
    uint8_t code;
    std::string text;
  } cases[] = {
      {0, " ERRORCODE= 0 - No Error"},
      {1, " ERRORCODE= 1 - Invalid application or no application loaded"},
      {2, unknown},
      {0xFF, unknown},  // an erased EEPROM
  };
  for (auto& c : cases) EXPECT_EQ(error_code_text(c.code), c.text) << int(c.code);
}

TEST(DeviceInfo, VersionLineShowsEveryNumber) {
  EXPECT_EQ(version_line(1, 1, 0), "Version 1.1.0");
  EXPECT_EQ(version_line(2, 10, 7), "Version 2.10.7");
}

// Checks both sides of the boundary, 2 and 3, and 255, the largest value a byte can hold.
TEST(DeviceInfo, StatusesAbove2AreInvalid) {
  EXPECT_TRUE(application_status_valid(0));
  EXPECT_TRUE(application_status_valid(2));
  EXPECT_FALSE(application_status_valid(3));
  EXPECT_FALSE(application_status_valid(255));
}
