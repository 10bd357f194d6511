#include "core/record/operations.h"

#include <algorithm>
#include <map>
#include <optional>

#include "core/comm/commands.h"
#include "core/common/file_io.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// The last line of a log: the summary, or what ended it.
std::string last_line(std::string_view log) {
  while (log.ends_with("\r\n")) log.remove_suffix(2);
  const auto start = log.rfind("\r\n");
  return std::string(start == std::string_view::npos ? log : log.substr(start + 2));
}

RecordResult result_of(bool refused, long long errors) {
  return refused ? RecordResult::refused : errors ? RecordResult::failed : RecordResult::done;
}

// The steps every operation with a log takes under the net: its row, the
// log kept for the row (and for a failure that ends the program half-way),
// the row finished with the log's last line. With the net off the row steps
// do nothing and the log passes straight through.
class RecordedRun {
 public:
  RecordedRun(const OperationContext& context, RecordOperation operation)
      : recorder(context.net, operation, context.conn), log(context.log) {
    recorder.keep_log(&log);
  }
  LogSink& sink() { return log; }
  // The operation's summary is the log's last line so far: what follows
  // (a read-back) is not the operation's outcome.
  void summary_written() { summary = last_line(log.text()); }
  // `note` follows the summary (else the log's last line) in the row's
  // message.
  void finish(bool refused, long long errors, std::string_view note = {}) {
    recorder.finish(result_of(refused, errors),
                    (summary ? *summary : last_line(log.text())) + std::string(note), log.text());
  }
  void fail(std::string_view message) {
    recorder.finish(RecordResult::failed, message, log.text());
  }

  OperationRecorder recorder;
  KeepingLogSink log;
  std::optional<std::string> summary;
};

// The net's records of a run need a log kept only while the net is on.
LogSink& run_sink(const OperationContext& context, RecordedRun& run) {
  return context.net.enabled ? run.sink() : context.log;
}

}  // namespace

ConstantsLoadResult load_constants_operation(const OperationContext& context, const fs::path& path,
                                             const ConstantsLoadRequest& request) {
  FileBytes file;
  ConstantsLoadResult result;
  if (!file.read(path, kMaxConstantsFileSize, result.read_error)) return result;
  return load_constants_operation(context, display_name(path), file.text(), request);
}

namespace {

// What a row says a selection loaded: the constants named, less those the
// read-back found the unit did not keep, which are named apart.
std::string constants_loaded_note(const ConstantSelection& selection,
                                  const std::vector<long>& not_kept_addresses) {
  const auto listed = [](const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
    return text + ".";
  };
  if (selection.except) return " All constants but: " + listed(selection.names);
  std::vector<std::string> loaded, not_kept;
  for (const std::string& name : selection.names) {
    bool kept = true;
    for (const auto& [constant, addresses] : selection.constants)
      if (constant == name)
        for (const int16_t address : addresses)
          if (std::find(not_kept_addresses.begin(), not_kept_addresses.end(), address) !=
              not_kept_addresses.end())
            kept = false;
    (kept ? loaded : not_kept).push_back(name);
  }
  std::string note;
  if (!loaded.empty()) note += " Constants loaded: " + listed(loaded);
  if (!not_kept.empty()) note += " Not kept by the unit: " + listed(not_kept);
  return note;
}

}  // namespace

