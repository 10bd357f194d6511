#pragma once

// The nine functions of the USB driver library, in the form the library
// exports them. Status 0 is success. On Windows the library uses the stdcall
// convention. Shared by the binding and by the simulated unit that provides
// the same functions.

#include <cstdint>

#ifdef _WIN32
#define VANTREL_SI_CALL __stdcall
#else
#define VANTREL_SI_CALL
#endif

extern "C" {
using SI_GetNumDevices_t = int(VANTREL_SI_CALL*)(uint32_t* num_devices);
using SI_GetProductString_t = int(VANTREL_SI_CALL*)(uint32_t device_num, void* buffer,
                                                    uint32_t options);
using SI_SetTimeouts_t = int(VANTREL_SI_CALL*)(uint32_t read_timeout_ms, uint32_t write_timeout_ms);
using SI_Open_t = int(VANTREL_SI_CALL*)(uint32_t device_num, void** handle);
using SI_Close_t = int(VANTREL_SI_CALL*)(void* handle);
using SI_FlushBuffers_t = int(VANTREL_SI_CALL*)(void* handle, uint8_t flush_transmit,
                                                uint8_t flush_receive);
using SI_Write_t = int(VANTREL_SI_CALL*)(void* handle, void* buffer, uint32_t bytes_to_write,
                                         uint32_t* bytes_written, void* overlapped);
using SI_Read_t = int(VANTREL_SI_CALL*)(void* handle, void* buffer, uint32_t bytes_to_read,
                                        uint32_t* bytes_read, void* overlapped);
using SI_CheckRXQueue_t = int(VANTREL_SI_CALL*)(void* handle, uint32_t* bytes_in_queue,
                                                uint32_t* queue_status);
}
