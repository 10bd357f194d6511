/*
 * Runs loads, saves and single byte writes on the unit for the windows, each within a WindowNet
 * that lives as long as the function. The operation gets the connection and the net, its result
 * comes back as a value, and the messages are shown from that. Only after them does the WindowNet
 * end, which, with the net on, announces the changed record and starts the push to the team's
 * server.
 */
#include "gui/record/net_operations.h"

#include <QMessageBox>

#include "core/common/message.h"
#include "core/record/operations.h"
#include "gui/record/record_net.h"
#include "gui/widgets/shown_text.h"
#include "version.h"

namespace vantrel {
namespace {

// Whether to load a file that names another application than the unit's,
// or none: asked with the safety net on or off (the net keeps what a refusal
// was), since such a file would corrupt the unit's configuration.
ForeignFileDecision ask_about_foreign_file(QWidget* parent) {
  // An empty answer means go on; a text is the refusal, which the operation gets as its reason.
  // The parent is kept as a plain pointer, so it must outlive the request.
  return [parent](const ForeignConstantsFile& file) -> std::optional<std::string> {
    const QString what =
        file.match == ApplicationMatch::none
            ? " names no application, so it may not be a constants file of this tool."
            : " holds the constants of application " +
                  from_cp1252(file_application(file.parse).value_or("")) + ", but the unit holds " +
                  from_cp1252(file.unit_application) + ".";
    QMessageBox ask(QMessageBox::Question, kProgramTitle,
                    "The file " + from_cp1252(file.name) + what + "\nLoad it anyway?",
                    QMessageBox::Yes | QMessageBox::No, parent);
    ask.setTextFormat(Qt::PlainText);
    // Enter alone refuses, and so does closing the box, as only Yes goes on.
    ask.setDefaultButton(QMessageBox::No);
    if (ask.exec() == QMessageBox::Yes) return std::nullopt;
    return other_application_message(file.parse, file.unit_application);
  };
}

}  // namespace

bool load_firmware_file(const std::filesystem::path& path, LogSink& log, Connection& conn) {
  // Made before the operation, as its constructor opens the net that the operation is given.
  WindowNet net(&log);
  const FirmwareLoadResult result = load_firmware_operation({conn, net.net(), log}, path);
  if (!result.read_error.empty()) show_message(result.read_error);
  show_net_report(result.net);
  // Depends on the load alone: a failure to back up or record is shown but does not change it.
  return result.load.complete();
}

void load_constants_file(QWidget* parent, const std::filesystem::path& path,
                         const ConstantsArea& area, int address_limit, LogSink& log,
                         Connection& conn) {
  WindowNet net(&log);
  ConstantsLoadRequest request;
  request.area = area;
  request.address_limit = address_limit;
  // The question is set here, so callers need not supply it.
  request.foreign_file = ask_about_foreign_file(parent);
  const ConstantsLoadResult result =
      load_constants_operation({conn, net.net(), log}, path, request);
  if (!result.read_error.empty()) show_message(result.read_error);
  show_net_report(result.net);
}

ConstantsLoadResult load_reviewed_constants(QWidget* parent, std::string_view name,
                                            std::string_view text, ConstantsLoadRequest request,
                                            LogSink& log, Connection& conn) {
  WindowNet net(&log);
  // The request is a copy, so the caller's own keeps its foreign_file; one set by the caller is
  // replaced.
  request.foreign_file = ask_about_foreign_file(parent);
  const ConstantsLoadResult result =
      load_constants_operation({conn, net.net(), log}, name, text, request);
  // Only the net's messages are shown here; the rest of the result goes to the caller, who reports
  // it.
  show_net_report(result.net);
  return result;
}

void save_constants_file(const std::filesystem::path& path, const ConstantsArea& area,
                         int address_limit, LogSink& log, Connection& conn) {
  WindowNet net(&log);
  show_net_report(save_constants_operation({conn, net.net(), log}, path, area, address_limit).net);
}

std::optional<uint8_t> write_constant_byte(int16_t address, uint8_t value, Connection& conn) {
  // Without a log, the note of a push that follows is added to none.
  WindowNet net;
  const ByteWriteResult result = write_byte_operation(conn, net.net(), address, value);
  show_net_report(result.net);
  return result.held;
}

}  // namespace vantrel
