/*
 * Loads a checked HEX text into the unit's flash in two passes over the same text. The first
 * judges the text without touching the unit; only if it passes is the flash erased, and the second
 * then decodes each record again and hands it to a Loader. The Loader sends it, counts refusals in
 * the caller's result and leaves log and progress to the paced log. A refused record does not stop
 * the load.
 */
#include "core/transfer/firmware_loader.h"

#include <string>

#include "core/comm/commands.h"
#include "core/common/hex.h"
#include "core/common/message.h"
#include "core/common/text.h"
#include "core/transfer/paced_log.h"
#include "core/transfer/text_file.h"

namespace vantrel {
namespace {

// Sends the records after the erase; its progress counts them.
class Loader {
 public:
  Loader(OperationLog& log, Connection& conn, std::size_t records, FirmwareLoad& result)
      : log_(log), conn_(conn), paced_(log, records, "records"), result_(result) {}

  // One record line as the check passed it. The log shows the address and
  // data as the file spells them.
  void send(std::string_view line, const HexRecord& record) {
    send_pieces(line, record);
    // Counted once per line, after its last piece, to match the progress total, which is in record
    // lines and not in commands.
    ++result_.records_sent;
    paced_.step();
  }

  // Every record sent: the progress is complete only if the unit took them all.
  void finish() { paced_.finish(result_.errors == 0); }

 private:
  // In the line, the address digits start at index 3 and the data digits at index 9, two per byte.
  void send_pieces(std::string_view line, const HexRecord& record) {
    const std::size_t n = record.count;
    if (n <= kMaxRecordData) {
      send_piece(record.address, line.substr(3, 4), record.type, record.data, n,
                 line.substr(9, 2 * n));
      return;
    }
    // Too long for one command: pieces of their own address, which the check
    // made sure stay within FFFF.
    for (std::size_t at = 0; at < n; at += kRecordPiece) {
      // A record of 40 bytes at 0100 goes out as 16, 16 and 8 bytes at 0100, 0110 and 0120; the
      // second piece's digits start at index 9 + 32 = 41.
      const std::size_t size = std::min(kRecordPiece, n - at);
      const int address = record.address + static_cast<int>(at);
      const std::string address_text =
          at == 0 ? std::string(line.substr(3, 4)) : word_to_hex(address);
      send_piece(static_cast<uint16_t>(address), address_text, record.type, record.data + at, size,
                 line.substr(9 + 2 * at, 2 * size));
    }
  }

  void send_piece(uint16_t address, std::string_view address_text, uint8_t type,
                  const uint8_t* data, std::size_t size, std::string_view data_text) {
    const bool accepted = write_flash_record(address, type, {data, size}, conn_);
    // Counts data bytes sent, whether or not the unit accepted them.
    if (type == 0x00) result_.bytes_sent += size;
    entry_.assign("Writing ").append(address_text).append("  ").append(data_text);
    log_.line(entry_);
    if (!accepted) {
      // Errors count commands: a long record refused in all of its three pieces adds three.
      ++result_.errors;
      entry_.assign("Error at ").append(address_text);
      log_.line(entry_);
    }
    paced_.show();
  }

  OperationLog& log_;
  Connection& conn_;
  PacedLog paced_;
  FirmwareLoad& result_;
  std::string entry_;
};

}  // namespace

FirmwareLoad load_firmware(const std::filesystem::path& path, LogSink& sink, Connection& conn) {
  FileBytes file;
  std::string error;
  if (!file.read(path, kMaxHexFileSize, error)) {
    show_message(error);
    // A default result already has the outcome `unreadable`.
    return {};
  }
  return load_firmware_text(display_name(path), file.text(), sink, conn);
}

FirmwareLoad load_firmware_text(std::string_view name, std::string_view text, LogSink& sink,
                                Connection& conn) {
  FirmwareLoad result;
  load_firmware_text(name, text, sink, conn, result);
  return result;
}

void load_firmware_text(std::string_view name, std::string_view text, LogSink& sink,
                        Connection& conn, FirmwareLoad& result) {
  result = FirmwareLoad();
  OperationLog log(sink, kLoadProgramCaption);
  result.check = check_hex_text(text);
  if (!result.check.ok()) {
    result.outcome = FirmwareLoad::Outcome::refused;
    result.errors = 1;
    log.line("Error in file " + std::string(name) + " at line " +
             std::to_string(result.check.fault_line) + " - " + hex_fault_text(result.check.fault));
    log.line("Nothing was erased or written.");
    log.summary("Loading failed.  Errors = " + number_text(result.errors));
    return;
  }

  erase_flash(conn);
  log.line("Erase Flash OK.");
  log.show();
  // Made only after the erase, since constructing it begins the record count and reports zero
  // progress.
  Loader loader(log, conn, result.check.records, result);
  LineReader lines(image_text(text));
  std::string_view line;
  HexRecord record;
  while (lines.next(line)) {
    if (line.empty() || line[0] != ':') {
      log.line(line);
      continue;
    }
    // Decoding tests nothing itself; it relies on the check having passed every record line up to
    // the end record.
    decode_hex_record(line, record);
    // The end record is neither sent nor counted, and lines after it, which the check never saw,
    // are not decoded.
    if (record.type == 0x01) break;
    loader.send(line, record);
  }

  loader.finish();
  // Set only after the last record, so complete() stays false while the load is under way.
  result.outcome = FirmwareLoad::Outcome::loaded;
  if (result.errors == 0) {
    log.line("Loading complete.  Errors = 0");
    log.show();
  } else {
    log.summary("Loading failed.  Errors = " + number_text(result.errors));
  }
}

}  // namespace vantrel
