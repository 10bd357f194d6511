#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/comm/usb_driver.h"

namespace vantrel::test {

// An in-process unit for replies the simulated unit would never give:
// commands are echoed with a set body, the raw exchange answers the set body
// as it is. Counts the calls the raw exchange must not
// make, and can fail a write or a read.
struct FakeUnit {
  static inline uint8_t body[24] = {};
  static inline uint8_t last[24] = {};
  static inline std::vector<std::vector<uint8_t>> sent;
  static inline int flushes = 0;
  static inline int polls = 0;
  static inline int write_status = 0;
  static inline uint32_t write_count = 24;
  static inline int read_status = 0;
  static inline uint32_t read_count = 24;

  static int count(uint32_t* n) {
    *n = 1;
    return 0;
  }
  static int product(uint32_t, void* b, uint32_t) {
    std::strcpy(static_cast<char*>(b), "vantrel");
    return 0;
  }
  static int timeouts(uint32_t, uint32_t) { return 0; }
  static int open(uint32_t, void** h) {
    *h = &body;
    return 0;
  }
  static int close(void*) { return 0; }
  static int flush(void*, uint8_t, uint8_t) {
    ++flushes;
    return 0;
  }
  static int write(void*, void* b, uint32_t, uint32_t* w, void*) {
    std::memcpy(last, b, 24);
    sent.emplace_back(last, last + 24);
    *w = write_count;
    return write_status;
  }
  static int read(void*, void* b, uint32_t, uint32_t* r, void*) {
    std::memcpy(b, body, read_count);
    // Commands (a letter in byte 1) get their sequence byte echoed.
    if (last[1] > 1) static_cast<uint8_t*>(b)[0] = last[0];
    *r = read_count;
    return read_status;
  }
  static int queue(void*, uint32_t* n, uint32_t*) {
    ++polls;
    *n = 24;
    return 0;
  }

  // Binds `d` to the fake and clears what the last test left.
  static void reset(UsbDriver& d) {
    d.SI_GetNumDevices = count;
    d.SI_GetProductString = product;
    d.SI_SetTimeouts = timeouts;
    d.SI_Open = open;
    d.SI_Close = close;
    d.SI_FlushBuffers = flush;
    d.SI_Write = write;
    d.SI_Read = read;
    d.SI_CheckRXQueue = queue;
    std::memset(body, 0, 24);
    std::memset(last, 0, 24);
    sent.clear();
    flushes = polls = 0;
    write_status = read_status = 0;
    write_count = read_count = 24;
  }
};

}  // namespace vantrel::test
