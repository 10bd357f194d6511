/*
 * Asks the system for the executable's path and keeps its folder; also reads environment
 * variables.
 */
#include "core/common/app_paths.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantrel {

std::string program_dir() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  std::filesystem::path exe(std::wstring(buffer, n));
  return exe.parent_path().string() + "\\";
#else
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link falls back to the current folder.
  if (ec) return "./";
  return exe.parent_path().string() + "/";
#endif
}

std::string env_value(const char* name) {
  const char* v = std::getenv(name);
  // A std::string must not be built from the null of an unset variable.
  return v ? std::string(v) : std::string();
}

}  // namespace vantrel
