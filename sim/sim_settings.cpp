/*
 * Turns settings text into the fields of a Settings. parse_settings cuts the text at ';' and each
 * item at '=', then checks the value according to its key with the small helpers above it. The
 * first bad item ends the parse with a message in `error`, and what earlier items set stays in the
 * struct. A repeated key overwrites its earlier value, except fail and worn, which add to what is
 * there.
 */
#include "sim_settings.h"

#include <cstdlib>
#include <sstream>

namespace sim {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  // getline reports no empty part after a final separator, so "a," would give one part; this adds
  // the second. Empty text gives no parts.
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

bool parse_number(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 also takes a leading 0 as octal, so 010 reads as 8. `value` is written even when the
  // text is then refused, as 12x is for its leftover x.
  value = std::strtoll(text.c_str(), &end, 0);  // decimal or 0x hex
  return end && *end == '\0';
}

bool parse_fail_kind(const std::string& name, FailKind& kind) {
  static const std::map<std::string, FailKind> kinds = {
      {"short_write", FailKind::short_write}, {"write_status", FailKind::write_status},
      {"no_answer", FailKind::no_answer},     {"queue_status", FailKind::queue_status},
      {"read_status", FailKind::read_status}, {"short_read", FailKind::short_read},
      {"bad_seq", FailKind::bad_seq},         {"hang_flush", FailKind::hang_flush},
      {"hang_write", FailKind::hang_write},   {"hang_queue", FailKind::hang_queue},
      {"hang_read", FailKind::hang_read}};
  auto it = kinds.find(name);
  if (it == kinds.end()) return false;
  kind = it->second;
  return true;
}

}  // namespace

bool parse_settings(const std::string& text, Settings& s, std::string& error) {
  for (const std::string& item : split(text, ';')) {
    // Lets a doubled or trailing ';' pass.
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string::npos) {
      error = "'" + item + "' is no key=value pair";
      return false;
    }
    // Only the first '=' splits, so a path for hold or trace may contain others.
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    long long n = 0;
    if (key == "devices") {
      // An empty value means no devices at all, not the default one.
      s.devices = value.empty() ? std::vector<std::string>{} : split(value, ',');
    } else if (key == "count_status" || key == "open_status" || key == "latency_us" ||
               key == "queue_delay_us" || key == "device_count" || key == "hang_open" ||
               key == "fail_device") {
      // Refusing negatives keeps -1, the unset mark of device_count and fail_device, out of reach
      // of the text.
      if (!parse_number(value, n) || n < 0 || (key == "device_count" && n > 0xFFFFFFFFLL)) {
        error = key + " needs a whole number of 0 or more, not '" + value + "'";
        return false;
      }
      if (key == "count_status") s.count_status = static_cast<int>(n);
      if (key == "open_status") s.open_status = static_cast<int>(n);
      if (key == "latency_us") s.latency_us = static_cast<long>(n);
      if (key == "queue_delay_us") s.queue_delay_us = static_cast<long>(n);
      if (key == "device_count") s.device_count = n;
      if (key == "hang_open") s.hang_open = n != 0;
      if (key == "fail_device") s.fail_device = n;
    } else if (key == "reject") {
      // The first '-' parts the range: 0x100-0x1FF gives 256 and 511. A leading minus leaves the
      // low part empty, which parse_number refuses.
      auto dash = value.find('-');
      long long lo = 0, hi = 0;
      if (dash == std::string::npos || !parse_number(value.substr(0, dash), lo) ||
          !parse_number(value.substr(dash + 1), hi) || lo < 0 || hi < lo || hi > 0xFFFF) {
        error = "reject needs LO-HI with 0 <= LO <= HI <= 0xFFFF, not '" + value + "'";
        return false;
      }
      s.reject_set = true;
      s.reject_lo = static_cast<uint32_t>(lo);
      s.reject_hi = static_cast<uint32_t>(hi);
    } else if (key == "fail") {
      for (const std::string& f : split(value, ',')) {
        auto at = f.find('@');
        FailKind kind{};
        if (at == std::string::npos || !parse_fail_kind(f.substr(0, at), kind) ||
            !parse_number(f.substr(at + 1), n) || n < 1) {
          error =
              "fail needs KIND@N (N from 1), KIND one of short_write, write_status, "
              "no_answer, queue_status, read_status, short_read, bad_seq, hang_flush, "
              "hang_write, hang_queue, hang_read; not '" +
              f + "'";
          return false;
        }
        // Keyed by exchange number: bad_seq@3 is stored under 3, and a second kind for 3 replaces
        // it.
        s.fails[static_cast<long>(n)] = kind;
      }
    } else if (key == "worn") {
      for (const std::string& a : split(value, ',')) {
        if (!parse_number(a, n) || n < 0 || n > 2047) {
          error = "worn needs EEPROM addresses 0..2047 separated by ',', not '" + a + "'";
          return false;
        }
        s.worn.insert(static_cast<int>(n));
      }
    } else if (key == "hold") {
      if (value.empty()) {
        error = "hold needs a file path";
        return false;
      }
      s.hold = value;
    } else if (key == "trace") {
      if (value.empty()) {
        error = "trace needs a file path";
        return false;
      }
      s.trace = value;
    } else {
      error = "unknown setting '" + key + "'";
      return false;
    }
  }
  return true;
}

}  // namespace sim
