// Eight of the nine driver functions: SI_CheckRXQueue is missing.
#include "core/comm/si_functions.h"

// C linkage keeps each name unmangled, and default visibility exports it even when the build hides
// symbols, so a lookup by name finds these eight functions and fails for the ninth alone.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int SI_GetNumDevices(uint32_t* n) {
  *n = 0;
  return 0;
}
EXPORT int SI_GetProductString(uint32_t, void*, uint32_t) {
  return 0;
}
EXPORT int SI_SetTimeouts(uint32_t, uint32_t) {
  return 0;
}
EXPORT int SI_Open(uint32_t, void**) {
  return 0;
}
EXPORT int SI_Close(void*) {
  return 0;
}
EXPORT int SI_FlushBuffers(void*, uint8_t, uint8_t) {
  return 0;
}
EXPORT int SI_Write(void*, void*, uint32_t, uint32_t*, void*) {
  return 0;
}
EXPORT int SI_Read(void*, void*, uint32_t, uint32_t*, void*) {
  return 0;
}
