// The nine driver functions, served by the simulated unit.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/comm/driver_status.h"
#include "core/comm/si_functions.h"
#include "sim_settings.h"
#include "sim_unit.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#ifdef _WIN32
#define SIM_EXPORT extern "C"
#else
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The statuses the program reads a driver call's result by.
using vantrel::kDriverDeviceNotFound;
using vantrel::kDriverInvalidHandle;
using vantrel::kDriverReadError;
using vantrel::kDriverReadTimedOut;
using vantrel::kDriverSuccess;
using vantrel::kDriverSystemError;
using vantrel::kDriverWriteError;

struct Driver {
  bool ready = false;
  sim::Settings settings;
  std::string folder;
  std::unique_ptr<sim::Unit> unit;  // the open device's unit
  std::FILE* trace = nullptr;
  long writes = 0;  // SI_Write calls since SI_Open
  // The settings' `fail` applies to the device open (fail_device).
  const std::map<long, sim::FailKind>* fails = &no_fails;
  static inline const std::map<long, sim::FailKind> no_fails;
  uint32_t read_timeout_ms = 0;
  // The pending response and when it becomes visible to the host.
  bool pending = false;
  bool lost = false;  // will never arrive
  Clock::time_point visible_at;
  uint8_t response[24] = {};
  sim::FailKind fail{};
  bool failing = false;

  Driver() {
    std::string error;
    const char* text = std::getenv("VANTREL_SIM");
    if (!sim::parse_settings(text ? text : "", settings, error)) {
      std::fprintf(stderr, "vantrel-sim: VANTREL_SIM: %s\n", error.c_str());
      return;
    }
    const char* dir = std::getenv("VANTREL_SIM_DIR");
    folder = dir && *dir ? dir : default_folder();
    // The folder exists from the start, so a trace may be kept inside it.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!settings.trace.empty()) {
      trace = std::fopen(settings.trace.c_str(), "a");
      if (!trace) {
        std::fprintf(stderr, "vantrel-sim: cannot open the trace file %s\n",
                     settings.trace.c_str());
        return;
      }
    }
    ready = true;
  }

  ~Driver() { hold_while_asked(); }

  // hold=PATH: an open unit is let go only once PATH is gone.
  void hold_while_asked() const {
    if (settings.hold.empty() || !unit) return;
    std::error_code ec;
    while (std::filesystem::exists(settings.hold, ec))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  static std::string default_folder() {
    const char* home = std::getenv("HOME");
    if (!home) home = std::getenv("USERPROFILE");
    return std::string(home ? home : ".") + "/.vantrel-sim";
  }

  // Device 0 is the unit in the folder itself, device N a unit of its own in
  // the subfolder device-N, with a serial number of its own.
  int open_unit(uint32_t device_num) {
    std::string dir = folder;
    if (device_num > 0) dir += "/device-" + std::to_string(device_num);
    auto u = std::make_unique<sim::Unit>();
    std::string error;
    if (!u->open(dir, device_num, error)) {
      if (!error.empty()) std::fprintf(stderr, "vantrel-sim: %s\n", error.c_str());
      return kDriverSystemError;
    }
    u->reject_set = settings.reject_set;
    u->reject_lo = settings.reject_lo;
    u->reject_hi = settings.reject_hi;
    u->worn = settings.worn;
    unit = std::move(u);
    return kDriverSuccess;
  }

  void trace_packet(const char* dir, const uint8_t* bytes) {
    if (!trace) return;
    char line[3 + 24 * 3 + 1];
    int n = std::snprintf(line, sizeof line, "%s", dir);
    for (int i = 0; i < 24; ++i)
      n += std::snprintf(line + n, sizeof line - n, i ? " %02X" : "%02X", bytes[i]);
    std::fprintf(trace, "%s\n", line);
    std::fflush(trace);
  }

  bool visible() const { return pending && !lost && Clock::now() >= visible_at; }

  // The N-th exchange is set to hang in `call`: the call never returns.
  void hang_if(sim::FailKind call, long exchange) const {
    auto f = fails->find(exchange);
    if (f == fails->end() || f->second != call) return;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
};

Driver& driver() {
  static Driver d;
  return d;
}

// Wakes at `when` to a few microseconds, as a driver's read wakes when its
// data come: the answer's time stays the settings' latency.
void sleep_until(Clock::time_point when) {
#ifdef _WIN32
  // Windows sleeps whole timer periods (1-16 ms): far later than a unit
  // answers.
  while (Clock::now() < when) std::this_thread::yield();
#else
#ifdef __linux__
  // The default timer slack would wake the read up to 50 us late.
  thread_local const bool slack_set = prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL) == 0;
  (void)slack_set;
#endif
  std::this_thread::sleep_until(when);
#endif
}

int handle_ok(void* handle) {
  Driver& d = driver();
  return d.ready && d.unit && handle == &d ? kDriverSuccess : kDriverInvalidHandle;
}

}  // namespace

