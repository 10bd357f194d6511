#include "core/comm/usb_driver.h"

#include "core/common/app_paths.h"
#include "core/common/fatal.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <system_error>
#else
#include <dlfcn.h>
#endif

namespace vantrel {
namespace {

#ifdef _WIN32
std::string windows_error_text(DWORD code) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = 0;
  return n ? std::string(text) : "Windows error " + std::to_string(code);
}

// Where the driver may come from. A bare name is looked for beside the
// program and in the system folder only: never in the current folder or
// along PATH, where a library of the same name could have been planted (a
// folder of downloaded files, a network share). A name with a folder is the
// user's own choice and is loaded as given; its own folder is searched for
// what it needs in turn.
void* open_module(const std::string& name, std::string& error) {
  const int n = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  const std::filesystem::path given(wide);
  HMODULE m = nullptr;
  if (given.has_parent_path()) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(given, ec);
    m = LoadLibraryExW((ec ? given : full).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  } else {
    m = LoadLibraryExW(given.c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  if (!m) error = windows_error_text(GetLastError());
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

void restrict_library_search() {
#ifdef _WIN32
  // Every library loaded from now on comes from the program's folder or the
  // system's, not from the current folder or PATH.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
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
