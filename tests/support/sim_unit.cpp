#include "support/sim_unit.h"

#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/fatal_catcher.h"

namespace fs = std::filesystem;

namespace vantrel::test {
namespace {

fs::path make_temp_dir() {
  static std::atomic<int> counter{0};
  fs::path p = fs::temp_directory_path() /
               ("vantrel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

}  // namespace

TempDir::TempDir() : path_(make_temp_dir()) {}
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

SimUnit::SimUnit(const std::string& settings, fs::path dir) : root_(make_temp_dir()) {
  install_test_handlers();
  dir_ = dir.empty() ? root_ / "unit" : dir;
  trace_ = root_ / "trace.txt";
  library_ = root_ / "libvantrel-sim-copy.so";
  fs::copy_file(VANTREL_SIM_LIBRARY, library_);
  std::string all = settings.empty() ? "" : settings + ";";
  all += "trace=" + trace_.string();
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
  std::vector<std::vector<uint8_t>> out;
  for (const std::string& line : trace()) {
    if (line.rfind("> ", 0) != 0) continue;
    std::vector<uint8_t> bytes;
    std::istringstream in(line.substr(2));
    std::string hex;
    while (in >> hex) bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    out.push_back(bytes);
  }
  return out;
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
