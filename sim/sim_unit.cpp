/*
 * Simulates a unit: EEPROM, flash and shared RAM live in arrays, and 24-byte requests get 24-byte
 * responses. Unit::open must come first, as it takes the folder lock, loads or seeds the memory
 * files and leaves them open for writing. Requests then enter at handle, which passes them to
 * raw_io or to command, where the letter in byte 1 picks the action. EEPROM and flash changes go
 * to the array and then through write_at to the file. Loading an application means an erase and
 * then F records, which share address_base_ from one record to the next.
 */
#include "sim_unit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace sim {
namespace {

#include "seed.inc"

namespace fs = std::filesystem;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Bytes of one ":NNAAAATT..." line; false when it is no well-formed record.
bool parse_record(const std::string& line, std::vector<uint8_t>& bytes) {
  // The shortest record is the colon and five bytes (count, two of address, type, checksum), 11
  // characters. Whole bytes after the colon make the length odd.
  if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) return false;
  bytes.clear();
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
    int hi = hex_value(line[i]), lo = hex_value(line[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  // The count byte covers only the data, so the five other bytes are added: a count of 16 needs 21
  // bytes.
  return bytes.size() == bytes[0] + 5u;
}

std::vector<std::string> lines_of(const char* text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // A CR left from a CR LF line end would make the length even, and parse_record would refuse
    // the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

double seconds_now() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is set. Its zero point is arbitrary, so
  // only periods and differences mean anything.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Unbuffered: every change goes straight to the file anyway, and a buffered
// stream would read a block back in at each seek, three system calls per
// byte written where two do.
std::FILE* open_unbuffered(const fs::path& path, const char* mode) {
  std::FILE* f = std::fopen(path.string().c_str(), mode);
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

std::FILE* open_memory(const fs::path& path, uint8_t* data, std::size_t size, bool& fresh) {
  // `fresh` tells the caller to seed the array. A file of the wrong size counts as missing, and so
  // does one that cannot be read in full.
  fresh = !fs::exists(path) || fs::file_size(path) != size;
  if (!fresh) {
    std::FILE* f = open_unbuffered(path, "r+b");
    if (f && std::fread(data, 1, size, f) == size) return f;
    if (f) std::fclose(f);
    fresh = true;
  }
  return open_unbuffered(path, "w+b");
}

void write_at(std::FILE* f, long offset, const uint8_t* data, std::size_t count) {
  // The seek also serves the stream: after the fread in open_memory, C requires a repositioning
  // before the first write.
  std::fseek(f, offset, SEEK_SET);
  std::fwrite(data, 1, count, f);
  std::fflush(f);
}

}  // namespace

Unit::~Unit() {
  // Either file may be null after a failed open. lock_ is destroyed after this body, so the folder
  // becomes free only once both files are closed.
  if (eeprom_file_) std::fclose(eeprom_file_);
  if (flash_file_) std::fclose(flash_file_);
}

bool Unit::open(const std::string& dir, uint32_t device_num, std::string& error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    error = "cannot create the unit folder " + dir + ": " + ec.message();
    return false;
  }
  // Taken before the memory files are touched, because open_memory may truncate them while another
  // program uses them.
  if (!lock_.take((fs::path(dir) / "open.lock").string())) {
    error.clear();  // open in another program: no fault, the status says it
    return false;
  }
  bool fresh_eeprom = false, fresh_flash = false;
  eeprom_file_ =
      open_memory(fs::path(dir) / "eeprom.bin", eeprom_.data(), eeprom_.size(), fresh_eeprom);
  flash_file_ = open_memory(fs::path(dir) / "flash.bin", flash_.data(), flash_.size(), fresh_flash);
  if (!eeprom_file_ || !flash_file_) {
    error = "cannot open the unit's memory files in " + dir;
    return false;
  }
  fs::path info = fs::path(dir) / "unit.txt";
  if (fs::exists(info)) {
    std::ifstream in(info);
    std::getline(in, monitor_version_);
    std::getline(in, serial_);
  } else {
    if (device_num > 0) {
      char serial[16];
      // Device 1 gets MRZ3-000418, while device 0 keeps the default ending in 417. The modulo
      // holds the number to 999416, within six digits.
      std::snprintf(serial, sizeof serial, "MRZ3-%06u", 417 + device_num % 999000);
      serial_ = serial;
    }
    std::ofstream(info) << monitor_version_ << "\n" << serial_ << "\n";
  }
  // A memory whose file was missing or of the wrong size starts as a fresh
  // unit's; the other keeps what it held.
  if (fresh_flash && !seed_flash(error)) return false;
  if (fresh_eeprom) seed_eeprom();
  return true;
}

bool Unit::seed_flash(std::string& error) {
  flash_.fill(0xFF);
  std::vector<uint8_t> rec;
  uint32_t base = 0;
  for (const std::string& line : lines_of(kSeedHex)) {
    if (!parse_record(line, rec)) continue;
    uint32_t address = base + (rec[1] << 8 | rec[2]);
    if (rec[3] == 0x00) {
      for (std::size_t i = 0; i < rec[0] && address + i < kFlashSize; ++i)
        flash_[address + i] = rec[4 + i];
    } else if (rec[3] == 0x04 && rec[0] == 2) {
      // The upper 16 bits of the addresses that follow: data 00 01 gives 0x10000, already past the
      // end of the flash, so bytes there are dropped.
      base = static_cast<uint32_t>(rec[4] << 8 | rec[5]) << 16;
    }
  }
  write_at(flash_file_, 0, flash_.data(), flash_.size());
  if (application_status() == 3) {
    error = "the built-in sample application has no valid header";
    return false;
  }
  return true;
}

void Unit::seed_eeprom() {
  eeprom_.fill(0xFF);
  std::vector<uint8_t> rec;
  // Constants file records: type 03, address, data.
  for (const std::string& line : lines_of(kSeedConstants)) {
    if (!parse_record(line, rec) || rec[3] != 0x03) continue;
    uint32_t address = rec[1] << 8 | rec[2];
    for (std::size_t i = 0; i < rec[0] && address + i < kEepromSize; ++i)
      eeprom_[address + i] = rec[4 + i];
  }
  // Set after the records, so that none of them can leave an error code behind.
  eeprom_[kEepromSize - 1] = 0;  // error code: no error
  write_at(eeprom_file_, 0, eeprom_.data(), eeprom_.size());
}

void Unit::handle(const uint8_t* request, uint8_t* response) {
  std::memset(response, 0, 24);
  // The test panel's raw exchange carries LED 2 (0 or 1) where commands carry
  // their letter.
  if (request[1] <= 1)
    raw_io(request, response);
  else
    command(request, response);
}

void Unit::command(const uint8_t* rq, uint8_t* rs) {
  // The reply repeats the first two request bytes; 'A' then puts the status in place of its
  // letter.
  rs[0] = rq[0];
  rs[1] = rq[1];
  int address = rq[2] << 8 | rq[3];
  switch (rq[1]) {
    case 'A':
      rs[1] = application_status();
      break;
    case 'a':
      text_reply(rs, application_name());
      break;
    case 'v':
      text_reply(rs, monitor_version_);
      break;
    case 's':
      text_reply(rs, serial_);
      break;
    case 'R':
      // Addresses past the EEPROM wrap, as the unit's 11 address lines do.
      rs[4] = eeprom_[address % kEepromSize];
      break;
    case 'W':
      if (!worn.count(address % kEepromSize)) set_eeprom(address % kEepromSize, rq[4]);
      break;
    case 'E':
      erase();
      break;
    case 'F':
      rs[2] = write_record(rq) ? 0 : 1;
      break;
    case 'L':
      break;
    case 'w':
      // Data starts at byte 4, so one request carries at most 20 bytes. The address wraps within
      // the 256 bytes: a start of 0xFE puts the third byte at 0.
      for (int i = 0; i < rq[2] && 4 + i < 24; ++i) shared_ram_[(rq[3] + i) & 0xFF] = rq[4 + i];
      break;
    case 'r':
      // The reply's data starts at byte 2, which leaves room for 22 bytes.
      for (int i = 0; i < rq[2] && 2 + i < 24; ++i) rs[2 + i] = shared_ram_[(rq[3] + i) & 0xFF];
      break;
    default:
      rs[2] = 0xFF;  // unknown command
      break;
  }
}

void Unit::raw_io(const uint8_t* rq, uint8_t* rs) {
  leds_ = static_cast<uint8_t>((rq[0] ? 1 : 0) | (rq[1] ? 2 : 0));
  port1_ = rq[2] & 0x0F;
  double t = seconds_now();
  // Buttons pressed now and then, port 0 counting, the potentiometer sweeping
  // and the temperature reading wandering near 100 (94 to 106).
  rs[0] = std::fmod(t, 7.0) < 1.0 ? 1 : 0;
  rs[1] = std::fmod(t, 11.0) < 2.0 ? 1 : 0;
  // Two steps a second, back to 0 after 16 steps or 8 seconds.
  rs[2] = static_cast<uint8_t>(static_cast<long>(t * 2) & 0x0F);
  // Runs from 0 to 2 in 20 seconds, and the second half is mirrored: 15 seconds in, 1.5 becomes
  // 0.5 and the reading 127.
  double phase = std::fmod(t, 20.0) / 10.0;
  rs[3] = static_cast<uint8_t>(255 * (phase < 1 ? phase : 2 - phase));
  rs[4] = static_cast<uint8_t>(100 + 6 * std::sin(t / 5));
}

bool Unit::write_record(const uint8_t* rq) {
  uint32_t address = static_cast<uint32_t>(rq[2] << 8 | rq[3]);
  uint8_t n = rq[4], type = rq[5];
  // Data begins at byte 6, so 18 bytes fill the 24-byte request exactly.
  if (n > 18 || type > 5) return false;
  // Compares the record's own 16-bit address, without address_base_, and does so for every record
  // type.
  if (reject_set && address >= reject_lo && address <= reject_hi) return false;
  const uint8_t* data = rq + 6;
  switch (type) {
    case 0x00: {
      uint32_t at = address_base_ + address;
      if (at + n > kFlashSize) return false;
      // Programming can only clear bits: a byte not erased first must already
      // hold every 1 bit of the new value.
      for (uint32_t i = 0; i < n; ++i)
        if ((flash_[at + i] & data[i]) != data[i]) return false;
      // Runs only after the whole record has passed the check, so a refused record changes no
      // byte.
      for (uint32_t i = 0; i < n; ++i) flash_[at + i] = data[i];
      save_flash(at, n);
      // The header is 27 bytes: mark 4, status 1, length 1, name 21. A record that touches any of
      // them clears the error code if the header is then valid; 16 bytes at 0x0FF8 end at 0x1007
      // and count.
      if (at < kHeaderAddress + 27 && at + n > kHeaderAddress && application_status() < 3)
        set_eeprom(kEepromSize - 1, 0);
      return true;
    }
    case 0x02:
      if (n != 2) return false;
      // A segment value counts in steps of 16 bytes: 0x0100 gives 0x1000.
      address_base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
      return true;
    case 0x04:
      if (n != 2) return false;
      address_base_ = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
      return true;
    case 0x03:
      return n == 4;
    case 0x05:
      return n == 4;
    default:
      return false;  // 01 never reaches the unit
  }
}

void Unit::erase() {
  flash_.fill(0xFF);
  // Otherwise the next load would start at the base left by the last one.
  address_base_ = 0;
  save_flash(0, kFlashSize);
  set_eeprom(kEepromSize - 1, 1);  // no application loaded
}

void Unit::set_eeprom(int address, uint8_t value) {
  // The index is not reduced here; callers pass an address already below kEepromSize.
  eeprom_[address] = value;
  write_at(eeprom_file_, address, &eeprom_[address], 1);
}

void Unit::save_flash(uint32_t from, uint32_t count) {
  write_at(flash_file_, static_cast<long>(from), flash_.data() + from, count);
}

uint8_t Unit::application_status() const {
  if (std::memcmp(flash_.data() + kHeaderAddress, kHeaderMark, 4) != 0) return 3;
  return flash_[kHeaderAddress + 4];
}

std::string Unit::application_name() const {
  if (application_status() == 3) return std::string();
  // The length comes from flash and may be anything up to 255, so it is held to the header's name
  // field.
  std::size_t n = std::min<std::size_t>(flash_[kHeaderAddress + 5], 21);
  return std::string(reinterpret_cast<const char*>(flash_.data() + kHeaderAddress + 6), n);
}

void Unit::text_reply(uint8_t* rs, const std::string& text) const {
  // 21 is what remains of the 24 bytes after the two echoed bytes and the length; longer texts are
  // cut.
  std::size_t n = std::min<std::size_t>(text.size(), 21);
  rs[2] = static_cast<uint8_t>(n);
  std::memcpy(rs + 3, text.data(), n);
}

}  // namespace sim
