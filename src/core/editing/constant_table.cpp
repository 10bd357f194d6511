/*
 * Keeps the constants' bytes in two maps keyed by address: what was last read or written, and the
 * changes still to be written. Rows hold only definitions, so constants sharing an address see the
 * same byte and the same change. read() has to come first, as it fills the rows and the stored
 * bytes; change() then records the encoded bytes that differ from the stored ones, and write()
 * sends them and folds the outcome back in.
 */
#include "core/editing/constant_table.h"

#include <cstdio>
#include <set>

#include "core/comm/commands.h"

namespace vantrel {

std::string byte_not_kept_text(const ByteNotKept& byte) {
  // The longest text, with address -32768, has 70 characters and so fits.
  char text[96];
  std::snprintf(text, sizeof text,
                "address %d holds 0x%02X after writing 0x%02X: the unit did not keep it",
                static_cast<int>(byte.address), byte.held, byte.wanted);
  return text;
}

std::optional<uint8_t> write_byte_only(int16_t address, uint8_t value, Connection& conn) {
  // Returning no byte makes write_and_verify() read the address back itself.
  write_eeprom_byte(address, value, conn);
  return std::nullopt;
}

std::vector<ByteNotKept> write_and_verify(std::span<const ByteWrite> writes, Connection& conn,
                                          const ByteWriter& write_byte) {
  std::vector<std::optional<uint8_t>> read_back;
  for (const ByteWrite& w : writes) read_back.push_back(write_byte(w.address, w.value, conn));
  std::vector<ByteNotKept> not_kept;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const ByteWrite& w = writes[i];
    // All writes are done by now. A writer that already read its byte back has returned it, and
    // that byte is not asked for again.
    const uint8_t held = read_back[i] ? *read_back[i] : read_eeprom_byte(w.address, conn);
    if (held != w.value) not_kept.push_back({w.address, w.value, held});
  }
  return not_kept;
}

std::vector<uint8_t> read_constant_bytes(const ConstantDefinition& def, Connection& conn) {
  std::vector<uint8_t> bytes;
  for (int16_t address : def.addresses) bytes.push_back(read_eeprom_byte(address, conn));
  return bytes;
}

std::optional<uint8_t> UnitBytes::read(int16_t address) {
  return read_eeprom_byte(address, conn_);
}

std::vector<ByteNotKept> UnitBytes::write(std::span<const ByteWrite> writes) {
  return write_and_verify(writes, conn_, write_byte_);
}

void ConstantTable::read(Definitions& defs, ConstantBytes& bytes, LogSink& log) {
  rows_.clear();
  stored_.clear();
  pending_.clear();
  for (int i = 0; i < defs.function_count; ++i) {
    Row row;
    // A failure without a reason is given one, because usable() judges by the error text alone.
    if (!read_constant_definition(defs, i, row.def, row.error) && row.error.empty())
      row.error = "cannot be read";
    // emplace leaves an address already present alone, so two constants sharing a byte cost one
    // read.
    for (int16_t address : row.def.addresses) stored_.emplace(address, 0);
    rows_.push_back(std::move(row));
  }
  std::size_t done = 0;
  const std::size_t total = stored_.size();
  log.progress(0, total);
  std::set<int16_t> missing;
  for (auto& [address, byte] : stored_) {
    const std::optional<uint8_t> held = bytes.read(address);
    if (held)
      byte = *held;
    else
      missing.insert(address);
    log.progress(++done, total);
  }
  // A row with a byte the source lacks shows as one that cannot be read; no
  // other row holds a value for that byte.
  for (Row& row : rows_)
    for (int16_t address : row.def.addresses)
      if (row.usable() && missing.contains(address))
        row.error = bytes.holder() + " does not hold address " + std::to_string(address);
  // From here on stored_.at() throws for these addresses, so change() and differs_from_default()
  // test usable() before asking for a row's bytes.
  for (int16_t address : missing) stored_.erase(address);
}

void ConstantTable::read_row(std::size_t row, ConstantBytes& bytes) {
  if (!rows_.at(row).usable()) return;
  for (int16_t address : rows_.at(row).def.addresses) {
    const std::optional<uint8_t> byte = bytes.read(address);
    // A byte the source can't give keeps its earlier stored value and any change to it.
    if (!byte) continue;
    stored_[address] = *byte;
    auto p = pending_.find(address);
    // A change equal to what the unit now holds has nothing left to write; a change to another
    // value stays pending.
    if (p != pending_.end() && p->second == *byte) pending_.erase(p);
  }
}

std::vector<uint8_t> ConstantTable::bytes(std::size_t row, bool with_changes) const {
  std::vector<uint8_t> out;
  for (int16_t address : rows_.at(row).def.addresses) {
    // The pending byte may have been set through another row that shares this address.
    auto p = pending_.find(address);
    out.push_back(with_changes && p != pending_.end() ? p->second : stored_.at(address));
  }
  return out;
}

std::vector<uint8_t> ConstantTable::stored_bytes(std::size_t row) const {
  return bytes(row, false);
}

std::vector<uint8_t> ConstantTable::current_bytes(std::size_t row) const {
  return bytes(row, true);
}

ConstantValue ConstantTable::current_value(std::size_t row) const {
  return decode_value(rows_.at(row).def, current_bytes(row));
}

void ConstantTable::change(std::size_t row, const ConstantValue& value) {
  const ConstantDefinition& def = rows_.at(row).def;
  if (!rows_[row].usable()) return;
  const std::vector<uint8_t> encoded = encode_value(def, value, current_bytes(row));
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const int16_t address = def.addresses[i];
    // Keeps pending_ free of bytes that need no writing. With 0x05 stored, changing bit switches
    // to 0x07 adds an entry, and changing them back to 0x05 removes it.
    if (encoded[i] == stored_.at(address))
      pending_.erase(address);
    else
      pending_[address] = encoded[i];
  }
}

void ConstantTable::reset_to_default(std::size_t row) {
  change(row, default_value(rows_.at(row).def));
}

bool ConstantTable::differs_from_default(std::size_t row) const {
  const Row& r = rows_.at(row);
  return r.usable() && vantrel::differs_from_default(r.def, current_bytes(row));
}

void ConstantTable::revert_row(std::size_t row) {
  for (int16_t address : rows_.at(row).def.addresses) pending_.erase(address);
}

bool ConstantTable::changed(std::size_t row) const {
  for (int16_t address : rows_.at(row).def.addresses)
    if (pending_.count(address)) return true;
  return false;
}

std::vector<ByteNotKept> ConstantTable::write(ConstantBytes& bytes) {
  std::vector<ByteWrite> writes;
  for (auto [address, value] : pending_) writes.push_back({address, value});
  // If this throws, neither map has been touched yet and the changes are still pending.
  const std::vector<ByteNotKept> not_kept = bytes.write(writes);
  // First takes every byte as written, then corrects those not kept with the byte read back; in
  // the other order the wanted values would hide the held ones.
  for (const ByteWrite& w : writes) stored_[w.address] = w.value;
  for (const ByteNotKept& n : not_kept) stored_[n.address] = n.held;
  pending_.clear();
  return not_kept;
}

}  // namespace vantrel
