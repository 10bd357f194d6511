#include "core/record/safety_net.h"

#include <atomic>

#include "core/common/file_io.h"

namespace vantrel {
namespace {

// The recorder of the running operation, for a failure that ends the
// program; the watchdog's thread may be the one that reports it.
std::atomic<OperationRecorder*> g_current{nullptr};

}  // namespace

SafetyNet open_safety_net(const RecordSettings& settings, std::unique_ptr<ServiceRecord>& holder) {
  SafetyNet net;
  net.enabled = settings.enabled;
  if (!net.enabled) return net;
  net.identity = record_identity(settings.operator_option, settings.operator_field);
  net.note = settings.note;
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
  report_.row.operator_name = net_.identity.operator_name;
  report_.row.computer = net_.identity.computer;
  report_.row.tool_version = net_.identity.tool_version;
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
  // The note goes with the row's first writing, so that an operation the
  // program does not live to complete has it too.
  if (stored && !completing && !net_.note.empty()) {
    RecordNote note;
    note.operation_uuid = report_.row.uuid;
    note.operator_name = net_.identity.operator_name;
    note.computer = net_.identity.computer;
    note.tool_version = net_.identity.tool_version;
    note.text = net_.note;
    if (!net_.store->add_note(note, error))
      report_.note_error = "The note was not recorded: " + error;
  }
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
  if (!net_.row_note.empty()) {
    row.message += " (" + net_.row_note + ")";
    row.log_text = net_.row_note + "\r\n" + row.log_text;
  }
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

}  // namespace vantrel
