#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QString>

#include "core/record/record_identity.h"
#include "core/record/safety_net.h"
#include "core/record/service_record.h"

namespace vantrel {

// The window program's safety net: off until the user turns it on in the
// service record window, so that its traffic with the unit stays exactly as
// it was; the choice is kept in the program's settings.
bool record_enabled();
void set_record_enabled(bool enabled);

// The operator the window program's rows and notes name where
// VANTREL_OPERATOR names none: the service record window's Operator field,
// kept in the program's settings; empty for the login name.
QString record_operator();
void set_record_operator(const QString& name);
// Who, on which computer, with which version, as the window program records.
RecordIdentity window_identity();

// The net for one operation, as the settings ask for it: the store in the
// data folder opened for this operation, or the net off.
class WindowNet {
 public:
  WindowNet();
  // The operation is over: the service record window shows its row.
  ~WindowNet();
  const SafetyNet& net() const { return net_; }
  bool enabled() const { return net_.enabled; }

 private:
  std::unique_ptr<ServiceRecord> store_;
  SafetyNet net_;
};

// Shows what went wrong around an operation: the backup not taken, the row
// not added. Nothing when all went well.
void show_net_report(const NetReport& report);

// The store in the data folder for the service record window, which only
// reads it: null, with the reason, when there is none to open (none made
// yet: `error` stays empty and `folder` says where it will be).
std::unique_ptr<ServiceRecord> open_window_record(std::filesystem::path& folder,
                                                  std::string& error);

}  // namespace vantrel
