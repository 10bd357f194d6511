#include "gui/main/transfer_menu.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>
#include <filesystem>

#include "core/common/file_io.h"
#include "core/common/message.h"
#include "core/program/program.h"
#include "core/transfer/constants_file.h"
#include "core/transfer/firmware_loader.h"
#include "gui/main/frm_load_pgm.h"
#include "gui/main/mdi_form_main.h"
#include "gui/main/recent_files.h"
#include "gui/record/compare_window.h"
#include "gui/record/net_operations.h"
#include "gui/widgets/file_names.h"
#include "version.h"

namespace vantrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kHexFilter = "Hex files (*.hex)";
constexpr const char* kConstantsFilter = "Constant files (*.cst)";

// The chosen file, or an empty path when the user cancelled. Its folder is
// where the next dialog of its kind starts.
std::filesystem::path choose_file(MDIFormMain& main, FileDialogKind dialog, TransferFileKind kind) {
  const QString name =
      ask_for_file(&main, dialog, dialog_start_folder(kind, main.context().prog.app_dir),
                   QString(kind == TransferFileKind::hex ? kHexFilter : kConstantsFilter));
  if (name.isEmpty()) return {};
  remember_dialog_folder(kind, name);
  return path_from_qstring(name);
}

}  // namespace

namespace {

// Constants can be loaded only while the unit's application has its
// definitions here: they give the area the backup takes.
bool constants_offered(const UnitContext& context) {
  if (context.defs.constants_enabled) return true;
  show_message("The unit's application has no definitions here, so no constants can be loaded.");
  return false;
}

// A file chosen to be loaded, by its dialog, its recent entry or a drop: it
// heads its kind's recent files.
void load_chosen_firmware(MDIFormMain& main, const fs::path& path) {
  add_recent_file(TransferFileKind::hex, qstring_from_file_path(path));
  // The unit now holds another application: learn which, and its
  // constants, once the load's log is complete.
  bool loaded = false;
  with_log_in_front(
      [&] { loaded = load_firmware_file(path, frm_load_pgm(), main.context().conn); });
  if (loaded) main.init_menus();
}

// Loads the constants of `path`, once they can be: the definitions of the
// unit's application give the area the backup takes.
void load_constants_offered(MDIFormMain& main, const fs::path& path) {
  const UnitContext context = main.context();
  with_log_in_front([&] {
    load_constants_file(&main, path, constants_area(context.defs),
                        constants_address_limit(context.prog), frm_load_pgm(), context.conn);
  });
}

void load_chosen_constants(MDIFormMain& main, const fs::path& path) {
  if (!constants_offered(main.context())) return;
  add_recent_file(TransferFileKind::constants, qstring_from_file_path(path));
  load_constants_offered(main, path);
}

// Whether to load a dropped file: No unless the user says Yes, since a drop
// may well have missed its target.
bool load_dropped(MDIFormMain& main, const QString& question) {
  QMessageBox ask(QMessageBox::Question, kProgramTitle, question,
                  QMessageBox::Yes | QMessageBox::No, &main);
  ask.setTextFormat(Qt::PlainText);  // the name is the file's
  ask.setDefaultButton(QMessageBox::No);
  return ask.exec() == QMessageBox::Yes;
}

}  // namespace

void load_firmware_from_menu(MDIFormMain& main) {
  const auto path = choose_file(main, FileDialogKind::open, TransferFileKind::hex);
  if (path.empty()) return;
  load_chosen_firmware(main, path);
}

void load_constants_from_menu(MDIFormMain& main) {
  const auto path = choose_file(main, FileDialogKind::open, TransferFileKind::constants);
  if (path.empty()) return;
  load_chosen_constants(main, path);
}

void load_constants_into_unit(MDIFormMain& main, const fs::path& path) {
  if (constants_offered(main.context())) load_constants_offered(main, path);
}

void save_constants_from_menu(MDIFormMain& main) {
  auto path = choose_file(main, FileDialogKind::save, TransferFileKind::constants);
  if (path.empty()) return;
  // The Load dialog lists *.cst files only. The program's own dialog has
  // added the extension already.
  path = constants_file_path(path);
  const UnitContext context = main.context();
  with_log_in_front([&] {
    save_constants_file(path, constants_area(context.defs), constants_address_limit(context.prog),
                        frm_load_pgm(), context.conn);
  });
  std::error_code ec;
  if (fs::is_regular_file(path, ec))
    add_recent_file(TransferFileKind::constants, qstring_from_file_path(path));
}

void compare_constants_from_menu(MDIFormMain& main) {
  const auto path = choose_file(main, FileDialogKind::open, TransferFileKind::constants);
  if (path.empty()) return;
  add_recent_file(TransferFileKind::constants, qstring_from_file_path(path));
  review_constants_file(main, path, &main);
}

void review_constants_file(MDIFormMain& main, const fs::path& path, QWidget* parent) {
  if (!constants_offered(main.context())) return;
  const UnitContext context = main.context();
  compare_with_file(
      parent, path,
      {context.conn, context.defs, constants_area(context.defs),
       constants_address_limit(context.prog), []() -> LogSink& { return frm_load_pgm(); }});
}

void load_recent_file(MDIFormMain& main, TransferFileKind kind, const QString& file) {
  const fs::path path = path_from_qstring(file);
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!fs::is_regular_file(status)) {
    // Whatever stands there now is said as it is: a name that is still there
    // is not "gone".
    const std::string now = fs::is_directory(status) ? "is now a folder"
                            : fs::is_fifo(status)    ? "is now a named pipe (FIFO)"
                            : fs::exists(status)     ? "is now something other than a file"
                                                     : "";
    remove_recent_file(kind, file);
    show_message("The file " + path_text(path) +
                 (now.empty() ? " is not there any more" : " " + now + ", not a file to load") +
                 "; it is taken off the recent files.");
    return;
  }
  if (kind == TransferFileKind::hex)
    load_chosen_firmware(main, path);
  else
    load_chosen_constants(main, path);
}

void load_dropped_files(MDIFormMain& main, const QList<QUrl>& urls) {
  if (urls.size() != 1 || !urls.front().isLocalFile()) {
    show_message(
        "Drop one file at a time: a HEX file (.hex) to load into the unit, or a constants "
        "file (.cst) to load its constants.");
    return;
  }
  const QString file = urls.front().toLocalFile();
  const QString name = QFileInfo(file).fileName();
  const fs::path path = path_from_qstring(file);
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix == "hex") {
    if (load_dropped(main, "Load the firmware in " + name +
                               " into the unit?\nIts flash is erased and written anew."))
      load_chosen_firmware(main, path);
  } else if (suffix == "cst") {
    if (constants_offered(main.context()) &&
        load_dropped(main, "Load the constants in " + name + " into the unit?"))
      load_chosen_constants(main, path);
  } else {
    show_message(display_name(path) +
                 " is neither a HEX file (.hex) nor a constants file (.cst): nothing was loaded.");
  }
}

}  // namespace vantrel
