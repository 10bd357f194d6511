#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/comm/usb_driver.h"

namespace vantrel::test {

// A simulated unit of the test's own: a fresh unit folder, its settings, and
// a private copy of the simulator library, so settings read at load time
// apply to this unit alone. The driver binding is the program-wide one, so
// code that uses connection() talks to this unit too.
class SimUnit {
 public:
  // `settings` as in VANTREL_SIM; a trace is always kept. `dir` reuses a unit
  // folder (empty: a new one).
  explicit SimUnit(const std::string& settings = "", std::filesystem::path dir = {});
  ~SimUnit();
  SimUnit(const SimUnit&) = delete;
  SimUnit& operator=(const SimUnit&) = delete;

  // A connection to the unit: found, opened, fresh buffers, seq_num 1, and
  // short response limits so that a missing answer fails fast.
  Connection& open();

  // The packets traced so far: "> ..." requests and "< ..." responses.
  std::vector<std::string> trace() const;
  // The requests only, as 24 bytes each; the responses likewise.
  std::vector<std::vector<uint8_t>> requests() const;
  std::vector<std::vector<uint8_t>> responses() const;
  void clear_trace() const;

  const std::filesystem::path& dir() const { return dir_; }
  // The unit's EEPROM and flash as stored in its folder.
  std::vector<uint8_t> eeprom() const;
  std::vector<uint8_t> flash() const;

  Connection& conn() { return connection(); }

 private:
  std::filesystem::path root_;
  std::filesystem::path dir_;
  std::filesystem::path trace_;
  std::filesystem::path library_;
};

// A scratch folder removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The packets of a trace file (the simulated unit's `trace=` setting), as
// 24 bytes each: the requests ("> ..." lines) or the responses ("< ...").
std::vector<std::vector<uint8_t>> requests_in(const std::filesystem::path& trace);
std::vector<std::vector<uint8_t>> responses_in(const std::filesystem::path& trace);
// Requests as a person reads them: "R 257" for a read, "W 257 0x83" for a
// write, the command letter alone for the others ("v").
std::string exchange_text(const std::vector<uint8_t>& request);
std::vector<std::string> exchanges(const std::vector<std::vector<uint8_t>>& requests);
// How many of the requests have command `code`.
int count_requests(const std::vector<std::vector<uint8_t>>& requests, char code);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace vantrel::test
