#include "gui/main/transfer_menu.h"

#include <QFileDialog>
#include <filesystem>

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

namespace vantrel {
namespace {

QString standard_dialog(QWidget* parent, FileDialogKind kind, const QString& directory,
                        const QString& filter) {
  if (kind == FileDialogKind::open)
    return QFileDialog::getOpenFileName(parent, QString(), directory, filter);
  // The filter's extension ("Constant files (*.cst)") goes on a name typed
  // without one before the dialog looks for an existing file, so that it
  // asks before the file really written is replaced.
  QFileDialog dialog(parent, QString(), directory, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const qsizetype dot = filter.lastIndexOf("(*.");
  if (dot >= 0) dialog.setDefaultSuffix(filter.mid(dot + 3).chopped(1));
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

TransferFileDialog g_dialog = standard_dialog;

constexpr const char* kHexFilter = "Hex files (*.hex)";
constexpr const char* kConstantsFilter = "Constant files (*.cst)";

// The chosen file, or an empty path when the user cancelled. Its folder is
// where the next dialog of its kind starts.
std::filesystem::path choose_file(MDIFormMain& main, FileDialogKind dialog, TransferFileKind kind) {
  const QString name =
      g_dialog(&main, dialog, dialog_start_folder(kind, main.context().prog.app_dir),
               QString(kind == TransferFileKind::hex ? kHexFilter : kConstantsFilter));
  if (name.isEmpty()) return {};
  remember_dialog_folder(kind, name);
  return path_from_qstring(name);
}

}  // namespace

void set_transfer_file_dialog(TransferFileDialog dialog) {
  g_dialog = dialog ? dialog : standard_dialog;
}

void load_firmware_from_menu(MDIFormMain& main) {
  const auto path = choose_file(main, FileDialogKind::open, TransferFileKind::hex);
  if (path.empty()) return;
  // The unit now holds another application: learn which, and its constants.
  load_firmware_file(path, frm_load_pgm(), main.context().conn, [&main] { main.init_menus(); });
}

void load_constants_from_menu(MDIFormMain& main) {
  const auto path = choose_file(main, FileDialogKind::open, TransferFileKind::constants);
  if (path.empty()) return;
  load_constants_into_unit(main, path);
}

void load_constants_into_unit(MDIFormMain& main, const std::filesystem::path& path) {
  const UnitContext context = main.context();
  // As for Constants > Load: the definitions of the unit's application give
  // the area the backup takes.
  if (!context.defs.constants_enabled) {
    show_message("The unit's application has no definitions here, so no constants can be loaded.");
    return;
  }
  load_constants_file(&main, path, constants_area(context.defs),
                      constants_address_limit(context.prog), frm_load_pgm(), context.conn);
}

void save_constants_from_menu(MDIFormMain& main) {
  auto path = choose_file(main, FileDialogKind::save, TransferFileKind::constants);
  if (path.empty()) return;
  // The Load dialog lists *.cst files only. The program's own dialog has
  // added the extension already.
  if (path.extension().empty()) path += ".cst";
  const UnitContext context = main.context();
  save_constants_file(path, constants_area(context.defs), constants_address_limit(context.prog),
                      frm_load_pgm(), context.conn);
}

void compare_constants_from_menu(MDIFormMain& main) {
  const auto path = choose_file(main, FileDialogKind::open, TransferFileKind::constants);
  if (path.empty()) return;
  const UnitContext context = main.context();
  compare_with_file(&main, path, constants_address_limit(context.prog), context.defs, context.conn);
}

}  // namespace vantrel
