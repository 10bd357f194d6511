#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "sim_lock.h"

namespace sim {

inline constexpr int kEepromSize = 2048;
inline constexpr uint32_t kFlashSize = 0x10000;

// Where an application announces itself in flash: "VNTR", its status byte,
// the length of its name and up to 21 name characters. A flash without the
// mark (an erased one reads 0xFF) holds no valid application: status 3.
inline constexpr uint32_t kHeaderAddress = 0x1000;
inline constexpr char kHeaderMark[4] = {'V', 'N', 'T', 'R'};

// The unit's memories and what it answers. Non-volatile memories are written
// through to files in the unit's folder at every change, so they survive a
// program that ends without closing the unit.
class Unit {
 public:
  Unit() = default;
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  ~Unit();

  // Opens (or creates, with the first sample application) the unit in `dir`.
  // A unit created for device N > 0 gets a serial number of its own.
  bool open(const std::string& dir, uint32_t device_num, std::string& error);

  // Runs one 24-byte request and fills the 24-byte response.
  void handle(const uint8_t* request, uint8_t* response);

  // F-record rejection range from the settings.
  bool reject_set = false;
  uint32_t reject_lo = 0, reject_hi = 0;
  // Worn EEPROM cells: a 'W' there answers as usual and changes nothing.
  std::set<int> worn;

 private:
  void command(const uint8_t* rq, uint8_t* rs);
  void raw_io(const uint8_t* rq, uint8_t* rs);
  bool write_record(const uint8_t* rq);
  void erase();
  void set_eeprom(int address, uint8_t value);
  void save_flash(uint32_t from, uint32_t count);
  uint8_t application_status() const;
  std::string application_name() const;
  void text_reply(uint8_t* rs, const std::string& text) const;
  bool seed_flash(std::string& error);
  void seed_eeprom();

  std::array<uint8_t, kEepromSize> eeprom_{};
  std::array<uint8_t, kFlashSize> flash_{};
  std::array<uint8_t, 256> shared_ram_{};
  std::string monitor_version_ = "MON 2.04";
  std::string serial_ = "MRZ3-000417";
  uint32_t address_base_ = 0;  // from 02/04 records
  uint8_t leds_ = 0, port1_ = 0;
  std::FILE* eeprom_file_ = nullptr;
  std::FILE* flash_file_ = nullptr;
  FolderLock lock_;  // held while the unit is open
};

}  // namespace sim
