#include "core/comm/usb_driver.h"

#include "core/common/app_paths.h"
#include "core/common/fatal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vantrel {
namespace {

#ifdef _WIN32
void* open_module(const std::string& name, std::string& error) {
  HMODULE m = LoadLibraryA(name.c_str());
  if (!m) {
    DWORD code = GetLastError();
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.'))
      text[--n] = 0;
    error = n ? std::string(text) : "Windows error " + std::to_string(code);
  }
  return reinterpret_cast<void*>(m);
}
void* find_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void close_module(void* module) {
  FreeLibrary(static_cast<HMODULE>(module));
}
#else
void* open_module(const std::string& name, std::string& error) {
  void* m = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m) error = dlerror();
  return m;
}
void* find_symbol(void* module, const char* name) {
  return dlsym(module, name);
}
void close_module(void* module) {
  dlclose(module);
}
#endif

template <typename F>
bool bind(void* module, const char* name, F& slot, std::string& error) {
  void* p = find_symbol(module, name);
  if (!p) {
    error = std::string("the function ") + name + " is missing";
    return false;
  }
  slot = reinterpret_cast<F>(p);
  return true;
}

}  // namespace

bool UsbDriver::load(const std::string& library, std::string& error) {
  unload();
  void* m = open_module(library, error);
  if (!m) return false;
  bool ok = bind(m, "SI_GetNumDevices", SI_GetNumDevices, error) &&
            bind(m, "SI_GetProductString", SI_GetProductString, error) &&
            bind(m, "SI_SetTimeouts", SI_SetTimeouts, error) &&
            bind(m, "SI_Open", SI_Open, error) && bind(m, "SI_Close", SI_Close, error) &&
            bind(m, "SI_FlushBuffers", SI_FlushBuffers, error) &&
            bind(m, "SI_Write", SI_Write, error) && bind(m, "SI_Read", SI_Read, error) &&
            bind(m, "SI_CheckRXQueue", SI_CheckRXQueue, error);
  module_ = m;
  if (!ok) unload();
  return ok;
}

void UsbDriver::unload() {
  if (module_) close_module(module_);
  module_ = nullptr;
  SI_GetNumDevices = nullptr;
  SI_GetProductString = nullptr;
  SI_SetTimeouts = nullptr;
  SI_Open = nullptr;
  SI_Close = nullptr;
  SI_FlushBuffers = nullptr;
  SI_Write = nullptr;
  SI_Read = nullptr;
  SI_CheckRXQueue = nullptr;
}

UsbDriver& usb_driver() {
  static UsbDriver driver;
  return driver;
}

std::string default_usb_library() {
  std::string named = env_value("VANTREL_USB_LIBRARY");
  if (!named.empty()) return named;
#ifdef _WIN32
  return "SiUSBXp.dll";
#else
  return "libSiUSBXp.so";
#endif
}

void bind_usb_driver(const std::string& library) {
  std::string error;
  if (!usb_driver().load(library, error))
    fatal_error("The USB driver library \"" + library + "\" cannot be used: " + error + ". " +
                kDriverLibraryHint + simulated_unit_library() + ".");
}

std::string simulated_unit_library() {
#ifdef _WIN32
  return program_dir() + "vantrel-sim.dll";
#else
  return program_dir() + "libvantrel-sim.so";
#endif
}

}  // namespace vantrel
