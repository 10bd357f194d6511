#pragma once

#include <memory>

#include "core/editing/constant_table.h"
#include "core/record/safety_net.h"
#include "programs/vantrelctl/cli_common.h"

namespace vantrel::cli {

// The net for one run, opened as the options ask.
struct Net {
  explicit Net(const Options& options);
  // The rows recorded go to the team's server, when one is named; from a
  // unit's child of a run on many units, the parent sends them at its end.
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;
  std::unique_ptr<ServiceRecord> store;
  SafetyNet net;
  bool push = true;
};

// What the net could not do is said, whatever the operation's own result.
void show_net_failures(const NetReport& report);

// The commands that change a unit, with the safety net (the backup before a
// constants load, a row in the service record after each) unless --no-record.
int cmd_load_firmware(const Options& options);
int cmd_save_constants(const Options& options);
int cmd_load_constants(const Options& options);
int cmd_write(const Options& options);

// Writes single bytes as `write` does: with a row in the service record for
// each unless --no-record; what the record could not do is said at once.
ByteWriter recorded_byte_writer(const Options& options);

// The rows history's options select, their notes with them.
RecordQuery history_query(const Options& options);

// The record and the backups.
int cmd_history(const Options& options);
int cmd_backups(const Options& options);

}  // namespace vantrel::cli
