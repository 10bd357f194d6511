#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/common/progress_log.h"

namespace vantrel::test {

// A log sink that keeps what it is shown, as the log window would.
struct RecordingSink : LogSink {
  std::string caption;
  std::string text;  // the log as last shown
  int starts = 0;
  int updates = 0;
  int flushes = 0;
  std::size_t flushed_size = 0;  // the text's size at the last flush
  std::size_t last_done = 0, last_total = 0;
  std::string unit;       // what the count counts, as it began
  int counts_ended = 0;   // how often a count ended...
  bool complete = false;  // ...and whether the last one was complete

  void start(const std::string& c) override {
    caption = c;
    text.clear();
    ++starts;
  }
  void update(std::string_view appended) override {
    text.append(appended);
    ++updates;
  }
  void progress(std::size_t done, std::size_t total) override {
    last_done = done;
    last_total = total;
  }
  void count_begins(std::string_view u) override { unit = u; }
  void count_ends(bool c) override {
    ++counts_ended;
    complete = c;
  }
  void flush() override {
    ++flushes;
    flushed_size = text.size();
  }
  // The shown log as lines, CR LF taken off; a line without CR LF is a fault
  // and shows up with a marker.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) {
        out.push_back(text.substr(pos) + "<no CR LF>");
        break;
      }
      out.push_back(text.substr(pos, end - pos));
      pos = end + 2;
    }
    return out;
  }
};

// An Intel HEX record line with its checksum, upper case.
inline std::string hex_record(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
  static const char* digits = "0123456789ABCDEF";
  std::vector<uint8_t> body = {static_cast<uint8_t>(data.size()),
                               static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(type)};
  body.insert(body.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : body) sum += b;
  body.push_back(static_cast<uint8_t>(-sum & 0xFF));
  std::string line = ":";
  for (uint8_t b : body) {
    line += digits[b >> 4];
    line += digits[b & 15];
  }
  return line;
}

inline std::vector<uint8_t> counting_bytes(std::size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

}  // namespace vantrel::test
