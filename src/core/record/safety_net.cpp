#include "core/record/safety_net.h"

#include <atomic>

#include "core/comm/commands.h"
#include "core/common/file_io.h"
#include "core/editing/constant_table.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// The recorder of the running operation, for a failure that ends the
// program; the watchdog's thread may be the one that reports it.
std::atomic<OperationRecorder*> g_current{nullptr};

// The last line of a log: the summary, or what ended it.
std::string last_line(std::string_view log) {
  while (log.ends_with("\r\n")) log.remove_suffix(2);
  const auto start = log.rfind("\r\n");
  return std::string(start == std::string_view::npos ? log : log.substr(start + 2));
}

RecordResult result_of(bool refused, long long errors) {
  return refused ? RecordResult::refused : errors ? RecordResult::failed : RecordResult::done;
}

}  // namespace

SafetyNet open_safety_net(const RecordSettings& settings, std::unique_ptr<ServiceRecord>& holder) {
  SafetyNet net;
  net.enabled = settings.enabled;
  if (!net.enabled) return net;
  net.data_dir = settings.data_dir;
  if (net.data_dir.empty() && !data_folder(net.data_dir, net.store_error)) return net;
  // The backups go where the record is: past the links on the folder's way.
  net.data_dir = resolved_folder(net.data_dir);
  holder = open_service_record(net.data_dir, net.store_error);
  net.store = holder.get();
  return net;
}

OperationRecorder::OperationRecorder(const SafetyNet& net, RecordOperation operation,
                                     Connection& conn)
    : net_(net) {
  if (!active()) return;
  started_ = std::chrono::steady_clock::now();
  report_.row = unit_row(operation, conn);
  g_current = this;
  interruptible_.emplace();
}

OperationRecorder::~OperationRecorder() {
  OperationRecorder* me = this;
  g_current.compare_exchange_strong(me, nullptr);
}

void OperationRecorder::set_file(std::string_view name, std::string_view bytes) {
  if (!active()) return;
  report_.row.file_name = name;
  report_.row.file_sha256 = sha256_hex(bytes);
}

// Adds the row, or completes the one added; false with the report's error.
bool OperationRecorder::store_row(bool completing) {
  std::string error;
  if (!net_.store) {
    report_.record_error = "The operation was not recorded: " + net_.store_error;
    return false;
  }
  const bool stored =
      completing ? net_.store->complete(report_.row, error) : net_.store->add(report_.row, error);
  if (!stored) report_.record_error = "The operation was not recorded: " + error;
  return stored;
}

void OperationRecorder::begin() {
  if (!active() || begun_ || finished_) return;
  RecordRow& row = report_.row;
  row.result = RecordResult::started;
  // Only ever read while the row is still "started": the operation never
  // came back to complete it.
  row.message = "The program ended before the operation did.";
  begun_ = store_row(false);
}

void OperationRecorder::finish(RecordResult result, std::string_view message,
                               std::string_view log_text) {
  if (!active() || finished_) return;
  finished_ = true;
  RecordRow& row = report_.row;
  row.result = result;
  row.message = message;
  row.log_text = log_text;
  row.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started_)
                        .count();
  report_.record_error.clear();
  report_.recorded = store_row(begun_);
}

void record_interrupted_operation(std::string_view message, RecordResult result) {
  OperationRecorder* recorder = g_current.exchange(nullptr);
  if (!recorder) return;
  if (recorder->counts_) recorder->counts_(recorder->row());
  recorder->finish(result, message, recorder->log_ ? std::string_view(recorder->log_->text()) : "");
}

ConstantsLoad load_constants_with_net(const SafetyNet& net, std::string_view name,
                                      std::string_view text, const ConstantsArea& area,
                                      int address_limit, LogSink& sink, Connection& conn,
                                      NetReport& report, const LoadCheck& check) {
  if (!net.enabled) {
    const ConstantsLoad load = load_constants_text(name, text, address_limit, sink, conn);
    if (check && !load.refused) check(sink);
    return load;
  }
  OperationRecorder recorder(net, RecordOperation::constants_load, conn);
  recorder.set_file(name, text);
  KeepingLogSink log(sink);
  recorder.keep_log(&log);
  ConstantsLoad load;
  // A malformed file, or one without records, writes nothing: no backup is
  // needed to refuse it or to load nothing.
  if (const ConstantsParse parse = parse_constants_text(text); parse.ok() && parse.data_records) {
    BackupTaken backup =
        take_backup(net.data_dir, recorder.row().serial_number, area, address_limit, log, conn);
    if (!backup.taken) {
      load.readable = true;
      load.errors = 1;
      recorder.row().errors = load.errors;  // as the log's summary counts it
      recorder.report().backup_error = backup.error;
      recorder.finish(RecordResult::failed, backup.error, log.text());
      report = recorder.report();
      return load;
    }
    recorder.report().backup_path = backup.path;
    recorder.row().backup_path = path_text(backup.path);
  }
  recorder.count_with([&load](RecordRow& row) {
    row.bytes = load.bytes;
    row.errors = load.errors;
  });
  recorder.begin();
  load_constants_text(name, text, address_limit, log, conn, load);
  recorder.row().bytes = load.bytes;
  recorder.row().errors = load.errors;
  const LoadCheckResult found = check && !load.refused ? check(log) : LoadCheckResult{};
  recorder.row().errors += found.differences;
  if (found.differences == 0)
    recorder.finish(result_of(load.refused, load.errors), last_line(log.text()), log.text());
  else
    recorder.finish(RecordResult::failed, found.message, log.text());
  report = recorder.report();
  return load;
}

