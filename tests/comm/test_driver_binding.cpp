/*
 * Checks that binding a driver library is all or nothing: load() fills the whole set of function
 * pointers, or reports an error and leaves the driver unloaded. bind_usb_driver() must fail
 * fatally rather than return, and default_usb_library() must prefer the environment to the
 * platform's own file name.
 */
#include <gtest/gtest.h>

#include "core/comm/usb_driver.h"
#include "support/fatal_catcher.h"

using namespace vantrel;

TEST(DriverBinding, BindsAllNineFunctionsOfAnotherLibrary) {
  UsbDriver d;
  std::string error;
  ASSERT_TRUE(d.load(VANTREL_SIM_LIBRARY, error)) << error;
  EXPECT_TRUE(d.SI_GetNumDevices && d.SI_GetProductString && d.SI_SetTimeouts && d.SI_Open &&
              d.SI_Close && d.SI_FlushBuffers && d.SI_Write && d.SI_Read && d.SI_CheckRXQueue);
  d.unload();
  EXPECT_FALSE(d.loaded());
  // A pointer kept after unload() would lead into a library that may no longer be mapped.
  EXPECT_EQ(d.SI_Open, nullptr);
}

TEST(DriverBinding, LibraryMissingAFunctionIsRefusedWhole) {
  UsbDriver d;
  std::string error;
  EXPECT_FALSE(d.load(VANTREL_PARTIAL_DRIVER, error));
  EXPECT_NE(error.find("SI_CheckRXQueue"), std::string::npos) << error;
  EXPECT_FALSE(d.loaded());
  EXPECT_EQ(d.SI_GetNumDevices, nullptr);
}

TEST(DriverBinding, FailureToBindIsFatalAndNamesTheLibrary) {
  test::install_test_handlers();
  try {
    bind_usb_driver("/nonexistent/libSiUSBXp.so");
    FAIL() << "binding a missing library returned";
  } catch (const test::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("\"/nonexistent/libSiUSBXp.so\""), std::string::npos)
        << e.what();
  }
}

TEST(DriverBinding, EnvironmentNamesTheLibrary) {
  setenv("VANTREL_USB_LIBRARY", "/opt/x/libother.so", 1);
  EXPECT_EQ(default_usb_library(), "/opt/x/libother.so");
  // The variable is process-wide; left set, it would still override the default checked next.
  unsetenv("VANTREL_USB_LIBRARY");
#ifdef _WIN32
  EXPECT_EQ(default_usb_library(), "SiUSBXp.dll");
#else
  EXPECT_EQ(default_usb_library(), "libSiUSBXp.so");
#endif
}
