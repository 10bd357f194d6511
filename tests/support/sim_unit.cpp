/*
 * Runs tests against a simulated unit through the program's own driver and connection. The
 * constructor copies the simulator library, sets its environment and loads the copy; open() then
 * finds and opens the device, and the destructor unloads the library. What the unit did is read
 * back from its trace and memory files on disk at each call. Driver, connection and environment
 * belong to the whole process, so one SimUnit should be gone before the next is made.
 */
#include "support/sim_unit.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/fatal_catcher.h"

namespace fs = std::filesystem;

namespace vantrel::test {
namespace {

// The process id keeps test programs running side by side apart, and the counter separates folders
// within one program: process 4711 gets vantrel-test-4711-0, then vantrel-test-4711-1. Removing
// the path first clears what an earlier process with the same id left.
fs::path make_temp_dir() {
  static std::atomic<int> counter{0};
  fs::path p = fs::temp_directory_path() /
               ("vantrel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// The lines of a trace that start with `mark` ('>' or '<'), as bytes.
std::vector<std::vector<uint8_t>> packets_in(const fs::path& trace, char mark) {
  std::vector<std::vector<uint8_t>> out;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 2 || line[0] != mark || line[1] != ' ') continue;
    std::vector<uint8_t> bytes;
    std::istringstream hex_bytes(line.substr(2));
    // Reads the bytes as hex words: "> 01 52 01" becomes 1, 82, 1.
    for (std::string hex; hex_bytes >> hex;)
      bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    out.push_back(bytes);
  }
  return out;
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

}  // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::~TempDir() {
  // With an error_code a failed removal is ignored; an exception leaving a destructor would end
  // the program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::vector<uint8_t>> requests_in(const fs::path& trace) {
  return packets_in(trace, '>');
}

std::vector<std::vector<uint8_t>> responses_in(const fs::path& trace) {
  return packets_in(trace, '<');
}

std::string exchange_text(const std::vector<uint8_t>& request) {
  if (request.size() < 5) return "(short request)";
  // High byte first: bytes 1 and 1 give 257.
  const int address = request[2] * 256 + request[3];
  char text[32];
  if (request[1] == 'W')
    std::snprintf(text, sizeof text, "W %d 0x%02X", address, request[4]);
  else if (request[1] == 'R')
    std::snprintf(text, sizeof text, "R %d", address);
  else
    std::snprintf(text, sizeof text, "%c", request[1]);
  return text;
}

std::vector<std::string> exchanges(const std::vector<std::vector<uint8_t>>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(exchange_text(r));
  return out;
}

int count_requests(const std::vector<std::vector<uint8_t>>& requests, char code) {
  int n = 0;
  // Adds 0 or 1 for each request; the size test comes first so that a short packet is never read
  // past its end.
  for (const auto& r : requests) n += r.size() > 1 && r[1] == code;
  return n;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

SimUnit::SimUnit(const std::string& settings, fs::path dir) : root_(make_temp_dir()) {
  install_test_handlers();
  // A folder passed in lies outside root_ unless the caller chose otherwise, so it outlives this
  // object and a later SimUnit can carry on with the same unit.
  dir_ = dir.empty() ? root_ / "unit" : dir;
  trace_ = root_ / "trace.txt";
  library_ = root_ / "libvantrel-sim-copy.so";
  fs::copy_file(VANTREL_SIM_LIBRARY, library_);
  std::string all = settings.empty() ? "" : settings + ";";
  all += "trace=" + trace_.string();
  // Both variables must be set before load() below, because the library reads its settings at load
  // time.
  setenv("VANTREL_SIM", all.c_str(), 1);
  setenv("VANTREL_SIM_DIR", dir_.string().c_str(), 1);
  std::string error;
  if (!usb_driver().load(library_.string(), error))
    throw std::runtime_error("cannot load the simulated unit: " + error);
}

SimUnit::~SimUnit() {
  usb_driver().unload();
  connection() = Connection();
  std::error_code ec;
  fs::remove_all(root_, ec);
}

Connection& SimUnit::open() {
  Connection& c = connection();
  // Starting from a new Connection drops the state of an earlier run, so seq_num is 1 again.
  c = Connection();
  c.response_limit = std::chrono::milliseconds(200);
  c.erase_response_limit = std::chrono::milliseconds(400);
  if (!c.find_device()) throw std::runtime_error("the simulated unit was not found");
  c.open_device();
  return c;
}

std::vector<std::string> SimUnit::trace() const {
  std::vector<std::string> lines;
  std::ifstream in(trace_);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::vector<uint8_t>> SimUnit::requests() const {
  return requests_in(trace_);
}

std::vector<std::vector<uint8_t>> SimUnit::responses() const {
  return responses_in(trace_);
}

void SimUnit::clear_trace() const {
  std::ofstream(trace_, std::ios::trunc);
}

std::vector<uint8_t> SimUnit::eeprom() const {
  return read_bytes(dir_ / "eeprom.bin");
}
std::vector<uint8_t> SimUnit::flash() const {
  return read_bytes(dir_ / "flash.bin");
}

}  // namespace vantrel::test