ConstantsSave save_constants_with_net(const SafetyNet& net, const fs::path& path,
                                      const ConstantsArea& area, int address_limit, LogSink& sink,
                                      Connection& conn, NetReport& report) {
  if (!net.enabled) return save_constants(path, area, address_limit, sink, conn);
  OperationRecorder recorder(net, RecordOperation::constants_save, conn);
  KeepingLogSink log(sink);
  recorder.keep_log(&log);
  recorder.row().file_name = path_text(path);  // the started row names it too
  recorder.begin();
  const ConstantsSave save = save_constants(path, area, address_limit, log, conn);
  std::string written, ignored;
  if (save.saved) read_whole_file(path, kMaxConstantsFileSize, written, ignored);
  recorder.set_file(path_text(path), written);
  if (!save.saved) recorder.row().file_sha256.clear();
  recorder.row().bytes = save.saved ? area.size : 0;
  recorder.row().errors = save.errors;
  recorder.finish(result_of(false, save.errors), last_line(log.text()), log.text());
  report = recorder.report();
  return save;
}

FirmwareLoad load_firmware_with_net(const SafetyNet& net, std::string_view name,
                                    std::string_view text, LogSink& sink,
                                    const std::function<void()>& after_success, Connection& conn,
                                    NetReport& report) {
  if (!net.enabled) return load_firmware_text(name, text, sink, conn, after_success);
  OperationRecorder recorder(net, RecordOperation::firmware_load, conn);
  recorder.set_file(name, text);
  KeepingLogSink log(sink);
  recorder.keep_log(&log);
  FirmwareLoad load;
  const auto counts = [&load](RecordRow& row) {
    row.records = static_cast<long long>(load.records_sent);
    row.bytes = static_cast<long long>(load.bytes_sent);
    row.errors = load.errors;
  };
  recorder.count_with(counts);
  recorder.begin();
  load_firmware_text(name, text, log, conn, after_success, load);
  counts(recorder.row());
  if (load.outcome == FirmwareLoad::Outcome::loaded) {
    // The unit answered every record: ask it what it holds now.
    conn.query_application();
    recorder.row().application_after = conn.app_name;
  }
  recorder.finish(result_of(load.outcome == FirmwareLoad::Outcome::refused, load.errors),
                  last_line(log.text()), log.text());
  report = recorder.report();
  return load;
}

std::optional<uint8_t> write_byte_with_net(const SafetyNet& net, int16_t address, uint8_t value,
                                           Connection& conn, NetReport& report) {
  if (!net.enabled) {
    write_eeprom_byte(address, value, conn);
    return std::nullopt;
  }
  OperationRecorder recorder(net, RecordOperation::byte_write, conn);
  RecordRow& row = recorder.row();
  row.address = address;
  row.old_value = read_eeprom_byte(address, conn);
  row.new_value = value;  // the started row names what is asked of the unit
  recorder.begin();
  write_eeprom_byte(address, value, conn);
  // The row holds what the unit holds, not what was asked of it.
  const uint8_t held = read_eeprom_byte(address, conn);
  row.new_value = held;
  row.bytes = 1;
  if (held == value) {
    recorder.finish(RecordResult::done, "Byte written.", "");
  } else {
    row.errors = 1;
    recorder.finish(RecordResult::failed, byte_not_kept_text({address, value, held}), "");
  }
  report = recorder.report();
  return held;
}

void record_refusal(const SafetyNet& net, RecordOperation operation, std::string_view file_name,
                    std::string_view file_bytes, std::string_view message, Connection& conn,
                    NetReport& report) {
  if (!net.enabled) return;
  OperationRecorder recorder(net, operation, conn);
  recorder.set_file(file_name, file_bytes);
  recorder.finish(RecordResult::refused, message, "");
  report = recorder.report();
}

}  // namespace vantrel
