// A library that only leaves a mark: when it is loaded, it creates the file
// VANTREL_MARKER_FILE names, followed by "-" and its own file name. Copied
// under the driver library's name, it stands for a library planted where the
// programs must never look (tests/windows/run-wine-tests). When
// VANTREL_MARKER_LOAD names another library, it loads that one by its bare
// name, as a driver library loads the libraries it needs: the search then
// goes where the program allowed, and a copy planted in the current folder
// shows whether that was searched.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char mark[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableA("VANTREL_MARKER_FILE", mark, sizeof mark);
  if (n == 0 || n >= sizeof mark) return TRUE;
  char own[MAX_PATH * 2] = {};
  const DWORD own_length = GetModuleFileNameA(self, own, sizeof own);
  std::string name(own, own_length);
  name = name.substr(name.find_last_of("\\/") + 1);
  const std::string path = std::string(mark) + "-" + name;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  char other[MAX_PATH] = {};
  const DWORD m = GetEnvironmentVariableA("VANTREL_MARKER_LOAD", other, sizeof other);
  if (m > 0 && m < sizeof other && lstrcmpiA(other, name.c_str()) != 0) LoadLibraryA(other);
  return TRUE;
}
