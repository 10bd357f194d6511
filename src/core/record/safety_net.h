#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comm/connection.h"
#include "core/common/interrupt.h"
#include "core/common/progress_log.h"
#include "core/record/record_identity.h"
#include "core/record/service_record.h"

namespace vantrel {

// The operations on a unit with the safety net around them: the backup
// before a constants load, the row after every operation. With the net off
// each is exactly the plain operation: no further exchange with the unit,
// nothing written anywhere else.
struct SafetyNet {
  bool enabled = false;
  // The record; null while enabled when it could not be opened (store_error
  // says why): the backups are still taken and each row's loss is reported.
  ServiceRecord* store = nullptr;
  std::string store_error;
  std::filesystem::path data_dir;  // where the backups go; empty when none was found
  // Who, on which computer, with which version: every row names them.
  RecordIdentity identity = {};
  // Added as a note of its own to each operation's row; empty for none.
  std::string note = {};
  // What every row of this net says of where its operation came from (a
  // recipe's name and SHA-256): after the row's message, and as its log's
  // first line. Empty for none.
  std::string row_note = {};
};

// The net as `settings` ask for it: the data folder found and the record in
// it opened, `holder` keeping the store.
SafetyNet open_safety_net(const RecordSettings& settings, std::unique_ptr<ServiceRecord>& holder);

// What the net did, for the front end to show. The operation's own result
// stands whatever happens here.
struct NetReport {
  std::filesystem::path backup_path;  // the backup taken, if any
  std::string backup_error;           // the backup failed: nothing was written to the unit
  bool recorded = false;              // the row was added
  std::string record_error;           // the row could not be added: say so
  std::string note_error;             // the net's note could not be added: say so
  RecordRow row;                      // the row as added (or as it would have been)
};

// Builds one row around an operation: the unit's part at the start (two
// exchanges, 'v' and 's'), the row added as "started" before the first byte
// goes to the unit (begin), the time it took, and the outcome at the end. With
// the net off it does nothing at all. While it lives it is the program's
// current recorder, which record_interrupted_operation finishes, and a stop
// request (Ctrl-C, a signal) waits for the exchange in progress.
class OperationRecorder {
 public:
  OperationRecorder(const SafetyNet& net, RecordOperation operation, Connection& conn);
  ~OperationRecorder();
  OperationRecorder(const OperationRecorder&) = delete;
  OperationRecorder& operator=(const OperationRecorder&) = delete;

  bool active() const { return net_.enabled; }
  RecordRow& row() { return report_.row; }
  // The file of the operation: its name and the SHA-256 of its bytes.
  void set_file(std::string_view name, std::string_view bytes);
  // Where the operation's log is kept, for a row finished by a failure.
  void keep_log(const KeepingLogSink* log) { log_ = log; }
  // Sets the row's counts from the operation's running ones, for a row
  // finished by a failure: what was done up to it.
  void count_with(std::function<void(RecordRow&)> counts) { counts_ = std::move(counts); }
  // Adds the row as "started" (once), before the operation changes the unit
  // and after its backup, so that a row points at the backup whatever ends
  // the operation, and the net's note on it; a failure lands in the report.
  void begin();
  // Completes the row with the outcome (adds it, if begin did not); once.
  void finish(RecordResult result, std::string_view message, std::string_view log_text);
  NetReport& report() { return report_; }

 private:
  friend void record_interrupted_operation(std::string_view message, RecordResult result);
  bool store_row(bool completing);
  SafetyNet net_;
  NetReport report_;
  const KeepingLogSink* log_ = nullptr;
  std::function<void(RecordRow&)> counts_;
  bool begun_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point started_;
  std::optional<InterruptibleOperation> interruptible_;
};

// For the front end's fatal and interrupt handlers, before the program ends:
// the running operation (the unit lost half-way, or the user stopped it) is
// recorded with `result`, `message`, its log so far and its counts so far.
void record_interrupted_operation(std::string_view message,
                                  RecordResult result = RecordResult::failed);

// What the read-back after a load found: how many bytes the unit did not
// keep and, when any, what the row's message says of it.
struct LoadCheckResult {
  long long differences = 0;
  std::string message;
  std::vector<long> not_kept;  // the addresses, in the order read
};

}  // namespace vantrel
