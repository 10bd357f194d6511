#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/editing/byte_writer.h"

namespace vantrel {

// One EEPROM byte to write, and one the unit did not keep.
struct ByteWrite {
  int16_t address;
  uint8_t value;
};
struct ByteNotKept {
  int16_t address;
  uint8_t wanted;
  uint8_t held;  // what reading it back gave
};

// Where the bytes of the constants come from and go: the unit, or a
// constants file held in memory and edited without one.
class ConstantBytes {
 public:
  virtual ~ConstantBytes() = default;
  // The byte at `address`; none when the source does not hold it (a file
  // without that address).
  virtual std::optional<uint8_t> read(int16_t address) = 0;
  // Puts the bytes in, in the order given, and reads them back: the bytes
  // not kept, in the order given.
  virtual std::vector<ByteNotKept> write(std::span<const ByteWrite> writes) = 0;
  // "the unit" or the file's name, for a message about a byte it lacks.
  virtual std::string holder() const = 0;
};

// Every write of a constant by name goes through here: each byte through
// `write_byte` (one 'W' exchange, and what the record adds), in the order
// given, then each that the writer did not read back read with one 'R'. The
// bytes the unit did not keep, in the order given.
std::vector<ByteNotKept> write_and_verify(std::span<const ByteWrite> writes, Connection& conn,
                                          const ByteWriter& write_byte);

// The unit's EEPROM: one 'R' a byte, writes through `write_byte` and
// write_and_verify.
class UnitBytes : public ConstantBytes {
 public:
  UnitBytes(Connection& conn, ByteWriter write_byte = write_byte_only)
      : conn_(conn), write_byte_(std::move(write_byte)) {}
  std::optional<uint8_t> read(int16_t address) override;
  std::vector<ByteNotKept> write(std::span<const ByteWrite> writes) override;
  std::string holder() const override { return "the unit"; }

 private:
  Connection& conn_;
  ByteWriter write_byte_;
};

}  // namespace vantrel