SIM_EXPORT int VANTREL_SI_CALL SI_GetNumDevices(uint32_t* num_devices) {
  Driver& d = driver();
  if (!d.ready) return kDriverSystemError;
  if (d.settings.count_status != 0) return d.settings.count_status;
  *num_devices = d.settings.device_count >= 0 ? static_cast<uint32_t>(d.settings.device_count)
                                              : static_cast<uint32_t>(d.settings.devices.size());
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_GetProductString(uint32_t device_num, void* buffer,
                                                   uint32_t options) {
  Driver& d = driver();
  if (!d.ready || device_num >= d.settings.devices.size()) return kDriverDeviceNotFound;
  (void)options;
  const std::string& s = d.settings.devices[device_num];
  std::size_t n = std::min<std::size_t>(s.size(), 256);
  std::memcpy(buffer, s.data(), n);
  static_cast<char*>(buffer)[n] = '\0';
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_SetTimeouts(uint32_t read_timeout_ms, uint32_t write_timeout_ms) {
  (void)write_timeout_ms;
  driver().read_timeout_ms = read_timeout_ms;
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_Open(uint32_t device_num, void** handle) {
  Driver& d = driver();
  if (!d.ready) return kDriverSystemError;
  if (d.settings.hang_open)
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  if (d.settings.open_status != 0) return d.settings.open_status;
  if (device_num >= d.settings.devices.size()) return kDriverDeviceNotFound;
  d.unit.reset();  // opened again: the earlier handle is gone
  if (int s = d.open_unit(device_num)) return s;
  d.writes = 0;
  d.pending = false;
  const bool failing_device =
      d.settings.fail_device < 0 || d.settings.fail_device == static_cast<long long>(device_num);
  d.fails = failing_device ? &d.settings.fails : &Driver::no_fails;
  *handle = &d;
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_Close(void* handle) {
  if (int s = handle_ok(handle)) return s;
  driver().hold_while_asked();
  driver().unit.reset();
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_FlushBuffers(void* handle, uint8_t flush_transmit,
                                               uint8_t flush_receive) {
  if (int s = handle_ok(handle)) return s;
  (void)flush_transmit;
  Driver& d = driver();
  d.hang_if(sim::FailKind::hang_flush, d.writes + 1);
  if (flush_receive) d.pending = false;
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_Write(void* handle, void* buffer, uint32_t bytes_to_write,
                                        uint32_t* bytes_written, void* overlapped) {
  (void)overlapped;
  *bytes_written = 0;
  if (int s = handle_ok(handle)) return s;
  Driver& d = driver();
  if (bytes_to_write != 24) return kDriverWriteError;
  const auto* request = static_cast<const uint8_t*>(buffer);
  d.trace_packet("> ", request);
  ++d.writes;
  d.hang_if(sim::FailKind::hang_write, d.writes);
  auto f = d.fails->find(d.writes);
  d.failing = f != d.fails->end();
  if (d.failing) d.fail = f->second;
  if (d.failing && d.fail == sim::FailKind::short_write) {
    *bytes_written = 23;
    return kDriverSuccess;
  }
  if (d.failing && d.fail == sim::FailKind::write_status) return kDriverWriteError;
  *bytes_written = 24;
  d.pending = true;
  d.lost = d.failing && d.fail == sim::FailKind::no_answer;
  if (d.lost) return kDriverSuccess;  // the request was lost on the way: nothing runs
  d.unit->handle(request, d.response);
  if (d.failing && d.fail == sim::FailKind::bad_seq) d.response[0] ^= 0x80;
  d.trace_packet("< ", d.response);
  d.visible_at = Clock::now() + std::chrono::microseconds(d.settings.latency_us);
  if (d.failing && d.fail == sim::FailKind::queue_status) d.lost = true;
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_CheckRXQueue(void* handle, uint32_t* bytes_in_queue,
                                               uint32_t* queue_status) {
  *bytes_in_queue = 0;
  *queue_status = 0;
  if (int s = handle_ok(handle)) return s;
  Driver& d = driver();
  d.hang_if(sim::FailKind::hang_queue, d.writes);
  if (d.settings.queue_delay_us > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(d.settings.queue_delay_us));
  if (d.visible()) {
    *bytes_in_queue = 24;
    *queue_status = 2;  // data waiting
    return kDriverSuccess;
  }
  if (d.failing && d.fail == sim::FailKind::queue_status && d.pending) return kDriverSystemError;
  return kDriverSuccess;
}

SIM_EXPORT int VANTREL_SI_CALL SI_Read(void* handle, void* buffer, uint32_t bytes_to_read,
                                       uint32_t* bytes_read, void* overlapped) {
  (void)overlapped;
  *bytes_read = 0;
  if (int s = handle_ok(handle)) return s;
  Driver& d = driver();
  d.hang_if(sim::FailKind::hang_read, d.writes);
  // A read of an answer on its way waits for it up to the read time-out, as
  // the driver does: asleep, as the driver's read blocks until the data come.
  const auto give_up = Clock::now() + std::chrono::milliseconds(d.read_timeout_ms);
  if (d.pending && !d.lost && !d.visible()) sleep_until(std::min(d.visible_at, give_up));
  if (!d.visible()) return kDriverReadTimedOut;
  if (d.failing && d.fail == sim::FailKind::read_status) return kDriverReadError;
  uint32_t n = std::min<uint32_t>(bytes_to_read, 24);
  if (d.failing && d.fail == sim::FailKind::short_read) n = std::min<uint32_t>(n, 23);
  std::memcpy(buffer, d.response, n);
  *bytes_read = n;
  d.pending = false;
  return kDriverSuccess;
}
