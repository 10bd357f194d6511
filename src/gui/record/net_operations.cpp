#include "gui/record/net_operations.h"

#include <QMessageBox>

#include "core/comm/commands.h"
#include "core/common/file_io.h"
#include "core/common/message.h"
#include "core/common/text.h"
#include "core/transfer/constants_compare.h"
#include "core/transfer/firmware_loader.h"
#include "gui/record/record_net.h"
#include "version.h"

namespace vantrel {
namespace {

QString shown(const std::string& cp1252) {
  return QString::fromStdString(cp1252_to_utf8(cp1252));
}

// Whether to load a file that names another application than the unit's
// (the definitions' `application` text), or none.
bool load_anyway(QWidget* parent, const std::string& file_name, const ConstantsParse& parse,
                 const std::string& application) {
  const QString what =
      match_file_application(parse, application) == ApplicationMatch::none
          ? " names no application, so it may not be a constants file of this tool."
          : " holds the constants of application " + shown(file_application(parse).value_or("")) +
                ", but the unit holds " + shown(application) + ".";
  QMessageBox ask(QMessageBox::Question, kProgramTitle,
                  "The file " + shown(file_name) + what + "\nLoad it anyway?",
                  QMessageBox::Yes | QMessageBox::No, parent);
  ask.setTextFormat(Qt::PlainText);
  ask.setDefaultButton(QMessageBox::No);
  return ask.exec() == QMessageBox::Yes;
}

}  // namespace

void load_firmware_file(const std::filesystem::path& path, LogSink& log, Connection& conn,
                        const std::function<void()>& after_success) {
  WindowNet net;
  if (!net.enabled()) {
    load_firmware(path, log, conn, after_success);
    return;
  }
  FileBytes file;
  std::string error;
  if (!file.read(path, kMaxHexFileSize, error)) {
    show_message(error);
    return;
  }
  conn.query_application();  // the row names the application loaded over
  NetReport report;
  load_firmware_with_net(net.net(), display_name(path), file.text(), log, after_success, conn,
                         report);
  show_net_report(report);
}

void load_constants_file(QWidget* parent, const std::filesystem::path& path,
                         const ConstantsArea& area, int address_limit, LogSink& log,
                         Connection& conn) {
  WindowNet net;
  if (!net.enabled()) {
    load_constants(path, address_limit, log, conn);
    return;
  }
  std::string text, error;
  if (!read_whole_file(path, kMaxConstantsFileSize, text, error)) {
    show_message(error);
    return;
  }
  const std::string name = display_name(path);
  NetReport report;
  const ConstantsParse parse = parse_constants_text(text);
  if (parse.ok() && match_file_application(parse, area.application) != ApplicationMatch::same &&
      !load_anyway(parent, name, parse, area.application)) {
    record_refusal(net.net(), RecordOperation::constants_load, name, text,
                   other_application_message(parse, area.application), conn, report);
  } else {
    load_constants_with_net(net.net(), name, text, area, address_limit, log, conn, report);
  }
  show_net_report(report);
}

void save_constants_file(const std::filesystem::path& path, const ConstantsArea& area,
                         int address_limit, LogSink& log, Connection& conn) {
  WindowNet net;
  NetReport report;
  save_constants_with_net(net.net(), path, area, address_limit, log, conn, report);
  show_net_report(report);
}

std::optional<uint8_t> write_constant_byte(int16_t address, uint8_t value, Connection& conn) {
  WindowNet net;
  NetReport report;
  const std::optional<uint8_t> held = write_byte_with_net(net.net(), address, value, conn, report);
  show_net_report(report);
  return held;
}

}  // namespace vantrel
