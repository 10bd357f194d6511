#pragma once

#include <string>

#include "core/comm/si_functions.h"

namespace vantrel {

// The driver library, bound by name at run time: all nine functions or none.
struct UsbDriver {
  SI_GetNumDevices_t SI_GetNumDevices = nullptr;
  SI_GetProductString_t SI_GetProductString = nullptr;
  SI_SetTimeouts_t SI_SetTimeouts = nullptr;
  SI_Open_t SI_Open = nullptr;
  SI_Close_t SI_Close = nullptr;
  SI_FlushBuffers_t SI_FlushBuffers = nullptr;
  SI_Write_t SI_Write = nullptr;
  SI_Read_t SI_Read = nullptr;
  SI_CheckRXQueue_t SI_CheckRXQueue = nullptr;

  // Loads `library` (a path or a name the system's loader finds). On failure
  // nothing stays bound and `error` says why.
  bool load(const std::string& library, std::string& error);
  void unload();
  bool loaded() const { return module_ != nullptr; }

  UsbDriver() = default;
  UsbDriver(const UsbDriver&) = delete;
  UsbDriver& operator=(const UsbDriver&) = delete;
  ~UsbDriver() { unload(); }

 private:
  void* module_ = nullptr;
};

// The program-wide binding used by the connection and the test panel.
UsbDriver& usb_driver();

// The library to load: VANTREL_USB_LIBRARY when set, else the platform's
// usual name of the vendor library.
std::string default_usb_library();

// Called first thing by each program: on Windows, libraries are looked for
// only in the program's folder and the system's from then on, so none can
// be planted in the current folder. Elsewhere it does nothing: the system's
// loader never searches the current folder for a bare name.
void restrict_library_search();

// Binds the program-wide driver to `library`, ending the program with a
// message naming the library and the reason when that fails, and how to
// name another: the driver's own, or the simulated unit to work without one.
void bind_usb_driver(const std::string& library);

// Where the simulated unit's library stands when it is installed: beside
// the program.
std::string simulated_unit_library();

inline constexpr const char* kDriverLibraryHint =
    "Name the unit's driver library in the environment variable VANTREL_USB_LIBRARY (a path "
    "or a library name); to work without a unit, name the simulated unit: "
    "VANTREL_USB_LIBRARY=";

}  // namespace vantrel
