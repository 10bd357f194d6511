#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/comm/connection.h"
#include "core/common/progress_log.h"
#include "core/definitions/const_file.h"
#include "core/editing/byte_writer.h"
#include "core/editing/constant_bytes.h"
#include "core/editing/constant_value.h"

namespace vantrel {

// "address 256 holds 0x2F after writing 0xFE: the unit did not keep it"
std::string byte_not_kept_text(const ByteNotKept& byte);

// The unit's bytes of one constant, one 'R' each, in its address order.
std::vector<uint8_t> read_constant_bytes(const ConstantDefinition& def, Connection& conn);

// Every function of the definitions with the unit's bytes, and changes not
// yet written, kept byte by byte so that constants sharing a byte agree.
class ConstantTable {
 public:
  struct Row {
    ConstantDefinition def;
    std::string error;  // why its block cannot be read; empty when it can
    bool usable() const { return error.empty(); }
  };

  // Reads every function's blocks, then each byte they use once, in address
  // order, reporting progress to `log` (no log lines); nothing else of the
  // EEPROM is read. Drops what an earlier read and changes held. A row with
  // a byte `bytes` does not hold (a file without it) cannot be read.
  void read(Definitions& defs, ConstantBytes& bytes, LogSink& log);
  void read(Definitions& defs, Connection& conn, LogSink& log) {
    UnitBytes unit(conn);
    read(defs, unit, log);
  }

  // Reads one row's bytes again (after its editor may have written them).
  void read_row(std::size_t row, ConstantBytes& bytes);

  const std::vector<Row>& rows() const { return rows_; }
  // The bytes the unit holds (as last read or written) and, with changes,
  // the bytes to be written.
  std::vector<uint8_t> stored_bytes(std::size_t row) const;
  std::vector<uint8_t> current_bytes(std::size_t row) const;
  ConstantValue current_value(std::size_t row) const;

  // Makes `value` the row's unwritten change: the bytes its editor would
  // write for it, each kept only where it differs from the unit's.
  void change(std::size_t row, const ConstantValue& value);
  bool changed(std::size_t row) const;
  // Makes the row's default its unwritten change, as any other value.
  void reset_to_default(std::size_t row);
  // Whether the row's value, changes included, is other than its default
  // (never for a row that cannot be read).
  bool differs_from_default(std::size_t row) const;
  bool has_changes() const { return !pending_.empty(); }
  std::size_t change_count() const { return pending_.size(); }  // bytes to write
  void revert() { pending_.clear(); }
  // Drops the unwritten change of one row (and of the rows sharing its bytes).
  void revert_row(std::size_t row);

  // Writes the changed bytes in address order and reads them back (through
  // write_and_verify); what was read back becomes what the unit holds, and
  // the changes are gone. Returns the bytes the unit did not keep.
  std::vector<ByteNotKept> write(ConstantBytes& bytes);
  std::vector<ByteNotKept> write(Connection& conn, const ByteWriter& write_byte) {
    UnitBytes unit(conn, write_byte);
    return write(unit);
  }

  // The addresses the table reads, for a look at what opening costs.
  std::size_t byte_count() const { return stored_.size(); }

 private:
  std::vector<uint8_t> bytes(std::size_t row, bool with_changes) const;

  std::vector<Row> rows_;
  std::map<int16_t, uint8_t> stored_;
  std::map<int16_t, uint8_t> pending_;
};

}  // namespace vantrel