ConstantsLoadResult load_constants_operation(const OperationContext& context, std::string_view name,
                                             std::string_view text,
                                             const ConstantsLoadRequest& request) {
  ConstantsLoadResult result;
  const ConstantsParse parse = parse_constants_text(text);
  if (parse.ok()) {
    const ApplicationMatch match = match_file_application(parse, request.area.application);
    if (match != ApplicationMatch::same) {
      std::optional<std::string> refusal =
          request.foreign_file
              ? request.foreign_file({name, parse, request.area.application, match})
              : other_application_message(parse, request.area.application);
      if (refusal) {
        result.refusal = std::move(*refusal);
        // Refused before anything reached the unit; a dry run records
        // nothing, its refusal neither.
        if (request.dry_run_with) return result;
        OperationRecorder recorder(context.net, RecordOperation::constants_load, context.conn);
        recorder.set_file(name, text);
        recorder.finish(RecordResult::refused, result.refusal, "");
        result.net = recorder.report();
        return result;
      }
    }
  }

  if (request.dry_run_with) {
    if (!parse.ok()) {
      result.dry_run_fault = constants_fault_message(name, parse);
      return result;
    }
    const ConstantsParse chosen =
        request.selection ? selected_bytes(parse, *request.selection) : parse;
    result.would_write =
        compare_constants(chosen, request.address_limit, *request.dry_run_with, context.conn);
    result.would_write_by_constant =
        differences_by_constant(chosen, result.would_write, *request.dry_run_with);
    return result;
  }

  RecordedRun run(context, RecordOperation::constants_load);
  run.recorder.set_file(name, text);
  LogSink& sink = run_sink(context, run);
  ConstantsLoad& load = result.load;
  // A malformed file, or one without records, writes nothing: no backup is
  // needed to refuse it or to load nothing.
  if (context.net.enabled && parse.ok() && parse.data_records) {
    const BackupTaken backup = take_backup(context.net.data_dir, run.recorder.row().serial_number,
                                           request.area, request.address_limit, sink, context.conn);
    if (!backup.taken) {
      load.readable = true;
      load.errors = 1;
      run.recorder.row().errors = load.errors;  // as the log's summary counts it
      run.recorder.report().backup_error = backup.error;
      run.fail(backup.error);
      result.net = run.recorder.report();
      return result;
    }
    run.recorder.report().backup_path = backup.path;
    run.recorder.row().backup_path = path_text(backup.path);
  }
  const auto counts = [&load](RecordRow& row) {
    row.bytes = load.bytes;
    row.errors = load.errors;
  };
  run.recorder.count_with(counts);
  run.recorder.begin();
  // A selection writes the file as if it held only the bytes chosen.
  const ConstantsParse chosen =
      request.selection && parse.ok() ? selected_bytes(parse, *request.selection) : parse;
  load_constants_parsed(name, chosen, request.address_limit, sink, context.conn, load);
  counts(run.recorder.row());
  run.summary_written();
  if (request.verify_with && !load.refused)
    result.read_back =
        read_back_load(chosen, request.address_limit, *request.verify_with, context.conn, sink);
  run.recorder.row().errors += result.read_back.differences;
  std::string note;
  if (request.selection && parse.ok()) {
    result.left_out = constants_left_out(parse, *request.selection, result.left_out_outside);
    note = constants_loaded_note(*request.selection, result.read_back.not_kept);
  }
  if (result.read_back.differences == 0)
    run.finish(load.refused, load.errors, note);
  else
    run.fail(result.read_back.message + (note.empty() ? "" : "." + note));
  result.net = run.recorder.report();
  return result;
}

ConstantsSaveResult save_constants_operation(const OperationContext& context, const fs::path& path,
                                             const ConstantsArea& area, int address_limit) {
  ConstantsSaveResult result;
  RecordedRun run(context, RecordOperation::constants_save);
  run.recorder.row().file_name = path_text(path);  // the started row names it too
  run.recorder.begin();
  const ConstantsSave& save = result.save =
      save_constants(path, area, address_limit, run_sink(context, run), context.conn);
  if (context.net.enabled) {
    std::string written, ignored;
    if (save.saved) read_whole_file(path, kMaxConstantsFileSize, written, ignored);
    run.recorder.set_file(path_text(path), written);
    if (!save.saved) run.recorder.row().file_sha256.clear();
    run.recorder.row().bytes = save.saved ? area.size : 0;
    run.recorder.row().errors = save.errors;
  }
  run.finish(false, save.errors);
  result.net = run.recorder.report();
  return result;
}

FirmwareLoadResult load_firmware_operation(const OperationContext& context, const fs::path& path) {
  FileBytes file;
  FirmwareLoadResult result;
  if (!file.read(path, kMaxHexFileSize, result.read_error)) return result;
  return load_firmware_operation(context, display_name(path), file.text());
}

