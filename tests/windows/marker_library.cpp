// A library that only leaves a mark: when it is loaded, it creates the file
// that VANTREL_MARKER_FILE names. Copied under the driver library's name, it
// stands for a library planted where the programs must never look
// (tests/windows/run-wine-tests).
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableA("VANTREL_MARKER_FILE", path, sizeof path);
  if (n == 0 || n >= sizeof path) return TRUE;
  HANDLE file =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
