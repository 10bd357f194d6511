// setenv and unsetenv for the tests' Windows build: the C runtime of mingw-w64
// offers _putenv_s only. Included into every test source of that build, so
// the tests set variables the same way on both systems.
#pragma once

#include <cstdlib>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name)) return 0;
  return _putenv_s(name, value);
}

// An empty value removes the variable on Windows.
inline int unsetenv(const char* name) {
  return _putenv_s(name, "");
}