FirmwareLoadResult load_firmware_operation(const OperationContext& context, std::string_view name,
                                           std::string_view text) {
  FirmwareLoadResult result;
  // The row names the application loaded over.
  if (context.net.enabled) context.conn.query_application();
  RecordedRun run(context, RecordOperation::firmware_load);
  run.recorder.set_file(name, text);
  FirmwareLoad& load = result.load;
  const auto counts = [&load](RecordRow& row) {
    row.records = static_cast<long long>(load.records_sent);
    row.bytes = static_cast<long long>(load.bytes_sent);
    row.errors = load.errors;
  };
  run.recorder.count_with(counts);
  run.recorder.begin();
  load_firmware_text(name, text, run_sink(context, run), context.conn, load);
  counts(run.recorder.row());
  if (context.net.enabled && load.outcome == FirmwareLoad::Outcome::loaded) {
    // The unit answered every record: ask it what it holds now.
    context.conn.query_application();
    run.recorder.row().application_after = context.conn.app_name;
  }
  run.finish(load.outcome == FirmwareLoad::Outcome::refused, load.errors);
  result.net = run.recorder.report();
  return result;
}

ByteWriteResult write_byte_operation(Connection& conn, const SafetyNet& net, int16_t address,
                                     uint8_t value, bool read_back) {
  ByteWriteResult result;
  if (!net.enabled) {
    write_eeprom_byte(address, value, conn);
    if (read_back) result.held = read_eeprom_byte(address, conn);
    return result;
  }
  if (!conn.application_asked) conn.query_application();  // the row names it
  OperationRecorder recorder(net, RecordOperation::byte_write, conn);
  RecordRow& row = recorder.row();
  row.address = address;
  row.old_value = read_eeprom_byte(address, conn);
  row.new_value = value;  // the started row names what is asked of the unit
  recorder.begin();
  write_eeprom_byte(address, value, conn);
  // The row holds what the unit holds, not what was asked of it.
  const uint8_t held = read_eeprom_byte(address, conn);
  result.held = held;
  row.new_value = held;
  row.bytes = 1;
  if (held == value) {
    recorder.finish(RecordResult::done, "Byte written.", "");
  } else {
    row.errors = 1;
    recorder.finish(RecordResult::failed, byte_not_kept_text({address, value, held}), "");
  }
  result.net = recorder.report();
  return result;
}

ByteWriter operation_byte_writer(const SafetyNet& net,
                                 std::function<void(const NetReport&)> report) {
  return [net, report = std::move(report)](int16_t address, uint8_t value, Connection& conn) {
    const ByteWriteResult result = write_byte_operation(conn, net, address, value);
    if (report) report(result.net);
    return result.held;
  };
}

ConstantsComparisonResult compare_constants_operation(Connection& conn, const ConstantsParse& parse,
                                                      int address_limit, Definitions& defs,
                                                      const DifferenceFound& found,
                                                      const FileNoted& noted) {
  ConstantsComparisonResult result;
  result.note = other_application_message(parse, defs.def_application);
  if (noted && !result.note.empty()) noted(result.note);
  result.comparison = compare_constants(parse, address_limit, defs, conn, found);
  result.by_constant = differences_by_constant(parse, result.comparison, defs);
  return result;
}

LoadCheckResult read_back_load(const ConstantsParse& parse, long address_limit, Definitions& defs,
                               Connection& conn, LogSink& sink) {
  // The unit keeps what was written last at an address.
  std::map<long, std::size_t> last;
  for (std::size_t i = 0; i < parse.entries.size(); ++i)
    if (parse.entries[i].kind == ConstantsEntry::Kind::byte) last[parse.entries[i].address] = i;
  ConstantsParse written;
  for (std::size_t i = 0; i < parse.entries.size(); ++i) {
    const ConstantsEntry& e = parse.entries[i];
    if (e.kind == ConstantsEntry::Kind::byte && last[e.address] == i) written.entries.push_back(e);
  }
  // Lines of the load's log: CR LF ended.
  auto log = [&sink](std::string text) {
    for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
      text.insert(at, 1, '\r');
    sink.update(text);
  };
  log("Reading back the bytes written...\n");
  LoadCheckResult found;
  const ConstantsComparison comparison =
      compare_constants(written, address_limit, defs, conn, [&](const ByteDifference& d) {
        log(difference_line(d) + "\n");
        found.not_kept.push_back(d.address);
      });
  const std::string summary = comparison_summary(comparison);
  log(summary);
  found.differences = static_cast<long long>(comparison.differences.size());
  // "Read back: 1 byte differs, 20 bytes compared": the summary on one line.
  found.message = "Read back: " + summary.substr(0, summary.size() - 1);
  for (std::size_t at; (at = found.message.find('\n')) != std::string::npos;)
    found.message.replace(at, 1, ", ");
  return found;
}

}  // namespace vantrel
