#include "programs/vantrelctl/record_commands.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>

#include "core/comm/commands.h"
#include "core/comm/connection.h"
#include "core/common/file_io.h"
#include "core/definitions/const_file.h"
#include "core/editing/constant_table.h"
#include "core/program/program.h"
#include "core/record/operations.h"
#include "core/record/record_fields.h"
#include "core/record/safety_net.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"
#include "programs/vantrelctl/cli_output.h"
#include "programs/vantrelctl/constants_checks.h"
#include "programs/vantrelctl/json_output.h"
#include "programs/vantrelctl/team_commands.h"

namespace vantrel::cli {
Net::Net(const Options& options) {
  RecordSettings settings;
  // A dry run records nothing and sends nothing.
  settings.enabled = options.record && !options.dry_run;
  settings.operator_option = options.operator_name;
  settings.note = options.note;
  net = open_safety_net(settings, store);
  push = !options.unit_events;
}

Net::~Net() {
  if (net.enabled && store && push) push_at_end(*store, net.data_dir);
}

void show_net_failures(const NetReport& report) {
  if (!report.backup_error.empty()) message_to_stderr("vantrelctl: " + report.backup_error);
  if (!report.record_error.empty()) message_to_stderr("vantrelctl: " + report.record_error);
  if (!report.note_error.empty()) message_to_stderr("vantrelctl: " + report.note_error);
}

namespace {

// The data folder of the record's own commands; false after the message.
bool find_data_folder(std::filesystem::path& folder) {
  std::string error;
  if (data_folder(folder, error)) return true;
  message_to_stderr("vantrelctl: " + error);
  return false;
}

void print_row_json(JsonWriter& json, const RecordRow& row) {
  json.begin_object();
  for (const RecordField& field : kRecordFields) {
    json.key(field.name);
    switch (field.kind) {
      case RecordFieldKind::id:
        json.number(row.id);
        break;
      case RecordFieldKind::text:
        json.string(row.*field.text);
        break;
      case RecordFieldKind::status:
        json.number(row.*field.number);
        break;
      case RecordFieldKind::byte:
        row.*field.number < 0 ? json.null() : json.number(row.*field.number);
        break;
      case RecordFieldKind::count:
        json.number(row.*field.count);
        break;
      case RecordFieldKind::operation:
      case RecordFieldKind::result:
        json.string(record_field_text(field, row));
        break;
    }
  }
  // A team's row: the login that sent it, as the server set it.
  if (!row.sent_by.empty()) json.key("sent_by").string(row.sent_by);
  // The notes on the operation, rows of their own, oldest first.
  json.key("notes").begin_array();
  for (const RecordNote& note : row.notes) {
    json.begin_object();
    for (const NoteField& field : kNoteFields) json.key(field.name).string(note.*field.text);
    if (!note.sent_by.empty()) json.key("sent_by").string(note.sent_by);
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

// One line a row: time, serial number, operation, result, the file (or the
// byte written), the message; the backup on a line of its own.
void print_row(const RecordRow& row) {
  std::string what = row.file_name;
  if (row.operation == RecordOperation::byte_write && !row.other_operation) {
    char text[48];
    std::snprintf(text, sizeof text, "%s: %02X -> %02X", address_text(row.address).c_str(),
                  row.old_value & 0xFF, row.new_value & 0xFF);
    what = text;
  }
  print_field(stdout, row.time_utc + "  " + row.serial_number + "  " + shown_operation_text(row) +
                          "  " + shown_result_text(row) + "  " + what + "  " + row.message);
  std::fputc('\n', stdout);
  print_field(stdout, "  by " + row.operator_name + " on " + row.computer + ", version " +
                          row.tool_version +
                          (row.sent_by.empty() ? "" : ", sent by " + row.sent_by));
  std::fputc('\n', stdout);
  if (!row.application_after.empty()) {
    print_field(stdout, "  application " + row.application + " -> " + row.application_after);
    std::fputc('\n', stdout);
  }
  if (!row.backup_path.empty()) {
    print_field(stdout, "  backup " + row.backup_path);
    std::fputc('\n', stdout);
  }
  for (const RecordNote& note : row.notes) {
    print_field(stdout, "  note " + note_text(note));
    std::fputc('\n', stdout);
  }
}

// A CSV cell (RFC 4180): quoted when it holds a comma, a quote or a line
// end, its quotes doubled. A cell that begins with = + - @, a tab or a CR
// would be a formula to a spreadsheet: a ' before it keeps it text.
std::string csv_cell(std::string_view cp1252_text) {
  std::string cell = terminal_text(cp1252_text, true);
  if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string::npos)
    cell.insert(0, 1, '\'');
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char c : cell) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

void write_out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// history's rows in the form the options ask for, written one by one.
class RowWriter {
 public:
  explicit RowWriter(const Options& options)
      : form_(options.json         ? Form::json
              : options.json_lines ? Form::json_lines
              : options.csv        ? Form::csv
                                   : Form::lines),
        team_(options.team) {
    if (form_ == Form::json) {
      json_.begin_object().key("operations").begin_array();
      write_out(json_.take());
    } else if (form_ == Form::csv) {
      std::string header;
      for (const RecordField& field : kRecordFields) header += csv_cell(field.name) + ",";
      // A team's rows: the login that sent each, as the server set it.
      if (team_) header += "sent_by,";
      write_out(header + "notes\r\n");
    }
  }
  void row(const RecordRow& row) {
    switch (form_) {
      case Form::lines:
        print_row(row);
        break;
      case Form::json:
        print_row_json(json_, row);
        write_out(json_.take());
        break;
      case Form::json_lines: {
        JsonWriter line(true);
        print_row_json(line, row);
        write_out(line.text());
        break;
      }
      case Form::csv: {
        std::string line;
        for (const RecordField& field : kRecordFields)
          line += csv_cell(record_field_text(field, row)) + ",";
        if (team_) line += csv_cell(row.sent_by) + ",";
        // The notes in the last cell, a line each.
        std::string notes;
        for (const RecordNote& note : row.notes)
          notes += (notes.empty() ? "" : "\n") + note_text(note);
        write_out(line + csv_cell(notes) + "\r\n");
        break;
      }
    }
  }
  void end() {
    if (form_ == Form::json) {
      json_.end_array().end_object();
      write_out(json_.text());
    }
  }

 private:
  enum class Form { lines, json, json_lines, csv };
  Form form_;
  bool team_;
  JsonWriter json_;
};

}  // namespace

RecordQuery history_query(const Options& options) {
  RecordQuery query;
  query.serial_number = options.serial;
  query.limit = options.limit;
  query.since_utc = options.since;
  query.until_utc = options.until;
  query.with_notes = true;
  return query;
}

int cmd_history(const Options& options) {
  if (!options.args.empty()) return usage_error("history takes no arguments");
  if (options.team) {
    // Begun with the first row, so that a server not reached leaves no
    // JSON document begun.
    std::optional<RowWriter> writer;
    const int status = team_history(options, [&](const RecordRow& row) {
      if (!writer) writer.emplace(options);
      writer->row(row);
    });
    if (status != kOk) return status;
    if (!writer) writer.emplace(options);
    writer->end();
    return kOk;
  }
  std::filesystem::path folder;
  if (!find_data_folder(folder)) return kUsageError;
  // Looking makes no record where there is none; anything at the database's
  // place (a link, even one to nothing) goes to the opening, which says what
  // is wrong with it.
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(folder / kDatabaseFileName, ec);
  if (ec && status.type() != std::filesystem::file_type::not_found) {
    message_to_stderr("vantrelctl: Cannot open the service record " +
                      path_text(folder / kDatabaseFileName) + ": " + ec.message());
    return kUsageError;
  }
  std::unique_ptr<ServiceRecord> store;
  std::string error;
  if (std::filesystem::exists(status)) {
    store = open_service_record(folder, error);
    if (!store) {
      message_to_stderr("vantrelctl: " + error);
      return kUsageError;
    }
  }
  // Each row is written as it is read: a record of any length goes out in
  // the memory of one row.
  RowWriter writer(options);
  const RecordQuery query = history_query(options);
  const bool read = !store || store->for_each(
                                  query,
                                  [&](const RecordRow& row) {
                                    writer.row(row);
                                    return true;
                                  },
                                  error);
  // A record that fails part way through leaves a JSON document unended:
  // no reader takes it for the whole record.
  if (!read) {
    std::fflush(stdout);
    message_to_stderr("vantrelctl: " + error);
    return kUsageError;
  }
  writer.end();
  return kOk;
}

int cmd_backups(const Options& options) {
  if (!options.args.empty()) return usage_error("backups takes no arguments");
  if (options.team) return team_backups(options);
  std::filesystem::path folder;
  if (!find_data_folder(folder)) return kUsageError;
  if (!options.serial.empty()) {
    if (const std::string refusal = backup_folder_refusal(folder, options.serial);
        !refusal.empty()) {
      message_to_stderr("vantrelctl: Cannot list the backups: " + refusal);
      return kUsageError;
    }
  }
  for (const BackupEntry& e : list_backups(folder, options.serial)) {
    print_field(stdout, e.time_utc + "  " + e.serial_folder + "  " + e.application + "  " +
                            path_text(e.path));
    std::fputc('\n', stdout);
  }
  return kOk;
}

int cmd_load_firmware(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("load-firmware needs one HEX file");
  FileBytes file;
  if (!read_input(path, kMaxHexFileSize, file)) return kUsageError;
  Connection& conn = *open_unit(options, UnitNeeds::connection);
  Net net(options);
  StdoutLog log;
  const FirmwareLoadResult result =
      load_firmware_operation({conn, net.net, log}, display_name(path), file.text());
  show_net_failures(result.net);
  return result.load.complete() ? kOk : kFailed;
}

int cmd_save_constants(const Options& options) {
  std::filesystem::path path;
  if (!one_file(options, path)) return usage_error("save-constants needs one file");
  // As the window's Save: a name without an extension gets ".cst".
  path = constants_file_path(path);
  Connection* unit = open_unit(options, UnitNeeds::definitions);
  if (!unit) return kFailed;
  Connection& conn = *unit;
  Net net(options);
  StdoutLog log;
  const int limit = constants_address_limit(program());
  const ConstantsArea area = constants_area(definitions());
  const ConstantsSaveResult result =
      save_constants_operation({conn, net.net, log}, path, area, limit);
  show_net_failures(result.net);
  if (result.save.saved && result.save.errors == 0) return kOk;
  // Only a file that could not be written fails a save whose range is good.
  return area.start < 0 || area.start + area.size > limit ? kFailed : kUsageError;
}

int cmd_load_constants(const Options& options) {
  std::filesystem::path path;
  // A team backup in place of the file: fetched before the unit is opened.
  std::string name, text;
  FileBytes file;
  if (!options.backup.empty()) {
    if (!options.args.empty()) return usage_error("load-constants takes a FILE or --backup ID");
    if (!fetch_team_backup(options.backup, name, text)) return kFailed;
  } else {
    if (!one_file(options, path)) return usage_error("load-constants needs one file");
    if (!read_input(path, kMaxConstantsFileSize, file)) return kUsageError;
    name = display_name(path);
    text = file.text();
  }
  Connection* unit = open_unit(options, UnitNeeds::definitions);
  if (!unit) return kFailed;
  Connection& conn = *unit;
  Net net(options);
  ConstantsLoadRequest request;
  request.area = constants_area(definitions());
  request.address_limit = constants_address_limit(program());
  if (options.any_application)
    request.foreign_file = [](const ForeignConstantsFile&) { return std::optional<std::string>(); };
  else
    request.foreign_file = refuse_foreign_file;
  if (options.verify) request.verify_with = &definitions();
  if (!options.only.empty() || !options.except.empty()) {
    const bool except = options.only.empty();
    std::string error;
    request.selection.emplace();
    if (!select_constants(definitions(), except ? options.except : options.only, except,
                          *request.selection, error)) {
      // The name as typed, and the definitions' names: plain text.
      std::fputs("vantrelctl: ", stderr);
      print_field(stderr, (except ? "--except: " : "--only: ") + error);
      std::fputs(" (see vantrelctl --help)\n", stderr);
      return kUsageError;
    }
  }
  if (options.dry_run) request.dry_run_with = &definitions();
  StdoutLog log;
  const ConstantsLoadResult result =
      load_constants_operation({conn, net.net, log}, name, text, request);
  if (options.dry_run) {
    // Nothing was written: a file refused, or malformed, is refused with the
    // status the load gives it.
    if (!result.refusal.empty()) return kFailed;
    if (!result.dry_run_fault.empty()) {
      print_text(stdout, result.dry_run_fault + "\n");
      return kFailed;
    }
    print_by_constant(result.would_write, result.would_write_by_constant);
    return result.would_write.differences.empty() ? kOk : kFailed;
  }
  show_net_failures(result.net);
  // What the file holds that was not written, so that nobody takes the
  // unit for the file's.
  if (!result.left_out.empty()) {
    std::string names;
    for (const std::string& name : result.left_out) names += (names.empty() ? "" : ", ") + name;
    print_text(stdout, "Not loaded: " + names + "\n");
  }
  if (result.left_out_outside)
    std::printf("Not loaded: %d %s outside any constant\n", result.left_out_outside,
                result.left_out_outside == 1 ? "byte" : "bytes");
  return result.ok() ? kOk : kFailed;
}

ByteWriter recorded_byte_writer(const Options& options) {
  auto net = std::make_shared<Net>(options);
  // The writer keeps the net (and its store) open as long as it is used.
  return [net, writer = operation_byte_writer(net->net, show_net_failures)](
             int16_t address, uint8_t value, Connection& conn) {
    return writer(address, value, conn);
  };
}

int cmd_write(const Options& options) {
  long address = 0, value = 0;
  if (options.args.size() != 2 || !parse_eeprom_number(options.args[0], 0, 2047, address) ||
      !parse_eeprom_number(options.args[1], 0, 255, value))
    return usage_error(
        "write needs an EEPROM address 0..2047 (0x0..0x7FF) and a value 0..255 (0x0..0xFF)");
  Connection& conn = *open_unit(options, UnitNeeds::connection);
  Net net(options);
  const ByteWrite byte{static_cast<int16_t>(address), static_cast<uint8_t>(value)};
  // Read back as `set` does: a worn cell keeps its old value.
  const ByteWriteResult result =
      write_byte_operation(conn, net.net, byte.address, byte.value, true);
  show_net_failures(result.net);
  if (result.kept(byte.value)) return kOk;
  message_to_stderr("vantrelctl: " + byte_not_kept_text({byte.address, byte.value, *result.held}));
  return kFailed;
}

}  // namespace vantrel::cli
