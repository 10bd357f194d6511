#include "gui/record/record_net.h"

#include "core/common/message.h"
#include "gui/record/service_record_window.h"
#include "gui/widgets/settings.h"
#include "gui/widgets/shown_text.h"

namespace vantrel {
namespace {

constexpr const char* kEnabledKey = "serviceRecord/enabled";
constexpr const char* kOperatorKey = "serviceRecord/operator";

}  // namespace

bool record_enabled() {
  return program_settings()->value(kEnabledKey, false).toBool();
}

void set_record_enabled(bool enabled) {
  auto kept = program_settings();
  kept->setValue(kEnabledKey, enabled);
  kept->sync();
}

QString record_operator() {
  return program_settings()->value(kOperatorKey, QString()).toString();
}

void set_record_operator(const QString& name) {
  auto kept = program_settings();
  kept->setValue(kOperatorKey, name);
  kept->sync();
}

RecordIdentity window_identity() {
  return record_identity({}, to_cp1252(record_operator()));
}

WindowNet::WindowNet() {
  RecordSettings wanted;
  wanted.enabled = record_enabled();
  wanted.operator_field = to_cp1252(record_operator());
  net_ = open_safety_net(wanted, store_);
}

WindowNet::~WindowNet() {
  if (net_.enabled) record_changed();
}

void show_net_report(const NetReport& report) {
  if (!report.backup_error.empty()) show_message(report.backup_error);
  if (!report.record_error.empty()) show_message(report.record_error);
  if (!report.note_error.empty()) show_message(report.note_error);
}

std::unique_ptr<ServiceRecord> open_window_record(std::filesystem::path& folder,
                                                  std::string& error) {
  if (!data_folder(folder, error)) return nullptr;
  std::error_code ec;
  if (!std::filesystem::exists(folder / kDatabaseFileName, ec)) return nullptr;
  return open_service_record(folder, error);
}

}  // namespace vantrel
