#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

enum class FailKind {
  short_write,
  write_status,
  no_answer,
  queue_status,
  read_status,
  short_read,
  bad_seq,
  // The driver call never returns: the flush before, the write of, the queue
  // check after, or the read of the N-th exchange.
  hang_flush,
  hang_write,
  hang_queue,
  hang_read
};

struct Settings {
  std::vector<std::string> devices{"vantrel"};
  int count_status = 0;
  int open_status = 0;
  long latency_us = 0;
  long queue_delay_us = 0;      // each SI_CheckRXQueue takes this long
  long long device_count = -1;  // reported by SI_GetNumDevices; -1: as many as `devices`
  bool hang_open = false;       // SI_Open never returns
  bool reject_set = false;
  uint32_t reject_lo = 0, reject_hi = 0;
  std::map<long, FailKind> fails;  // by 1-based SI_Write number since SI_Open
  // The device whose exchanges `fails` fails; -1: every device. One unit of
  // several fails while the others go on.
  long long fail_device = -1;
  std::set<int> worn;  // EEPROM addresses whose 'W' leaves the old value
  std::string trace;
  // While this file exists, an opened unit stays held (SI_Close and the
  // program's end wait): a test starts a second program against a unit
  // certainly held, however slowly that program starts.
  std::string hold;
};

// Parses "key=value;key=value". On a bad setting returns false with `error`.
bool parse_settings(const std::string& text, Settings& settings, std::string& error);

}  // namespace sim
